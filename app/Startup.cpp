#include "app/Startup.h"

#include "media/OpenGLWidgetRenderer.h"
#include "platform/DisplayAdapters.h"
#include "process/AppGlobals.h"
#include "ui/KZMessageBox.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

constexpr int kTitleBufferChars = 255;       // the title buffer, terminator included
constexpr int kCloseTitleBufferChars = 254;  // the close path reads one character less
constexpr int kCloseWaitMs = 5000;           // how long one close request may take
constexpr unsigned long kAfterCloseMs = 200;

QString clipped(const QString& title, int bufferChars)
{
    return title.left(bufferChars - 1);
}

} // namespace

bool isCompatibleGraphicsChip()
{
    const QStringList descriptions = DisplayAdapters::current().descriptions();
    for (QString name : descriptions) {
        name.remove(QLatin1Char(' '));
        name = name.toUpper();
        for (const QString& chip : graphicsChipNames) {
            if (name.contains(chip)) {
                compatibleGraphicsMode = true;
                return true;
            }
        }
    }
    return false;
}

bool isSoftwareOpenGL(const QByteArray& glRenderer)
{
    if (!media::OpenGLWidgetRenderer::isSoftwareRasterizer(glRenderer))
        return false;
    compatibleGraphicsMode = true;
    return true;
}

bool isOwnInstanceWindow(WindowSystem::WindowId window)
{
    WindowSystem& windows = WindowSystem::current();
    if (clipped(windows.title(window), kTitleBufferChars) != QLatin1String(kMainWindowTitle))
        return false;
    const qint64 pid = windows.processId(window);
    if (pid == 0)
        return true;
    const QString image = windows.processImagePath(pid);
    if (image.isEmpty())
        return true;
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return image.contains(ownName, Qt::CaseInsensitive);
}

void activateOtherInstanceProc(WindowSystem::WindowId window)
{
    WindowSystem& windows = WindowSystem::current();
    if (!windows.isVisible(window) || !isOwnInstanceWindow(window))
        return;
    if (windows.isMinimized(window))
        windows.showNormal(window);
    windows.bringToFront(window);
}

void closeOtherInstanceProc(WindowSystem::WindowId window)
{
    WindowSystem& windows = WindowSystem::current();
    if (windows.isVisible(window)
        && clipped(windows.title(window), kCloseTitleBufferChars) == QLatin1String(kMainWindowTitle)) {
        windows.requestClose(window, kCloseWaitMs);
    }
}

void handleOtherInstance(bool uninstall)
{
    const auto flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
    if (uninstall) {
        KZMessageBox box(QMessageBox::Information, QString(), QObject::tr("KZSTRING_CLOSE_UNINSTALL"),
                         QMessageBox::Ok, nullptr, flags);
        box.setButtonText(QMessageBox::Ok, QObject::tr("KZSTRING_OK"));
        box.exec();
        const QList<WindowSystem::WindowId> windows = WindowSystem::current().topLevelWindows();
        for (WindowSystem::WindowId window : windows)
            closeOtherInstanceProc(window);
        QThread::msleep(kAfterCloseMs);
    } else {
        KZMessageBox box(QMessageBox::Critical, QString(), QObject::tr("KZSTRING_ALREADY_RUNNING"),
                         QMessageBox::Ok, nullptr, flags);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        const QList<WindowSystem::WindowId> windows = WindowSystem::current().topLevelWindows();
        for (WindowSystem::WindowId window : windows)
            activateOtherInstanceProc(window);
    }
}

QString loadStyleSheet()
{
    QFile file(QStringLiteral(":/ui/stylesheet.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(bytes);
}
