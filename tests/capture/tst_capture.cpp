#include "ScratchMount.h"
#include "TestFiles.h"
#include "library/KZVideoItem.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "platform/FakeFolderSync.h"
#include "platform/PrivateFolder.h"
#include "player/KZPlayer.h"
#include "ui/KZControlWidget.h"
#include "ui/KZGraphicDialog.h"
#include "ui/KZImageWidget.h"
#include "ui/KZMessageBox.h"
#include "ui/KZReleasedSlider.h"
#include "ui/KZToolButton.h"
#include "ui/MainWindow.h"

#include "AviWriter.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QComboBox>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kWaitMs = 10000;

// Answers the modal dialogs of a flow in order: each step waits for a visible
// top-level widget it accepts and acts on it.
class DialogScript : public QObject
{
public:
    using Step = std::function<bool(QWidget*)>; // true: taken

    explicit DialogScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }
    bool done() const { return m_steps.isEmpty(); }
    QStringList seen; // what each step found, in order

private:
    void poll()
    {
        if (m_steps.isEmpty())
            return;
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (!w->isVisible())
                continue;
            if (m_steps.first()(w)) {
                seen << QString::fromLatin1(w->metaObject()->className());
                m_steps.removeFirst();
                return;
            }
        }
    }

    QList<Step> m_steps;
    QTimer m_timer;
};

// Chooses the path in the save dialog; an empty path cancels it. Notes the
// folder it showed and the options it was opened with.
DialogScript::Step answerFileDialog(const QString& path, QString* shownIn = nullptr,
                                    QFileDialog::Options* options = nullptr)
{
    return [path, shownIn, options](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        if (shownIn)
            *shownIn = dialog->directory().absolutePath();
        if (options)
            *options = dialog->options();
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name field, as a user does.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                return false;
            name->setText(path);
            static_cast<QDialog*>(dialog)->accept();
        }
        return true;
    };
}

// Presses the button of a message box; its text is noted in *text.
DialogScript::Step answerBox(QMessageBox::StandardButton button, QString* text = nullptr)
{
    return [button, text](QWidget* w) {
        auto* box = qobject_cast<KZMessageBox*>(w);
        if (!box || !box->isEnabled())
            return false;
        if (text)
            *text = box->text();
        box->button(button)->click();
        return true;
    };
}

// What the kernel reports of changes to the names in one folder, from the
// watch's start on.
class FolderWatch
{
public:
    explicit FolderWatch(const QString& dir) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(dir).constData(),
                                           IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE
                                               | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB)
                             < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }

    // The changes reported for the name so far, in order, as readable words.
    QStringList changesOf(const QString& name)
    {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    m_seen << qMakePair(QFile::decodeName(event->name), event->mask);
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        const QList<QPair<quint32, const char*>> words = {
            {IN_CREATE, "create"}, {IN_DELETE, "delete"},       {IN_MODIFY, "modify"},
            {IN_CLOSE_WRITE, "close-write"}, {IN_MOVED_FROM, "moved-from"},
            {IN_MOVED_TO, "moved-to"},       {IN_ATTRIB, "attrib"}};
        QStringList changes;
        for (const auto& seen : qAsConst(m_seen)) {
            if (seen.first != name)
                continue;
            for (const auto& word : words) {
                if (seen.second & word.first)
                    changes << QLatin1String(word.second);
            }
        }
        return changes;
    }

private:
    int m_fd;
    QList<QPair<QString, quint32>> m_seen;
};

// Makes a folder take no new names and let none go, for root as well (the
// immutable flag); undone when it goes out of scope.
class FolderLock
{
public:
    explicit FolderLock(const QString& dir) : m_dir(QFile::encodeName(dir))
    {
        ::chmod(m_dir.constData(), 0555);
        if (geteuid() == 0)
            setImmutable(true);
        // Does it hold? A new name must be refused.
        const QByteArray probe = m_dir + "/.probe";
        const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        m_holds = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.constData());
        }
    }
    ~FolderLock()
    {
        if (geteuid() == 0)
            setImmutable(false);
        ::chmod(m_dir.constData(), 0755);
    }
    bool holds() const { return m_holds; }

private:
    void setImmutable(bool on)
    {
        const int fd = ::open(m_dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }

    QByteArray m_dir;
    bool m_holds = false;
};

dev_t deviceOf(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

// Answers the print dialog: printed to the PDF file, or cancelled for an empty path.
DialogScript::Step answerPrintDialog(const QString& pdf)
{
    return [pdf](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        if (!dialog)
            return false;
        if (pdf.isEmpty()) {
            dialog->reject();
            return true;
        }
        // Printed to a PDF file, as the dialog offers when there is no printer.
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        if (!printers || !fileName)
            return false;
        const int pdfEntry = printers->count() - 1; // "Print to File (PDF)" comes last
        printers->setCurrentIndex(pdfEntry);
        fileName->setText(pdf);
        static_cast<QDialog*>(dialog)->accept();
        // The page without margins: the device is the whole A4 sheet.
        dialog->printer()->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        return true;
    };
}

// The PDF's one page as the paper shows it at 96 dots an inch (794 x 1123 for A4).
bool rasterisePage(const QString& pdf, QImage* page)
{
    if (!QFile::exists(pdf))
        return false;
    const QString base = QFileInfo(pdf).absoluteFilePath().chopped(4);
    QFile::remove(base + QStringLiteral(".png"));
    QProcess raster;
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"),
                                              QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                              pdf, base});
    if (!raster.waitForFinished(30000) || raster.exitCode() != 0)
        return false;
    *page = QImage(base + QStringLiteral(".png"));
    return !page->isNull();
}

// The printed picture: every pixel that is not the white of the paper.
QRect inkBox(const QImage& page)
{
    QRect found;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            if (QColor(page.pixel(x, y)).lightness() < 200)
                found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}


// Files of this process may grow to at most bytes while it lives; a write
// beyond that fails (with the signal that would end the process ignored).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool holds() const { return m_ok; }

private:
    rlimit m_old = {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

// Clicks the dialog's push button of that text once the current event is handled.
void clickLater(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text)
            QTimer::singleShot(0, b, &QPushButton::click);
    }
}

bool closeColour(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12
           && qAbs(a.blue() - b.blue()) <= 12;
}

// Empty when the PDF's one A4 page (794 x 1123 at 96 dots an inch) shows a
// single picture of about that colour where one 1920 x 1080 capture belongs:
// at (39, 360), 716 x 403, within a pixel. Otherwise what is wrong.
QString printedCaptureFault(const QString& pdf, const QColor& colour)
{
    QImage page;
    if (!rasterisePage(pdf, &page))
        return QStringLiteral("no page printed");
    if (page.size() != QSize(794, 1123))
        return QStringLiteral("page of %1 x %2").arg(page.width()).arg(page.height());
    const QRect found = inkBox(page);
    const QRect expected(39, 360, 716, 403);
    if (qAbs(found.left() - expected.left()) > 1 || qAbs(found.top() - expected.top()) > 1
        || qAbs(found.right() - expected.right()) > 1 || qAbs(found.bottom() - expected.bottom()) > 1)
        return QStringLiteral("picture at %1,%2 %3x%4")
            .arg(found.x()).arg(found.y()).arg(found.width()).arg(found.height());
    const QColor printed(page.pixel(expected.center()));
    if (!closeColour(printed, colour))
        return QStringLiteral("picture of colour %1").arg(printed.name());
    return QString();
}

} // namespace

class tst_Capture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void contrastSliderChangesPixels_data();
    void contrastSliderChangesPixels();
    void zoomBounds();
    void controlsActOnlyForTheirButtons();

    void saveTakesBaseNameAsJpeg();
    void saveCancelledRemovesCapture();
    void overwriteNoAsksAgainYesReplaces();
    void failedMoveKeepsOldFileAndAsksAgain();
    void savedNameIsSyncedToTheDevice_data();
    void savedNameIsSyncedToTheDevice();
    void saveOfGoneCaptureLeavesTargetAlone();
    void replaceKeepsOldFileUntilNewStands_data();
    void replaceKeepsOldFileUntilNewStands();
    void dialogSaveThenCloseKeepsSavedFile();
    void dialogEscapeAfterSaveKeepsSavedFile();
    void flowDialogsTakeInputWhileWindowWaits();
    void captureMenuAndRequests();
    void captureAfterStopRefused();
    void printPlacesCaptureOnPage_data();
    void printPlacesCaptureOnPage();
    void dialogPrintsAdjustedPicture();
    void dialogWriteFailureKeepsCapture_data();
    void dialogWriteFailureKeepsCapture();
    void escapeAfterDialogPrintPrintsNothing();
    void saveDialogStartFolder_data();
    void saveDialogStartFolder();
    void captureThatCannotBeWrittenIsTold_data();
    void captureThatCannotBeWrittenIsTold();
    void captureIgnoresNamesPlantedInSharedFolder();
    void saveToFullOrReadOnlyPlace_data();
    void saveToFullOrReadOnlyPlace();

private:
    // The viewer's one main window (and with it the player), made on first use
    // and never deleted, as in the viewer; not shown, so it looks for no card.
    static MainWindow* viewerWindow();
    // A capture file in the temporary folder: a JPEG of a 1920 x 1080 picture.
    QString makeCapture(const QString& name);
    // The viewer's window with a recording of that name playing past its
    // start, so that its picture can be captured; the control bar.
    KZControlWidget* playRecording(const QString& name, std::unique_ptr<KZVideoItem>* item);
    // "File" in the capture button's menu, as the user picks it.
    static void captureToFile(KZControlWidget* bar);

    QTemporaryDir m_dir;
    QString m_documents;
    QString m_captures;
    QString m_runtime;        // the user's runtime folder
    QString m_privateCaptures; // the viewer's own folder in it, where captures go
};

void tst_Capture::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
    QVERIFY(!m_documents.isEmpty());
    QVERIFY(QDir().mkpath(m_documents));
    m_captures = m_dir.filePath(QStringLiteral("captures"));
    QVERIFY(QDir().mkpath(m_captures));
    // The temporary folder and the user's runtime folder: this test's own.
    qputenv("TMPDIR", QFile::encodeName(m_captures));
    m_runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner
                                                 | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
    m_privateCaptures = QDir(m_runtime).filePath(QStringLiteral("JX_DA_Rodavi"));
}

void tst_Capture::init()
{
    for (const QString& dir : {m_captures, m_documents, m_privateCaptures}) {
        QDir d(dir);
        for (const QString& name : d.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QFileInfo(d.filePath(name)).isDir() ? QDir(d.filePath(name)).removeRecursively()
                                                : QFile::remove(d.filePath(name));
    }
}

MainWindow* tst_Capture::viewerWindow()
{
    if (!mainWindow) {
        media::registerRenderers();
        new MainWindow(nullptr);
    }
    return mainWindow;
}

QString tst_Capture::makeCapture(const QString& name)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    const QString path = QDir(m_captures).filePath(name);
    return image.save(path, "JPG") ? path : QString();
}

// ---- The captured-image view --------------------------------------------------------

void tst_Capture::contrastSliderChangesPixels_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<QList<int>>("channels"); // what 0, 89, 100 and 200 become

    QTest::newRow("0: as loaded") << 0 << QList<int>{0, 89, 100, 200};
    QTest::newRow("3: brightness still 0, as loaded") << 3 << QList<int>{0, 89, 100, 200};
    QTest::newRow("4: first change") << 4 << QList<int>{0, 89, 100, 208};
    QTest::newRow("50: brightness 15, contrast 200") << 50 << QList<int>{0, 127, 149, 255};
    QTest::newRow("100: brightness 30, contrast 300") << 100 << QList<int>{0, 241, 255, 255};
}

void tst_Capture::contrastSliderChangesPixels()
{
    QFETCH(int, slider);
    QFETCH(QList<int>, channels);
    // Four grey pixels, saved without loss.
    QImage image(4, 1, QImage::Format_RGB32);
    const int values[] = {0, 89, 100, 200};
    for (int x = 0; x < 4; ++x)
        image.setPixel(x, 0, qRgb(values[x], values[x], values[x]));
    const QString path = m_dir.filePath(QStringLiteral("grey.png"));
    QVERIFY(image.save(path, "PNG"));

    KZGraphicDialog dialog(nullptr);
    QVERIFY(dialog.setFiles({path}));
    KZReleasedSlider* contrast = dialog.viewerPanel.contrastSlider;
    // Dragged there: nothing changes until the button comes up on the slider.
    contrast->setValue(slider);
    QCOMPARE(dialog.viewerPanel.imageWidget->currentPixmap().toImage().pixel(3, 0), qRgb(200, 200, 200));
    emit contrast->mouseReleased();
    const QImage shown = dialog.viewerPanel.imageWidget->currentPixmap().toImage();
    QCOMPARE(shown.size(), QSize(4, 1));
    for (int x = 0; x < 4; ++x) {
        const QRgb p = shown.pixel(x, 0);
        QCOMPARE(qRed(p), channels.at(x));
        QCOMPARE(qGreen(p), channels.at(x));
        QCOMPARE(qBlue(p), channels.at(x));
    }
}

void tst_Capture::zoomBounds()
{
    const QString path = makeCapture(QStringLiteral("zoom.jpg"));
    KZGraphicDialog dialog(nullptr);
    QVERIFY(dialog.setFiles({path}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    KZImageWidget* view = dialog.viewerPanel.imageWidget;
    // The fit on show stretches the picture over the view and is the lower bound.
    const double fitted = view->transform().m11();
    QVERIFY(fitted > 0 && fitted < 1);
    QCOMPARE(view->minimumScale(), fitted);
    QVERIFY(qAbs(view->transform().m22() - double(view->viewport()->height()) / 1080) < 0.01);

    auto press = [](KZToolButton* button) {
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
    };
    view->setTransform(QTransform::fromScale(1.5, 1.5));
    press(dialog.viewerPanel.zoomInButton);
    QCOMPARE(view->transform().m11(), 1.875);
    press(dialog.viewerPanel.zoomInButton); // 2.34375 would pass 2.0: refused
    QCOMPARE(view->transform().m11(), 1.875);
    view->setTransform(QTransform::fromScale(1.6, 1.6));
    press(dialog.viewerPanel.zoomInButton); // exactly 2.0 is taken
    QCOMPARE(view->transform().m11(), 2.0);

    view->setTransform(QTransform::fromScale(fitted * 1.1, fitted * 1.1));
    press(dialog.viewerPanel.zoomOutButton); // below the fit: back to the fit
    QCOMPARE(view->transform().m11(), fitted);
    view->setTransform(QTransform::fromScale(1.0, 1.0));
    press(dialog.viewerPanel.fitButton);
    QCOMPARE(view->transform().m11(), fitted);
    dialog.close();
}

// Called without a sender (or by something else) the slots do nothing.
void tst_Capture::controlsActOnlyForTheirButtons()
{
    const QString path = makeCapture(QStringLiteral("direct.jpg"));
    KZGraphicDialog dialog(nullptr);
    QVERIFY(dialog.setFiles({path}));
    KZImageWidget* view = dialog.viewerPanel.imageWidget;
    view->setTransform(QTransform::fromScale(1.0, 1.0));
    const QImage before = view->currentPixmap().toImage();
    dialog.onZoomIn();
    dialog.onZoomOut();
    dialog.onFit();
    dialog.viewerPanel.contrastSlider->setValue(80);
    dialog.onReleasedSlider();
    QCOMPARE(view->transform().m11(), 1.0);
    QCOMPARE(view->currentPixmap().toImage(), before);
    KZToolButton stranger;
    connect(&stranger, &QToolButton::pressed, &dialog, &KZGraphicDialog::onZoomIn);
    QTest::mousePress(&stranger, Qt::LeftButton);
    QCOMPARE(view->transform().m11(), 1.0);
}

// ---- Saving a capture -----------------------------------------------------------------

void tst_Capture::saveTakesBaseNameAsJpeg()
{
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_1.000.jpg"));
    const QByteArray bytes = readFileBytes(capture);
    KZControlWidget control;
    QList<QString> files{capture};
    QString shownIn;
    QFileDialog::Options options;
    DialogScript script({answerFileDialog(
        QDir(m_documents).filePath(QStringLiteral("trip.2024.png")), &shownIn, &options)});
    control.saveCaptureAsJpeg(&files);
    QVERIFY(script.done());
    QCOMPARE(shownIn, QDir(m_documents).absolutePath());
    // The flow asks its own overwrite question; the dialog is the desktop's
    // where there is one (Qt's own here, where there is none).
    QVERIFY(options.testFlag(QFileDialog::DontConfirmOverwrite));
    QVERIFY(!options.testFlag(QFileDialog::DontUseNativeDialog));
    const QString saved = QDir(m_documents).filePath(QStringLiteral("trip.jpg"));
    QCOMPARE(readFileBytes(saved), bytes);
    QVERIFY(!QFile::exists(capture));
    QVERIFY(!QFile::exists(QDir(m_documents).filePath(QStringLiteral("trip.2024.png"))));
}

void tst_Capture::saveCancelledRemovesCapture()
{
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_2.000.jpg"));
    KZControlWidget control;
    QList<QString> files{capture};
    DialogScript script({answerFileDialog(QString())});
    control.saveCaptureAsJpeg(&files);
    QVERIFY(script.done());
    QVERIFY(!QFile::exists(capture));
    QVERIFY(QDir(m_documents).entryList(QDir::Files).isEmpty());
}

void tst_Capture::overwriteNoAsksAgainYesReplaces()
{
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_3.000.jpg"));
    const QByteArray bytes = readFileBytes(capture);
    const QString target = QDir(m_documents).filePath(QStringLiteral("trip.jpg"));
    QVERIFY(writeFileBytes(target, "an older picture"));
    KZControlWidget control;
    QList<QString> files{capture};
    QString question;
    QString secondShownIn;
    DialogScript script({answerFileDialog(target), answerBox(QMessageBox::No, &question),
                         answerFileDialog(target, &secondShownIn), answerBox(QMessageBox::Yes)});
    control.saveCaptureAsJpeg(&files);
    QVERIFY(script.done());
    QCOMPARE(question, QStringLiteral("KZSTRING_OVERWRITE"));
    QCOMPARE(secondShownIn, QDir(m_documents).absolutePath());
    QCOMPARE(readFileBytes(target), bytes);
    QVERIFY(!QFile::exists(capture));
}

// The capture cannot take the target's place (a folder of that name): the old
// one stays as it was, the user is told and chooses another name, where the
// capture goes; none is left behind in the temporary folder.
void tst_Capture::failedMoveKeepsOldFileAndAsksAgain()
{
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_4.000.jpg"));
    const QByteArray bytes = readFileBytes(capture);
    const QString target = QDir(m_documents).filePath(QStringLiteral("trip.jpg"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(writeFileBytes(QDir(target).filePath(QStringLiteral("kept.txt")), "kept"));
    KZControlWidget control;
    QList<QString> files{capture};
    QString warning;
    QString againIn;
    const QString other = QDir(m_documents).filePath(QStringLiteral("other.jpg"));
    DialogScript script({answerFileDialog(QDir(m_documents).filePath(QStringLiteral("trip"))),
                         answerBox(QMessageBox::Yes), answerBox(QMessageBox::Ok, &warning),
                         answerFileDialog(other, &againIn)});
    control.saveCaptureAsJpeg(&files);
    QVERIFY(script.done());
    QVERIFY2(warning.contains(QDir::toNativeSeparators(target)), qPrintable(warning));
    QCOMPARE(againIn, QDir(m_documents).absolutePath());
    QCOMPARE(readFileBytes(QDir(target).filePath(QStringLiteral("kept.txt"))), QByteArray("kept"));
    QCOMPARE(readFileBytes(other), bytes);
    QVERIFY(QDir(m_captures).entryList(QDir::Files).isEmpty());
}

void tst_Capture::savedNameIsSyncedToTheDevice_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("a new name") << false;
    QTest::newRow("over an older picture") << true;
}

// Once the capture stands under the chosen name, the folder that holds it is
// synced, so that a power cut cannot take the name back.
void tst_Capture::savedNameIsSyncedToTheDevice()
{
    QFETCH(bool, overwrite);
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_9.000.jpg"));
    const QByteArray bytes = readFileBytes(capture);
    const QString target = QDir(m_documents).filePath(QStringLiteral("synced.jpg"));
    QFile::remove(target);
    if (overwrite)
        QVERIFY(writeFileBytes(target, "an older picture"));
    FakeFolderSync sync;
    QByteArray atSync;
    bool captureGoneAtSync = false;
    sync.onSync = [&](const QString& path) {
        atSync = readFileBytes(path);
        captureGoneAtSync = !QFile::exists(capture);
    };
    FolderSync::setCurrent(&sync);
    const auto restore = qScopeGuard([] { FolderSync::setCurrent(nullptr); });
    KZControlWidget control;
    QList<QString> files{capture};
    QList<DialogScript::Step> steps{answerFileDialog(target)};
    if (overwrite)
        steps << answerBox(QMessageBox::Yes);
    DialogScript script(steps);
    control.saveCaptureAsJpeg(&files);
    QVERIFY(script.done());
    QCOMPARE(readFileBytes(target), bytes);
    const QStringList synced = sync.paths();
    QCOMPARE(synced.size(), 1);
    QCOMPARE(QFileInfo(synced.first()).absoluteFilePath(), QFileInfo(target).absoluteFilePath());
    QCOMPARE(atSync, bytes);
    QVERIFY(captureGoneAtSync);
}

// Escape after the dialog's Save runs the save flow once more on a capture that
// is gone: an existing file is never removed for it.
void tst_Capture::saveOfGoneCaptureLeavesTargetAlone()
{
    const QString target = QDir(m_documents).filePath(QStringLiteral("trip.jpg"));
    QVERIFY(writeFileBytes(target, "the saved picture"));
    KZControlWidget control;
    QList<QString> files{QDir(m_captures).filePath(QStringLiteral("gone.jpg"))};
    DialogScript script({answerFileDialog(target), answerBox(QMessageBox::Yes)});
    control.saveCaptureAsJpeg(&files);
    QVERIFY(!script.done()); // no dialog was shown
    QCOMPARE(readFileBytes(target), QByteArray("the saved picture"));
}

void tst_Capture::replaceKeepsOldFileUntilNewStands_data()
{
    QTest::addColumn<QString>("captureFolder"); // where the capture is taken
    QTest::addColumn<bool>("locked");           // the target's folder takes no new names

    QTest::newRow("same file system, replaced") << QString() << false;
    QTest::newRow("same file system, folder not writable") << QString() << true;
    QTest::newRow("other file system, replaced") << QStringLiteral("/dev/shm") << false;
    QTest::newRow("other file system, folder not writable") << QStringLiteral("/dev/shm") << true;
}

// "Overwrite?" answered Yes: the user's older file is replaced in one step by
// the whole capture (a rename over it, also when the capture comes from
// another file system), never removed first or rewritten in place; when that
// cannot be done it stays as it was, the capture stays for another try and the
// user is told.
void tst_Capture::replaceKeepsOldFileUntilNewStands()
{
    QFETCH(QString, captureFolder);
    QFETCH(bool, locked);
    const bool otherFileSystem = !captureFolder.isEmpty();
    if (!otherFileSystem)
        captureFolder = m_captures;
    if ((deviceOf(captureFolder) != deviceOf(m_documents)) != otherFileSystem)
        QSKIP("the folders do not lie on the file systems this row needs");
    QTemporaryDir captures(captureFolder + QStringLiteral("/kzcapture-XXXXXX"));
    QVERIFY(captures.isValid());
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    const QString capture = captures.filePath(QStringLiteral("NAME_CH1_9.000.jpg"));
    QVERIFY(picture.save(capture, "JPG"));
    const QByteArray bytes = readFileBytes(capture);
    const QString target = QDir(m_documents).filePath(QStringLiteral("trip.jpg"));
    QVERIFY(writeFileBytes(target, "an older picture"));

    FolderWatch watch(m_documents);
    QVERIFY(watch.isValid());
    std::unique_ptr<FolderLock> lock;
    if (locked) {
        lock = std::make_unique<FolderLock>(m_documents);
        if (!lock->holds())
            QSKIP("the folder cannot be made unwritable here");
    }
    KZControlWidget control;
    QList<QString> files{capture};
    QString warning;
    // Told that the old file stays, the user saves the capture elsewhere.
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere.jpg"));
    QFile::remove(elsewhere);
    QList<DialogScript::Step> steps{answerFileDialog(target), answerBox(QMessageBox::Yes)};
    if (locked)
        steps << answerBox(QMessageBox::Ok, &warning) << answerFileDialog(elsewhere);
    DialogScript script(steps);
    control.saveCaptureAsJpeg(&files);
    lock.reset();
    QVERIFY(script.done());

    const QStringList left =
        QDir(m_documents).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(left, QStringList{QStringLiteral("trip.jpg")}); // no copy left beside it
    if (locked) {
        QCOMPARE(readFileBytes(target), QByteArray("an older picture"));
        QCOMPARE(readFileBytes(elsewhere), bytes);
        QVERIFY(!QFile::exists(capture));
        QVERIFY2(warning.contains(QDir::toNativeSeparators(target)), qPrintable(warning));
        QCOMPARE(watch.changesOf(QStringLiteral("trip.jpg")), QStringList());
    } else {
        QCOMPARE(readFileBytes(target), bytes);
        QVERIFY(!QFile::exists(capture));
        // The old file was there until the complete new one took its name.
        QCOMPARE(watch.changesOf(QStringLiteral("trip.jpg")), QStringList{QStringLiteral("moved-to")});
    }
}

void tst_Capture::dialogSaveThenCloseKeepsSavedFile()
{
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_5.000.jpg"));
    KZControlWidget control;
    QList<QString> files{capture};
    const QString target = QDir(m_documents).filePath(QStringLiteral("adjusted.jpg"));
    DialogScript script({[](QWidget* w) {
                             auto* dialog = qobject_cast<KZGraphicDialog*>(w);
                             if (!dialog)
                                 return false;
                             dialog->viewerPanel.contrastSlider->setValue(50);
                             emit dialog->viewerPanel.contrastSlider->mouseReleased();
                             const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
                             for (QPushButton* b : buttons) {
                                 if (b->text() == QLatin1String("KZSTRING_SAVE"))
                                     QTimer::singleShot(0, b, &QPushButton::click);
                             }
                             return true;
                         },
                         answerFileDialog(target), [](QWidget* w) {
                             auto* dialog = qobject_cast<KZGraphicDialog*>(w);
                             if (!dialog || dialog->resultCode != 1)
                                 return false;
                             dialog->onClose();
                             return true;
                         }});
    control.showContrastDialog(&files);
    QVERIFY(script.done());
    // The saved file holds the brightened picture; no capture is left behind.
    const QImage saved(target);
    QCOMPARE(saved.size(), QSize(1920, 1080));
    QVERIFY(QColor(saved.pixel(960, 540)).lightness() > QColor(40, 90, 160).lightness() + 20);
    QVERIFY(QDir(m_captures).entryList(QDir::Files).isEmpty());
}

// Escape after the dialog's Save leaves the last button at Save, so the save flow
// runs once more for a capture that is gone: it must leave the saved file alone.
void tst_Capture::dialogEscapeAfterSaveKeepsSavedFile()
{
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_8.000.jpg"));
    KZControlWidget control;
    QList<QString> files{capture};
    const QString target = QDir(m_documents).filePath(QStringLiteral("kept.jpg"));
    auto pressSave = [](QWidget* w) {
        auto* dialog = qobject_cast<KZGraphicDialog*>(w);
        if (!dialog || dialog->resultCode != 0)
            return false;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("KZSTRING_SAVE"))
                QTimer::singleShot(0, b, &QPushButton::click);
        }
        return true;
    };
    auto pressEscape = [](QWidget* w) {
        auto* dialog = qobject_cast<KZGraphicDialog*>(w);
        if (!dialog || dialog->resultCode != 1)
            return false;
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    };
    bool askedAgain = false;
    DialogScript script({pressSave, answerFileDialog(target), pressEscape});
    // A second save dialog would be answered here, and noted.
    DialogScript late({[&askedAgain, &script](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog || !script.done())
            return false;
        askedAgain = true;
        dialog->reject();
        return true;
    }});
    control.showContrastDialog(&files);
    QVERIFY(script.done());
    QVERIFY(!askedAgain);
    QCOMPARE(QImage(target).size(), QSize(1920, 1080));
    QVERIFY(QDir(m_captures).entryList(QDir::Files).isEmpty());
}

// The main window stays disabled until the flow is done; the flow's dialogs,
// children of its widgets, must take input all the same.
void tst_Capture::flowDialogsTakeInputWhileWindowWaits()
{
    MainWindow* window = viewerWindow();
    std::unique_ptr<KZControlWidget> control(new KZControlWidget(window));
    window->setEnabled(false); // as the capture request leaves it
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_7.000.jpg"));
    QList<QString> files{capture};
    bool enabledDialog = false;
    DialogScript script({[&enabledDialog](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        enabledDialog = dialog->isEnabled();
        dialog->reject(); // whatever its state, so that the flow ends
        return true;
    }});
    control->captureMode = KZControlWidget::kCaptureToFile;
    control->onRequestVideoCaptureDone(&files);
    QVERIFY(script.done());
    QVERIFY(enabledDialog);
    QVERIFY(window->isEnabled()); // again, once the flow is over
    QCOMPARE(control->captureMode, 0);
}

// Nothing loaded: the contrast button and the menu tell the user and start
// nothing. Loaded: the menu holds File and Print, however often it opens, and a
// request disables the main window until the capture has been handled.
void tst_Capture::captureMenuAndRequests()
{
    viewerWindow();
    KZControlWidget control;
    QString notice;
    DialogScript noticeScript({answerBox(QMessageBox::Ok, &notice)});
    control.contrastButton->click();
    QVERIFY(noticeScript.done());
    QCOMPARE(notice, QStringLiteral("KZSTRING_NO_PLAY_FILE"));
    QVERIFY(mainWindow->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor()); // no capture is waiting

    AviOptions avi;
    avi.frameCount = 60;
    const QString path = m_dir.filePath(QStringLiteral("20240102_030405.AVI"));
    QString error;
    QVERIFY2(AviWriter::write(path, avi, nullptr, &error), qPrintable(error));
    KZVideoItem item(path, nullptr);
    KZPlayer* player = KZPlayer::instance();
    QList<QString> delivered;
    connect(player, &KZPlayer::videoCaptureDone, &control,
            [&delivered](QList<QString>* list) { delivered = *list; });
    connect(player, &KZPlayer::videoCaptureDone, &control, &KZControlWidget::onRequestVideoCaptureDone);
    bool loaded = false;
    connect(player, &KZPlayer::mediaLoadEnd, &control, [&] { loaded = true; });
    player->load(&item);
    QTRY_VERIFY_WITH_TIMEOUT(loaded, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(player->player()->position() >= 100, kWaitMs);

    for (int opening = 0; opening < 2; ++opening) {
        emit control.captureMenu->aboutToShow();
        QStringList texts;
        for (QAction* action : control.captureMenu->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("KZSTRING_AS_FILE"), QStringLiteral("KZSTRING_AS_PRINT")}));
    }

    // "File": the window waits while the capture is taken, then the save dialog.
    bool waitedDisabled = false;
    DialogScript saveScript({[&waitedDisabled](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        dialog->reject();
        return true;
    }});
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { waitedDisabled |= !mainWindow->isEnabled(); });
    watch.start(5);
    control.captureMenu->actions().first()->trigger();
    QVERIFY(!mainWindow->isEnabled());
    QCOMPARE(control.captureMode, int(KZControlWidget::kCaptureToFile));
    QTRY_VERIFY_WITH_TIMEOUT(saveScript.done(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow->isEnabled(), kWaitMs);
    QVERIFY(waitedDisabled);
    QCOMPARE(control.captureMode, 0);
    // The save was cancelled: no capture is left in the temporary folder.
    QCOMPARE(delivered.size(), 1);
    QVERIFY(delivered.first().endsWith(QStringLiteral(".jpg")));
    QVERIFY(!QFile::exists(delivered.first()));
    player->stop();
}

// After a stop the recording is still loaded but nothing is shown: the capture
// button is off, a capture asked for all the same is refused with the notice,
// and playback stays stopped.
void tst_Capture::captureAfterStopRefused()
{
    viewerWindow();
    auto* bar = mainWindow->findChild<KZControlWidget*>();
    QVERIFY(bar);
    AviOptions avi;
    avi.frameCount = 60;
    const QString path = m_dir.filePath(QStringLiteral("20240102_030406.AVI"));
    QString error;
    QVERIFY2(AviWriter::write(path, avi, nullptr, &error), qPrintable(error));
    KZVideoItem item(path, nullptr);
    KZPlayer* player = KZPlayer::instance();
    media::AVPlayer* av = player->player();
    QList<QString> delivered;
    QObject receiver;
    connect(player, &KZPlayer::videoCaptureDone, &receiver,
            [&delivered](QList<QString>* list) { delivered = *list; });
    player->load(&item);
    QTRY_VERIFY_WITH_TIMEOUT(av->isPlaying() && av->position() >= 100, kWaitMs);
    QVERIFY(bar->captureButton->isEnabled());

    QTest::mouseClick(bar->stopButton, Qt::LeftButton);
    QVERIFY(!av->isPlaying());
    QCOMPARE(av->position(), 0);
    QVERIFY(!bar->captureButton->isEnabled());
    QVERIFY(!bar->contrastButton->isEnabled());

    QVERIFY(!player->startCapture());
    QString notice;
    DialogScript noticeScript({answerBox(QMessageBox::Ok, &notice)});
    QVERIFY(QMetaObject::invokeMethod(bar, "onSaveFile"));
    QVERIFY(noticeScript.done());
    QCOMPARE(notice, QStringLiteral("KZSTRING_NO_PLAY_FILE"));
    QVERIFY(mainWindow->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    // Nothing starts later either: no playback, no file.
    QTest::qWait(300);
    QVERIFY(!av->isPlaying());
    QVERIFY(delivered.isEmpty());
    const QStringList jpegs{QStringLiteral("*.jpg")};
    QVERIFY(QDir(m_captures).entryList(jpegs, QDir::Files).isEmpty());

    // A new start allows captures again.
    player->load(&item);
    QTRY_VERIFY_WITH_TIMEOUT(av->isPlaying() && bar->captureButton->isEnabled(), kWaitMs);
    player->stop();
}

// ---- Printing -------------------------------------------------------------------------

void tst_Capture::printPlacesCaptureOnPage_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("printed") << true;
    QTest::newRow("print dialog cancelled") << false;
}

// One 1920 x 1080 capture on an A4 page of 794 x 1123 device pixels: 5 % margins
// from the width, the picture fitted into the one slot and centred in it.
void tst_Capture::printPlacesCaptureOnPage()
{
    QFETCH(bool, accept);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("pdftoppm (poppler-utils) is needed to look at the printed page");
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(20, 60, 140));
    const QString capture = QDir(m_captures).filePath(QStringLiteral("NAME_CH1_6.000.jpg"));
    QVERIFY(picture.save(capture, "JPG"));
    const QString pdf = m_dir.filePath(QStringLiteral("page.pdf"));
    QFile::remove(pdf);

    KZControlWidget control;
    QList<QString> files{capture};
    DialogScript script({answerPrintDialog(accept ? pdf : QString())});
    control.printCaptures(&files);
    QVERIFY(script.done());
    QVERIFY(!QFile::exists(capture)); // gone either way
    if (!accept) {
        QVERIFY(!QFile::exists(pdf));
        return;
    }

    const QString fault = printedCaptureFault(pdf, QColor(20, 60, 140));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// From the captured-image dialog: the brightened picture is what reaches the
// paper, placed as any capture; Close afterwards prints nothing more and
// leaves no capture behind.
void tst_Capture::dialogPrintsAdjustedPicture()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("pdftoppm (poppler-utils) is needed to look at the printed page");
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(100, 100, 100));
    const QString capture = QDir(m_captures).filePath(QStringLiteral("NAME_CH1_10.000.jpg"));
    QVERIFY(picture.save(capture, "JPG"));
    const QString pdf = m_dir.filePath(QStringLiteral("dialog-page.pdf"));
    QFile::remove(pdf);

    KZControlWidget control;
    QList<QString> files{capture};
    auto adjustAndPrint = [](QWidget* w) {
        auto* dialog = qobject_cast<KZGraphicDialog*>(w);
        if (!dialog || dialog->resultCode != 0)
            return false;
        // Slider 50: brightness 15, contrast 200; grey 100 becomes 149.
        dialog->viewerPanel.contrastSlider->setValue(50);
        emit dialog->viewerPanel.contrastSlider->mouseReleased();
        clickLater(dialog, QStringLiteral("KZSTRING_PRINT"));
        return true;
    };
    auto close = [](QWidget* w) {
        auto* dialog = qobject_cast<KZGraphicDialog*>(w);
        if (!dialog || dialog->resultCode != 2)
            return false;
        clickLater(dialog, QStringLiteral("KZSTRING_CLOSE"));
        return true;
    };
    DialogScript script({adjustAndPrint, answerPrintDialog(pdf), close});
    int laterPrintDialogs = 0;
    DialogScript late({[&](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        if (!dialog || !script.done())
            return false;
        ++laterPrintDialogs;
        dialog->reject();
        return true;
    }});
    control.showContrastDialog(&files);
    QVERIFY(script.done());
    QCOMPARE(laterPrintDialogs, 0);
    QVERIFY(QDir(m_captures).entryList(QDir::Files).isEmpty());

    const QString fault = printedCaptureFault(pdf, QColor(149, 149, 149));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void tst_Capture::dialogWriteFailureKeepsCapture_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("sizeLimit"); // else the capture's folder takes no new file

    for (const char* button : {"KZSTRING_SAVE", "KZSTRING_PRINT"}) {
        QTest::addRow("%s under a 4 KiB file-size limit", button)
            << QString::fromLatin1(button) << true;
        QTest::addRow("%s in a folder that takes no new file", button)
            << QString::fromLatin1(button) << false;
    }
}

// The dialog's Save and Print write the adjusted picture in place of the
// capture first. When that cannot be done whole, the capture stays as it was,
// the user is told, and no save or print flow runs on a cut-off file.
void tst_Capture::dialogWriteFailureKeepsCapture()
{
    QFETCH(QString, button);
    QFETCH(bool, sizeLimit);
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_11.000.jpg"));
    const QByteArray bytes = readFileBytes(capture);
    QVERIFY(bytes.size() > 4096);

    KZControlWidget control;
    QList<QString> files{capture};
    std::unique_ptr<FileSizeLimit> limit;
    std::unique_ptr<FolderLock> lock;
    QString told;
    bool flowRan = false;
    QByteArray captureAfter;
    QStringList capturesAfter;
    auto adjustAndPress = [&](QWidget* w) {
        auto* dialog = qobject_cast<KZGraphicDialog*>(w);
        if (!dialog)
            return false;
        dialog->viewerPanel.contrastSlider->setValue(50);
        emit dialog->viewerPanel.contrastSlider->mouseReleased();
        if (sizeLimit)
            limit = std::make_unique<FileSizeLimit>(4096);
        else
            lock = std::make_unique<FolderLock>(m_captures);
        clickLater(dialog, button);
        return true;
    };
    auto answerWhatComes = [&](QWidget* w) {
        if (auto* box = qobject_cast<KZMessageBox*>(w)) {
            told = box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        }
        if (qobject_cast<QFileDialog*>(w) || qobject_cast<QPrintDialog*>(w)) {
            flowRan = true;
            static_cast<QDialog*>(w)->reject();
            return true;
        }
        return false;
    };
    auto lookAndClose = [&](QWidget* w) {
        auto* dialog = qobject_cast<KZGraphicDialog*>(w);
        if (!dialog)
            return false;
        limit.reset();
        lock.reset();
        captureAfter = readFileBytes(capture);
        capturesAfter = QDir(m_captures).entryList(QDir::Files | QDir::Hidden);
        clickLater(dialog, QStringLiteral("KZSTRING_CLOSE"));
        return true;
    };
    DialogScript script({adjustAndPress, answerWhatComes, lookAndClose});
    control.showContrastDialog(&files);
    limit.reset();
    lock.reset();
    QVERIFY(script.done());
    if (!sizeLimit && !flowRan && told.isEmpty())
        QSKIP("the folder cannot be made to refuse new files here");
    QVERIFY2(!flowRan, "a flow ran on the capture that could not be written");
    QVERIFY2(told.startsWith(QLatin1String("KZSTRING_SAVE_FAILED")), qPrintable(told));
    QCOMPARE(captureAfter.size(), bytes.size());
    QVERIFY(captureAfter == bytes);
    QCOMPARE(capturesAfter, QStringList{QFileInfo(capture).fileName()});
    // Close then removed it, as always.
    QVERIFY(QDir(m_captures).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Escape after the dialog's Print leaves the last button at Print while the
// capture is gone: no second print dialog and no blank page follow.
void tst_Capture::escapeAfterDialogPrintPrintsNothing()
{
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_12.000.jpg"));
    KZControlWidget control;
    QList<QString> files{capture};
    auto pressPrint = [](QWidget* w) {
        auto* dialog = qobject_cast<KZGraphicDialog*>(w);
        if (!dialog || dialog->resultCode != 0)
            return false;
        clickLater(dialog, QStringLiteral("KZSTRING_PRINT"));
        return true;
    };
    auto pressEscape = [](QWidget* w) {
        auto* dialog = qobject_cast<KZGraphicDialog*>(w);
        if (!dialog || dialog->resultCode != 2)
            return false;
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    };
    DialogScript script({pressPrint, answerPrintDialog(QString()), pressEscape});
    int laterPrintDialogs = 0;
    DialogScript late({[&](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        if (!dialog || !script.done())
            return false;
        ++laterPrintDialogs;
        dialog->reject();
        return true;
    }});
    control.showContrastDialog(&files);
    QVERIFY(script.done());
    QCOMPARE(laterPrintDialogs, 0);
    QVERIFY(QDir(m_captures).entryList(QDir::Files).isEmpty());
}

void tst_Capture::saveDialogStartFolder_data()
{
    QTest::addColumn<bool>("documentsExist");
    QTest::newRow("documents folder") << true;
    QTest::newRow("no documents folder") << false;
}

// The save dialog starts in the documents folder, or in the home folder when
// there is none, with no name proposed: a Save pressed at once writes nothing
// (never "Documents.jpg" in the home folder).
void tst_Capture::saveDialogStartFolder()
{
    QFETCH(bool, documentsExist);
    auto restore = qScopeGuard([this] { QDir().mkpath(m_documents); });
    if (!documentsExist)
        QVERIFY(QDir(m_documents).removeRecursively());
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_13.000.jpg"));
    KZControlWidget control;
    QList<QString> files{capture};
    QString shownIn;
    QString proposed = QStringLiteral("(none)");
    DialogScript script({[&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                            : nullptr;
        if (!name)
            return false;
        shownIn = dialog->directory().absolutePath();
        proposed = name->text();
        dialog->reject();
        return true;
    }});
    control.saveCaptureAsJpeg(&files);
    QVERIFY(script.done());
    QCOMPARE(shownIn, documentsExist ? QDir(m_documents).absolutePath()
                                     : QDir(QDir::homePath()).absolutePath());
    QCOMPARE(proposed, QString());
}

KZControlWidget* tst_Capture::playRecording(const QString& name,
                                           std::unique_ptr<KZVideoItem>* item)
{
    viewerWindow();
    auto* bar = mainWindow->findChild<KZControlWidget*>();
    if (!bar)
        return nullptr;
    AviOptions avi;
    avi.frameCount = 60;
    avi.grid = true;
    const QString path = m_dir.filePath(name);
    QString error;
    if (!AviWriter::write(path, avi, nullptr, &error))
        return nullptr;
    item->reset(new KZVideoItem(path, nullptr));
    KZPlayer* player = KZPlayer::instance();
    media::AVPlayer* av = player->player();
    player->load(item->get());
    if (!QTest::qWaitFor([&] { return av->isPlaying() && av->position() >= 100; }, kWaitMs))
        return nullptr;
    return bar;
}

void tst_Capture::captureToFile(KZControlWidget* bar)
{
    emit bar->captureMenu->aboutToShow();
    bar->captureMenu->actions().first()->trigger();
}

void tst_Capture::captureThatCannotBeWrittenIsTold_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error"); // the system's error whose text the box shows
    QTest::newRow("file-size limit") << "limit" << EFBIG;
    QTest::newRow("full disk") << "full" << ENOSPC;
    QTest::newRow("read-only disk") << "read-only" << EROFS;
}

// "File" from the capture menu where the capture cannot be written: the wait
// ends at once with a box that says what failed, no cut-off picture is left
// behind, no save dialog follows, and the window takes input again.
void tst_Capture::captureThatCannotBeWrittenIsTold()
{
    QFETCH(QString, fault);
    QFETCH(int, error);
    std::unique_ptr<ScratchMount> disk;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restoreRuntime = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtime);
    });
    QString captures = m_privateCaptures;
    if (fault != QLatin1String("limit")) {
        disk = std::make_unique<ScratchMount>(m_dir.filePath(QStringLiteral("disk")), 64 * 1024);
        if (!disk->isMounted())
            QSKIP("no file system of its own can be mounted here (needs root)");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(disk->path()));
        captures = PrivateFolder::path();
        QCOMPARE(QFileInfo(captures).absolutePath(), disk->path());
        QVERIFY(fault == QLatin1String("full") ? disk->fill() : disk->makeReadOnly());
    }
    std::unique_ptr<KZVideoItem> item;
    KZControlWidget* bar = playRecording(QStringLiteral("20240102_030407.AVI"), &item);
    QVERIFY(bar);
    KZPlayer* player = KZPlayer::instance();
    QList<QString> delivered;
    QObject receiver;
    connect(player, &KZPlayer::videoCaptureDone, &receiver,
            [&delivered](QList<QString>* list) { delivered = *list; });
    QString told;
    bool windowWaited = false;
    bool saveDialog = false;
    DialogScript script({[&](QWidget* w) {
        if (qobject_cast<QFileDialog*>(w)) {
            saveDialog = true;
            static_cast<QDialog*>(w)->reject();
            return true;
        }
        auto* box = qobject_cast<KZMessageBox*>(w);
        if (!box)
            return false;
        told = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    }});
    std::unique_ptr<FileSizeLimit> limit;
    if (fault == QLatin1String("limit"))
        limit = std::make_unique<FileSizeLimit>(1024);
    captureToFile(bar);
    windowWaited = !mainWindow->isEnabled();
    QTRY_VERIFY_WITH_TIMEOUT(script.done(), kWaitMs);
    limit.reset();
    player->stop();

    QVERIFY(windowWaited);
    QVERIFY2(!saveDialog, "a save dialog for a picture that was not written");
    QVERIFY(delivered.isEmpty());
    QVERIFY2(told.startsWith(QLatin1String("KZSTRING_SAVE_FAILED")), qPrintable(told));
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    QVERIFY2(told.contains(reason), qPrintable(told));
    QVERIFY(mainWindow->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    // Nothing cut off is left, neither in the capture folder nor in the shared one.
    QCOMPARE(QDir(captures).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(QDir(m_captures).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Another local user knows the names captures get: whatever waits under them
// in the shared temporary folder (a link to one of the user's files, a file of
// their own) neither stops a capture nor receives it; it goes to the viewer's
// own folder, which no one else may enter.
void tst_Capture::captureIgnoresNamesPlantedInSharedFolder()
{
    const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
    QVERIFY(writeFileBytes(victim, "the user's own file"));
    // Every frame time of the two-second recording, as a capture would name it.
    int planted = 0;
    for (int frame = 0; frame < 60; ++frame) {
        for (int ms : {-1, 0, 1}) {
            const QString name = QStringLiteral("20240102_030408_CH1_")
                                 + QString::number(frame / 30.0 + ms / 1000.0, 'f', 3)
                                 + QStringLiteral(".jpg");
            const QString path = QDir(m_captures).filePath(name);
            if (QFile::exists(path))
                continue;
            if (frame % 2 == 0)
                QVERIFY(QFile::link(victim, path));
            else
                QVERIFY(writeFileBytes(path, "someone else's"));
            ++planted;
        }
    }
    std::unique_ptr<KZVideoItem> item;
    KZControlWidget* bar = playRecording(QStringLiteral("20240102_030408.AVI"), &item);
    QVERIFY(bar);
    KZPlayer* player = KZPlayer::instance();
    QList<QString> delivered;
    QObject receiver;
    connect(player, &KZPlayer::videoCaptureDone, &receiver,
            [&](QList<QString>* list) { delivered = *list; });
    const QString target = QDir(m_documents).filePath(QStringLiteral("plate.jpg"));
    DialogScript script({answerFileDialog(target)});
    captureToFile(bar);
    QTRY_VERIFY_WITH_TIMEOUT(script.done(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow->isEnabled(), kWaitMs);
    player->stop();

    QCOMPARE(delivered.size(), 1);
    QCOMPARE(QFileInfo(delivered.first()).absolutePath(), m_privateCaptures);
    QVERIFY(QFileInfo(delivered.first()).fileName().startsWith(
        QStringLiteral("20240102_030408_CH1_")));
    struct stat folder = {};
    QCOMPARE(::lstat(QFile::encodeName(m_privateCaptures).constData(), &folder), 0);
    QVERIFY(S_ISDIR(folder.st_mode));
    QCOMPARE(int(folder.st_mode & 07777), 0700);
    // The capture was saved, whole; what was planted is as it was.
    QVERIFY(!QFile::exists(delivered.first()));
    QCOMPARE(QImage(target).size(), QSize(320, 180));
    QCOMPARE(readFileBytes(victim), QByteArray("the user's own file"));
    QCOMPARE(QDir(m_captures).entryList(QDir::Files | QDir::System).size(), planted);
}

void tst_Capture::saveToFullOrReadOnlyPlace_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<int>("error");
    QTest::newRow("new name on a full disk") << false << false << ENOSPC;
    QTest::newRow("over an older picture on a full disk") << false << true << ENOSPC;
    QTest::newRow("new name on a read-only disk") << true << false << EROFS;
    QTest::newRow("over an older picture on a read-only disk") << true << true << EROFS;
}

// Saving a capture onto another file system that is full or read-only: no
// empty or cut-off file at the chosen name, an older picture there stays as
// it was, the box says why, and the capture is still there to be saved
// elsewhere.
void tst_Capture::saveToFullOrReadOnlyPlace()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, overwrite);
    QFETCH(int, error);
    ScratchMount disk(m_dir.filePath(QStringLiteral("card")), 256 * 1024);
    if (!disk.isMounted())
        QSKIP("no file system of its own can be mounted here (needs root)");
    const QString capture = makeCapture(QStringLiteral("NAME_CH1_14.000.jpg"));
    const QByteArray bytes = readFileBytes(capture);
    QVERIFY(bytes.size() > 16 * 1024);
    const QString target = QDir(disk.path()).filePath(QStringLiteral("trip.jpg"));
    if (overwrite)
        QVERIFY(writeFileBytes(target, "an older picture"));
    QVERIFY(readOnly ? disk.makeReadOnly() : disk.fill(8 * 1024));
    const QStringList before = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);

    KZControlWidget control;
    QList<QString> files{capture};
    QString told;
    QStringList leftAtBox;
    const QString elsewhere = QDir(m_documents).filePath(QStringLiteral("trip.jpg"));
    QList<DialogScript::Step> steps{answerFileDialog(target)};
    if (overwrite)
        steps << answerBox(QMessageBox::Yes);
    steps << [&](QWidget* w) {
        auto* box = qobject_cast<KZMessageBox*>(w);
        if (!box || box->text() == QLatin1String("KZSTRING_OVERWRITE"))
            return false;
        told = box->text();
        leftAtBox = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        box->button(QMessageBox::Ok)->click();
        return true;
    };
    steps << answerFileDialog(elsewhere);
    DialogScript script(steps);
    control.saveCaptureAsJpeg(&files);
    QVERIFY(script.done());

    QVERIFY2(told.startsWith(QLatin1String("KZSTRING_SAVE_FAILED")), qPrintable(told));
    QVERIFY2(told.contains(QDir::toNativeSeparators(target)), qPrintable(told));
    QVERIFY2(told.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(told));
    QCOMPARE(leftAtBox, before);
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), before);
    if (overwrite)
        QCOMPARE(readFileBytes(target), QByteArray("an older picture"));
    else
        QVERIFY(!QFile::exists(target));
    QCOMPARE(readFileBytes(elsewhere), bytes);
    QVERIFY(!QFile::exists(capture));
}

QTEST_MAIN(tst_Capture)
#include "tst_capture.moc"
