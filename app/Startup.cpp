/*
 * Start-up helpers that main() uses around building the main window: graphics tests, second-start
 * handling, and the stylesheet and palette. The three graphics tests share the
 * compatibleGraphicsMode flag. Here they only ever set it to true, never clear it, so a later test
 * cannot undo an earlier match. The second-start helpers pick out the running viewer's top-level
 * windows by title, compared after clipping to a fixed-size title buffer, and then either raise
 * those windows or ask them to close.
 */
#include "app/Startup.h"

#include "media/OpenGLWidgetRenderer.h"
#include "platform/DisplayAdapters.h"
#include "process/AppGlobals.h"
#include "ui/KZMessageBox.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QThread>

namespace {

constexpr int kTitleBufferChars = 255;       // the title buffer, terminator included
constexpr int kCloseTitleBufferChars = 254;  // the close path reads one character less
constexpr int kCloseWaitMs = 5000;           // how long one close request may take
constexpr unsigned long kAfterCloseMs = 200;

// Keeps bufferChars - 1 characters, one slot being the terminator: 255 keeps 254 characters and
// 254 keeps 253. A shorter title is returned whole.
QString clipped(const QString& title, int bufferChars)
{
    return title.left(bufferChars - 1);
}

} // namespace

bool isCompatibleGraphicsChip()
{
    return isCompatibleGraphicsChip(DisplayAdapters::current().descriptions());
}

// Blanks are removed and the text upper-cased before matching, so a description "ab c" is tested
// as "ABC". The first adapter naming any listed chip decides; no match leaves the flag as it was.
bool isCompatibleGraphicsChip(const QStringList& adapterDescriptions)
{
    // Taken by value because the loop edits each name in place.
    for (QString name : adapterDescriptions) {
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

bool isWithoutGraphicsAdapter(const QStringList& adapterDescriptions)
{
    // Any description at all, even one naming no known chip, counts as having an adapter.
    if (!adapterDescriptions.isEmpty())
        return false;
    compatibleGraphicsMode = true;
    return true;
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
    // The title is checked first. The process lookups below only narrow a match down and never
    // widen it.
    if (clipped(windows.title(window), kTitleBufferChars) != QLatin1String(kMainWindowTitle))
        return false;
    const qint64 pid = windows.processId(window);
    // A process id of 0 means the owner is unknown, and the title alone then decides.
    if (pid == 0)
        return true;
    const QString image = windows.processImagePath(pid);
    // The same applies when the image path cannot be read.
    if (image.isEmpty())
        return true;
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // A substring test, ignoring case, of this executable's file name within the other process's
    // image path.
    return image.contains(ownName, Qt::CaseInsensitive);
}

void activateOtherInstanceProc(WindowSystem::WindowId window)
{
    WindowSystem& windows = WindowSystem::current();
    // Hidden windows are skipped, and so are windows that fail the title and process test.
    if (!windows.isVisible(window) || !isOwnInstanceWindow(window))
        return;
    // The window is restored first so that bringing it to the front shows it at its normal size.
    if (windows.isMinimized(window))
        windows.showNormal(window);
    windows.bringToFront(window);
}

void closeOtherInstanceProc(WindowSystem::WindowId window)
{
    WindowSystem& windows = WindowSystem::current();
    // Only visibility and the clipped title are checked here; the process image is not.
    if (windows.isVisible(window)
        && clipped(windows.title(window), kCloseTitleBufferChars) == QLatin1String(kMainWindowTitle)) {
        // Each matching window gets its own 5000 ms allowance, handed to requestClose.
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
        // The box is modal, so the windows are only acted on after the user dismisses it.
        box.exec();
        const QList<WindowSystem::WindowId> windows = WindowSystem::current().topLevelWindows();
        for (WindowSystem::WindowId window : windows)
            closeOtherInstanceProc(window);
        // A short pause after all close requests have been sent.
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
    // Anything from the first NUL byte on is dropped, so a resource padded with zero bytes still
    // gives only its text.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Latin-1 maps each byte to one character, so no byte can make the decoding fail.
    return QString::fromLatin1(bytes);
}

// Active and Inactive get the same colours, so a window that loses focus keeps its look. Only the
// Disabled group differs: its text turns dimmed, Base falls back to the ground colour, and
// Highlight uses the raised colour.
QPalette viewerPalette()
{
    // The stylesheet's colours: ground #31334A, raised surfaces #4C4F70, white
    // text, accent #FF9933. Widgets the stylesheet does not name (Qt's dialogs,
    // their fields and lists) take them from here.
    const QColor ground(0x31, 0x33, 0x4A);
    const QColor raised(0x4C, 0x4F, 0x70);
    const QColor text(0xFF, 0xFF, 0xFF);
    const QColor dimmed(0x9A, 0x9D, 0xB8);
    const QColor accent(0xFF, 0x99, 0x33);
    const QColor titleBar(0x17, 0x18, 0x23);
    const QColor button(0x38, 0x3A, 0x56);
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, ground);
        palette.setColor(group, QPalette::WindowText, disabled ? dimmed : text);
        palette.setColor(group, QPalette::Base, disabled ? ground : raised);
        palette.setColor(group, QPalette::AlternateBase, QColor(0x44, 0x47, 0x66));
        palette.setColor(group, QPalette::Text, disabled ? dimmed : text);
        palette.setColor(group, QPalette::PlaceholderText, dimmed);
        // Darker than the raised surfaces: styles draw buttons lighter than
        // their colour, and white on them must still read.
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, disabled ? dimmed : text);
        palette.setColor(group, QPalette::BrightText, accent);
        palette.setColor(group, QPalette::Highlight, disabled ? raised : accent);
        // Dark text on the accent highlight for enabled groups; dimmed text on the raised
        // highlight when disabled.
        palette.setColor(group, QPalette::HighlightedText, disabled ? dimmed : titleBar);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::LinkVisited, QColor(0xD9, 0x80, 0x26));
        palette.setColor(group, QPalette::ToolTipBase, titleBar);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Light, QColor(0x6B, 0x6F, 0x94));
        palette.setColor(group, QPalette::Midlight, QColor(0x5C, 0x60, 0x82));
        palette.setColor(group, QPalette::Mid, QColor(0x3D, 0x40, 0x5C));
        palette.setColor(group, QPalette::Dark, QColor(0x21, 0x23, 0x3A));
        palette.setColor(group, QPalette::Shadow, QColor(0x10, 0x11, 0x1A));
    }
    return palette;
}
