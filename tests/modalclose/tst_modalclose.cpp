// A close from outside (SIGTERM, another start's uninstall request) that comes
// while a box or dialog of the list panel, the control bar or the capture flow
// waits for its answer. Each case runs the viewer's window in a process of its
// own, as main() builds it, brings up the box the way a user's action does,
// delivers the close and lets the process end: it must end promptly and
// normally, with its settings stored, no box left and nothing used after the
// close freed it.
#include "MainWindowProbe.h"
#include "SmallRecording.h"
#include "TestFiles.h"
#include "app/TerminationHandler.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "platform/FakeFileOpenTest.h"
#include "platform/FakeWindowSystem.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "process/Application.h"
#include "ui/KZControlWidget.h"
#include "ui/KZGraphicDialog.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/KZVideoListWidget.h"
#include "ui/MainWindow.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

constexpr int kEndMs = 60000;
constexpr int kPollMs = 10;
constexpr int kVolume = 37;
const char* const kCloseRequestType = "kz-test-close-request";
const QStringList kRecordings = {QStringLiteral("DCIM/20240517_123000.AVI"),
                                 QStringLiteral("DCIM/20240517_123100.AVI")};

// The desktop of the child: its uninstall request is the one the test hands to
// the application's native event filters.
class CloseRequestWindows : public FakeWindowSystem
{
public:
    bool isCloseRequest(const QByteArray& eventType, void*, WindowId window) override
    {
        return eventType == kCloseRequestType && mainWindow && window == mainWindow->winId();
    }
};

// One case in the child: the user's steps up to the box, which box it is, and
// what the user must keep after the close.
class Stage : public QObject
{
public:
    Stage(const QString& box, const QString& way, const QString& card)
        : m_box(box), m_way(way), m_card(card)
    {
        w = mainWindow;
        list = MainWindowProbe::listPanel(w);
        controls = MainWindowProbe::controlPanel(w);
        connect(KZPlayer::instance(), &KZPlayer::videoCaptureDone, this,
                [this](QList<QString>* files) {
                    if (files)
                        m_captures << *files;
                });
        connect(&m_poll, &QTimer::timeout, this, &Stage::step);
        m_poll.start(kPollMs);
    }

    // The checks after the event loop has ended; empty when all hold.
    QStringList afterClose() const
    {
        QStringList faults;
        if (!m_closeSent)
            faults << QStringLiteral("no box came up");
        KZVideoFileList* model = KZVideoFileList::instance();
        if (!model->groups.isEmpty())
            faults << QStringLiteral("the list was not cleared");
        if (model->shownGroup() && !model->groups.contains(model->shownGroup()))
            faults << QStringLiteral("the shown group is one the close freed");
        if (model->currentGroup() || model->currentItem())
            faults << QStringLiteral("a current recording is left");
        if (w->isVisible())
            faults << QStringLiteral("the window is still open");
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && qobject_cast<QDialog*>(top))
                faults << QStringLiteral("a dialog is still open: ")
                              + top->metaObject()->className();
        }
        for (const QString& capture : m_captures) {
            if (QFile::exists(capture))
                faults << QStringLiteral("a capture is left behind: ") + capture;
        }
        if (!m_target.isEmpty() && readFileBytes(m_target) != QByteArray("kept"))
            faults << QStringLiteral("the existing picture was changed");
        return faults;
    }

private:
    QString path(int i) const { return QDir(m_card).filePath(kRecordings.at(i)); }

    void load(bool playFirst)
    {
        QList<QUrl> urls;
        for (int i = 0; i < kRecordings.size(); ++i)
            urls << QUrl::fromLocalFile(path(i));
        KZVideoFileListLoader::start(urls, playFirst);
    }

    bool playing() const
    {
        media::AVPlayer* av = KZPlayer::instance()->player();
        return av->isPlaying() && av->position() > 200 && MainWindowProbe::handOffIdle(w)
               && MainWindowProbe::panelsEnabled(w);
    }

    // The steps run from the event loop, each once its condition holds; an
    // action that brings up a box runs from a timer of its own, as a click
    // does, so that this poll goes on inside the box's event loop.
    void step()
    {
        if (m_closeSent)
            return;
        if (m_steps.isEmpty())
            m_steps = script();
        if (m_next < m_steps.size() && m_steps.at(m_next)())
            ++m_next;
        if (m_next == m_steps.size() && expectedBoxIsUp())
            sendClose();
    }

    static std::function<bool()> later(std::function<void()> action)
    {
        return [action] {
            QTimer::singleShot(0, action);
            return true;
        };
    }

    QList<std::function<bool()>> script()
    {
        auto loaded = [] { return !KZVideoFileListLoader::isLoading(); };
        auto loadStill = [this] {
            load(false);
            return true;
        };
        auto startPlaying = [this] {
            controls->playButton->click();
            return true;
        };
        auto isPlaying = [this] { return playing(); };
        auto capture = [this](const char* slot) {
            return later([this, slot] { QMetaObject::invokeMethod(controls, slot); });
        };

        if (m_box == "file opened, first added") {
            // The first added recording is played at the end of the loading.
            m_openTest.errors.insert(path(0), EAGAIN);
            return {[this] {
                        load(true);
                        return true;
                    }};
        }
        if (m_box == "fail to open, next recording") {
            return {loadStill, loaded, startPlaying, isPlaying, [this] {
                        QFile::rename(path(1), path(1) + QStringLiteral(".gone"));
                        return true;
                    },
                    later([this] { controls->nextFileButton->click(); })};
        }
        if (m_box == "fail to open, play") {
            return {loadStill, loaded, [this] {
                        QFile::rename(path(0), path(0) + QStringLiteral(".gone"));
                        return true;
                    },
                    later([this] { controls->playButton->click(); })};
        }
        if (m_box == "list error") {
            // A recording whose name holds no start time: the loading's warning.
            return {[this] {
                        const QString unnamed =
                            QDir(m_card).filePath(QStringLiteral("holiday.AVI"));
                        QFile::copy(path(0), unnamed);
                        KZVideoFileListLoader::start({QUrl::fromLocalFile(unnamed)}, false);
                        return true;
                    }};
        }
        if (m_box == "no play file")
            return {later([this] { controls->captureMenu->popup(QPoint(0, 0)); })};
        if (m_box == "add menu") {
            return {later([this] {
                for (KZToolButton* button : list->findChildren<KZToolButton*>()) {
                    if (button->menu())
                        button->showMenu();
                }
            })};
        }
        if (m_box == "open file")
            return {later([this] { list->openFileAction->trigger(); })};
        if (m_box == "open folder")
            return {later([this] { list->openFolderAction->trigger(); })};
        if (m_box == "save as")
            return {loadStill, loaded, startPlaying, isPlaying, capture("onSaveFile")};
        if (m_box == "overwrite") {
            m_target = QDir(m_card).filePath(QStringLiteral("kept.jpg"));
            writeFileBytes(m_target, "kept");
            return {loadStill, loaded, startPlaying, isPlaying, capture("onSaveFile"), [this] {
                        // The user names the picture that exists, until the
                        // dialog takes the name and asks whether to replace it.
                        QWidget* modal = QApplication::activeModalWidget();
                        if (qobject_cast<QMessageBox*>(modal))
                            return true;
                        auto dialog = qobject_cast<QFileDialog*>(modal);
                        if (dialog && dialog->isVisible()) {
                            dialog->selectFile(m_target);
                            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                        }
                        return false;
                    }};
        }
        if (m_box == "print")
            return {loadStill, loaded, startPlaying, isPlaying, capture("onPrintFile")};
        if (m_box == "captured image")
            return {loadStill, loaded, startPlaying, isPlaying, capture("onCaptureContrast")};
        if (m_box == "save as, from the captured image") {
            return {loadStill, loaded, startPlaying, isPlaying, capture("onCaptureContrast"), [] {
                        auto dialog = qobject_cast<KZGraphicDialog*>(
                            QApplication::activeModalWidget());
                        if (!dialog || !dialog->isVisible())
                            return false;
                        // Print, Save, Close: the user saves from the dialog.
                        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>(
                            QStringLiteral("normalButton"));
                        if (buttons.size() != 3)
                            return false;
                        QPointer<QPushButton> save = buttons.at(1);
                        QTimer::singleShot(0, [save] {
                            if (save)
                                save->click();
                        });
                        return true;
                    }};
        }
        qFatal("unknown box %s", qPrintable(m_box));
        return {};
    }

    bool expectedBoxIsUp() const
    {
        if (m_box == "add menu") {
            auto menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->actions().contains(list->openFileAction);
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return false;
        auto box = qobject_cast<QMessageBox*>(modal);
        if (m_box.startsWith("file opened"))
            return box && box->text().contains("KZSTRING_FILE_OPENED");
        if (m_box.startsWith("fail to open"))
            return box && box->text().contains("KZSTRING_FAIL_TO_OPEN");
        if (m_box == "no play file")
            return box && box->text().contains("KZSTRING_NO_PLAY_FILE");
        if (m_box == "list error")
            return box && box->text().contains("KZSTRING_NAMERROR_FILE");
        if (m_box == "overwrite")
            return box && box->text().contains("KZSTRING_OVERWRITE");
        if (m_box == "open file" || m_box == "open folder" || m_box == "save as")
            return qobject_cast<QFileDialog*>(modal);
        if (m_box == "save as, from the captured image")
            return qobject_cast<QFileDialog*>(modal)
                   && !w->findChildren<KZGraphicDialog*>().isEmpty();
        if (m_box == "print")
            return qobject_cast<QPrintDialog*>(modal);
        return qobject_cast<KZGraphicDialog*>(modal);
    }

    void sendClose()
    {
        m_closeSent = true;
        QTextStream(stdout) << "box up: " << m_box << Qt::endl;
        if (m_way == "SIGTERM") {
            ::kill(::getpid(), SIGTERM);
        } else {
            long result = 0;
            QAbstractEventDispatcher::instance()->filterNativeEvent(kCloseRequestType, &result,
                                                                    &result);
        }
    }

    QString m_box;
    QString m_way;
    QString m_card;
    MainWindow* w = nullptr;
    KZVideoListWidget* list = nullptr;
    KZControlWidget* controls = nullptr;
    QTimer m_poll;
    QList<std::function<bool()>> m_steps;
    int m_next = 0;
    bool m_closeSent = false;
    QStringList m_captures;
    QString m_target;

public:
    FakeFileOpenTest m_openTest;
};

// The child: the viewer's window as main() builds it, one case, the close.
int runStage(int argc, char** argv)
{
    const QString box = QString::fromUtf8(argv[2]);
    const QString way = QString::fromUtf8(argv[3]);
    const QString card = QString::fromUtf8(argv[4]);
    TerminationHandler::installSignalHandlers();
    Application app(argc, argv);
    CloseRequestWindows windows;
    WindowSystem::setCurrent(&windows);
    media::registerRenderers();
    mainWindow = new MainWindow(nullptr);
    TerminationHandler termination;
    MainWindowProbe::skipStartUpAction(mainWindow);
    MainWindowProbe::controlPanel(mainWindow)->volumeSlider->setValue(kVolume);
    Stage stage(box, way, card);
    FileOpenTest::setCurrent(&stage.m_openTest);
    mainWindow->show();
    app.exec();
    const QStringList faults = stage.afterClose();
    for (const QString& fault : faults)
        QTextStream(stdout) << "fault: " << fault << Qt::endl;
    QTextStream(stdout) << "ended" << Qt::endl;
    FileOpenTest::setCurrent(nullptr);
    WindowSystem::setCurrent(nullptr);
    return faults.isEmpty() ? 0 : 1;
}

} // namespace

class TestModalClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void closeWhileABoxWaits_data();
    void closeWhileABoxWaits();

private:
    QByteArray m_recording;
};

void TestModalClose::initTestCase()
{
    m_recording = smallRecording(QStringLiteral("modalclose"), 100); // 10 s
    QVERIFY(!m_recording.isEmpty());
}

void TestModalClose::closeWhileABoxWaits_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("way");
    const QStringList boxes = {
        // The list panel's open test.
        QStringLiteral("file opened, first added"), QStringLiteral("fail to open, next recording"),
        QStringLiteral("fail to open, play"),
        // The main window's warning after a loading.
        QStringLiteral("list error"),
        // The list panel's add menu, a popup with an event loop of its own.
        QStringLiteral("add menu"),
        // The control bar.
        QStringLiteral("no play file"), QStringLiteral("open file"), QStringLiteral("open folder"),
        // The capture flow.
        QStringLiteral("save as"), QStringLiteral("overwrite"), QStringLiteral("print"),
        QStringLiteral("captured image"),
        // A box over a box: the dialog's own Save asks for a name.
        QStringLiteral("save as, from the captured image")};
    for (const QString& box : boxes) {
        for (const QString& way : {QStringLiteral("SIGTERM"), QStringLiteral("uninstall")})
            QTest::newRow(qPrintable(box + QStringLiteral(", ") + way)) << box << way;
    }
}

void TestModalClose::closeWhileABoxWaits()
{
    QFETCH(QString, box);
    QFETCH(QString, way);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString card = scratch.filePath(QStringLiteral("card"));
    for (const QString& name : kRecordings)
        QVERIFY(writeFileBytes(QDir(card).filePath(name), m_recording));
    const QString config = scratch.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("HOME"), scratch.path());
    // Captures are named after the recording and the position: other tests
    // capture the same names into the common temporary folder.
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--stage"), box, way, card});
    QVERIFY(child.waitForStarted());
    const bool ended = child.waitForFinished(kEndMs);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    QVERIFY2(out.contains(QStringLiteral("box up: ") + box), qPrintable(out));
    QVERIFY2(ended, "the close ends the process while the box waits for an answer");
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, "no crash");
    QVERIFY2(child.exitCode() == 0, qPrintable(out));

    QSettings settings(QDir(config).filePath(QStringLiteral("JX_DA_Rodavi.conf")),
                       QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("volume")).toInt(), kVolume);
    QVERIFY(!settings.value(QStringLiteral("geometry")).toByteArray().isEmpty());
    QVERIFY(settings.contains(QStringLiteral("windowState")));
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--stage") == 0)
        return runStage(argc, argv);
    QApplication app(argc, argv);
    TestModalClose test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_modalclose.moc"
