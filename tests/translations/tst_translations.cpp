// Every text the viewer shows is translated: no widget, action, menu, window
// title or message box of the main window shows a translation key, in English
// or in Russian. Texts are translated when widgets are built, so each language
// runs in a viewer-like process of its own (this program in its walk mode),
// which drives the window through a loading with an error, playback, pause,
// stop, a recording that is gone and the second-start notices, and reports
// every text it met that still is a key.
#include "SmallRecording.h"
#include "TestFiles.h"
#include "app/Startup.h"
#include "media/AVPlayer.h"
#include "media/RegisterRenderers.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/KZControlWidget.h"
#include "ui/KZTableWidget.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/MainWindow.h"


#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMetaProperty>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTranslator>
#include <QtTest>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kWaitMs = 30000;
const QStringList kStates = {"loading",   "loading error box", "idle",
                             "playing",   "paused",            "stopped",
                             "fail to open box", "already running box", "uninstall box"};

bool isKey(const QString& text)
{
    static const QRegularExpression key(QStringLiteral("KZ_?STRING_"));
    return key.match(text).hasMatch();
}

// Walks every widget, action and menu of the application in one state and
// prints "KEY state where text" for each text that is still a key, and
// "STATE state count" with the number of texts read.
class TextWalker
{
public:
    explicit TextWalker(QTextStream& out) : m_out(out) {}

    void walk(const QString& state)
    {
        int count = 0;
        QSet<QObject*> objects;
        const QList<QWidget*> widgets = QApplication::allWidgets();
        for (QWidget* widget : widgets) {
            objects.insert(widget);
            for (QAction* action : widget->actions())
                objects.insert(action);
            for (QAction* action : widget->findChildren<QAction*>())
                objects.insert(action);
        }
        for (QObject* object : qAsConst(objects)) {
            const QMetaObject* meta = object->metaObject();
            for (int i = 0; i < meta->propertyCount(); ++i) {
                const QMetaProperty property = meta->property(i);
                if (property.userType() != QMetaType::QString)
                    continue;
                report(state, object, QLatin1String(property.name()),
                       property.read(object).toString(), &count);
            }
            if (auto table = qobject_cast<QTableWidget*>(object)) {
                for (int c = 0; c < table->columnCount(); ++c) {
                    if (QTableWidgetItem* item = table->horizontalHeaderItem(c))
                        report(state, object, QStringLiteral("header"), item->text(), &count);
                    for (int r = 0; r < table->rowCount(); ++r) {
                        if (QTableWidgetItem* item = table->item(r, c))
                            report(state, object, QStringLiteral("cell"), item->text(), &count);
                    }
                }
            }
        }
        m_out << "STATE\t" << state << '\t' << count << '\n';
        m_out.flush();
    }

private:
    void report(const QString& state, QObject* object, const QString& where, const QString& text,
                int* count)
    {
        if (text.isEmpty())
            return;
        ++*count;
        if (isKey(text)) {
            m_out << "KEY\t" << state << '\t' << object->metaObject()->className() << '/'
                  << object->objectName() << '.' << where << '\t'
                  << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
        }
    }

    QTextStream& m_out;
};

// Walks each message box once it is up, names the state it belongs to, and
// answers it; the boxes run their own event loops.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer(TextWalker& walker) : m_walker(walker)
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        m_timer.start(10);
    }

    QString nextBoxState;
    int answered = 0;

private:
    void poll()
    {
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            auto box = qobject_cast<QMessageBox*>(window);
            if (!box || !box->isVisible() || box->buttons().isEmpty())
                continue;
            m_walker.walk(nextBoxState.isEmpty() ? QStringLiteral("unexpected box") : nextBoxState);
            nextBoxState.clear();
            ++answered;
            box->buttons().first()->click();
            return;
        }
    }

    TextWalker& m_walker;
    QTimer m_timer;
};

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, kWaitMs);
}

// The walk mode: one language, one window, every state; exit code 0 when the
// whole scenario ran.
int walkInLanguage(const char* program, const QString& language, const QString& scratch)
{
    const QString listFile = scratch + QStringLiteral("/recordings.txt");
    const QStringList recordings = {scratch + QStringLiteral("/DCIM/20240601_080000.AVI"),
                                    scratch + QStringLiteral("/DCIM/20240601_080100.AVI")};
    const QString refused = scratch + QStringLiteral("/DCIM/20240601_080200.AVI");
    for (const QString& path : recordings) {
        if (!writeFileBytes(path, smallRecording(QFileInfo(path).baseName(), 50)))
            return 2;
    }
    if (!writeFileBytes(refused, QByteArray("not a recording"))
        || !writeFileBytes(listFile, (recordings + QStringList{refused}).join('\n').toUtf8()))
        return 2;

    // Started with the list file, as the viewer is: it is loaded at once.
    QByteArray programName(program);
    QByteArray listArgument = QFile::encodeName(listFile);
    int argc = 2;
    char* argv[] = {programName.data(), listArgument.data(), nullptr};
    QApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));

    currentLanguage = language == QLatin1String("en") ? kLanguageEnglish : kLanguageRussian;
    appTranslator = new QTranslator;
    if (!appTranslator->load(translationFileName(currentLanguage), QStringLiteral(":/language")))
        return 3;
    QCoreApplication::installTranslator(appTranslator);
    app.setStyleSheet(loadStyleSheet());
    media::registerRenderers();

    QTextStream out(stdout);
    TextWalker walker(out);
    BoxAnswerer boxes(walker);
    boxes.nextBoxState = QStringLiteral("loading error box");

    // The loading dialog, walked once while it is up.
    bool loadingWalked = false;
    QTimer loadingWatch;
    QObject::connect(&loadingWatch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!loadingWalked && qobject_cast<QProgressDialog*>(window) && window->isVisible()) {
                loadingWalked = true;
                walker.walk(QStringLiteral("loading"));
            }
        }
    });
    loadingWatch.start(1);
    // The first report waits until the dialog has been walked.
    std::atomic<bool> dialogWalked{false};
    auto window = new MainWindow(nullptr);
    QObject::connect(window, &MainWindow::updateProgressBar, window, [&](int) {
        while (!dialogWalked.load())
            QThread::msleep(2);
    }, Qt::DirectConnection);
    QObject::connect(&loadingWatch, &QTimer::timeout, [&] { dialogWalked = loadingWalked; });
    window->setWindowTitle(QString::fromLatin1(kMainWindowTitle));
    window->show();

    if (!waitFor([&] { return boxes.answered == 1 && !KZVideoFileListLoader::isLoading(); }))
        return 4;
    loadingWatch.stop();
    walker.walk(QStringLiteral("idle"));

    // Play as a user does: the play button plays the selected recording.
    KZControlWidget* controls = window->findChild<KZControlWidget*>();
    media::AVPlayer* av = KZPlayer::instance()->player();
    if (!controls || !waitFor([&] { return controls->playButton->isEnabled(); }))
        return 5;
    QTest::mouseClick(controls->playButton, Qt::LeftButton);
    if (!waitFor([&] { return av->isPlaying() && controls->stopButton->isEnabled(); }))
        return 6;
    walker.walk(QStringLiteral("playing"));
    out << "TIP\tplaying\t" << controls->playButton->toolTip() << '\n';
    QTest::mouseClick(controls->playButton, Qt::LeftButton);
    if (!waitFor([&] { return av->isPaused(); }))
        return 7;
    walker.walk(QStringLiteral("paused"));
    out << "TIP\tpaused\t" << controls->playButton->toolTip() << '\n';
    QTest::mouseClick(controls->stopButton, Qt::LeftButton);
    if (!waitFor([&] { return !av->isPlaying(); }))
        return 8;
    walker.walk(QStringLiteral("stopped"));
    out << "TIP\tstopped\t" << controls->playButton->toolTip() << '\n';

    // The second recording is gone from the card: a double click on it tells so.
    auto table = window->findChild<KZTableWidget*>();
    if (!table || table->rowCount() != 2 || !QFile::remove(recordings.at(1)))
        return 9;
    boxes.nextBoxState = QStringLiteral("fail to open box");
    const QRect cell = table->visualItemRect(table->item(1, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    if (table->currentRow() != 1)
        return 10;
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    if (!waitFor([&] { return boxes.answered == 2; }))
        return 11;

    // The notices of a second start, shown by this process as a second start would.
    boxes.nextBoxState = QStringLiteral("already running box");
    handleOtherInstance(false);
    boxes.nextBoxState = QStringLiteral("uninstall box");
    handleOtherInstance(true);
    if (boxes.answered != 4)
        return 12;
    out << "DONE\n";
    out.flush();
    return 0;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noTextIsAKey_data();
    void noTextIsAKey();
};

void TestTranslations::initTestCase()
{
    // Both translation files name every key the code uses in one context.
    for (const char* file : {"lang_en.qm", "lang_ru.qm"}) {
        QTranslator translator;
        QVERIFY(translator.load(QLatin1String(file), QStringLiteral(":/language")));
        QVERIFY(!translator.translate("QObject", "KZSTRING_PLAY").isEmpty());
    }
}

void TestTranslations::noTextIsAKey_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("file");
    QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("lang_en.qm");
    QTest::newRow("Russian") << QStringLiteral("ru") << QStringLiteral("lang_ru.qm");
}

void TestTranslations::noTextIsAKey()
{
    QFETCH(QString, language);
    QFETCH(QString, file);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QDir(scratch.path()).mkpath(QStringLiteral("config"));
    QDir(scratch.path()).mkpath(QStringLiteral("home"));

    QProcess walk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), scratch.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    // No X server: the uninstall notice finds no window of a running viewer to close.
    env.remove(QStringLiteral("DISPLAY"));
    walk.setProcessEnvironment(env);
    walk.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--walk"), language, scratch.path()});
    QVERIFY(walk.waitForFinished(240000));
    const QString output = QString::fromUtf8(walk.readAllStandardOutput());
    const QString errors = QString::fromUtf8(walk.readAllStandardError());
    QVERIFY2(walk.exitStatus() == QProcess::NormalExit && walk.exitCode() == 0,
             qPrintable(QStringLiteral("walk ended with %1\n").arg(walk.exitCode()) + output
                        + errors.right(2000)));

    QStringList keys;
    QMap<QString, int> texts;
    QMap<QString, QString> tips;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.first() == QLatin1String("KEY"))
            keys << fields.mid(1).join(QLatin1Char(' '));
        else if (fields.first() == QLatin1String("STATE") && fields.size() == 3)
            texts[fields.at(1)] += fields.at(2).toInt();
        else if (fields.first() == QLatin1String("TIP") && fields.size() == 3)
            tips[fields.at(1)] = fields.at(2);
    }
    QVERIFY2(keys.isEmpty(), qPrintable(keys.join(QLatin1Char('\n'))));
    // The walk saw every state, each with its texts.
    for (const QString& state : kStates)
        QVERIFY2(texts.value(state) > 10, qPrintable(state));
    QVERIFY2(!texts.contains(QStringLiteral("unexpected box")), qPrintable(output));

    // And in the language asked for: the play button tells what a click does.
    QTranslator translator;
    QVERIFY(translator.load(file, QStringLiteral(":/language")));
    QCOMPARE(tips.value(QStringLiteral("playing")), translator.translate("QObject", "KZSTRING_PAUSE"));
    QCOMPARE(tips.value(QStringLiteral("paused")), translator.translate("QObject", "KZSTRING_PLAY"));
    QCOMPARE(tips.value(QStringLiteral("stopped")), translator.translate("QObject", "KZSTRING_PLAY"));
}

int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--walk") == 0)
        return walkInLanguage(argv[0], QString::fromLocal8Bit(argv[2]),
                              QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    TestTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
