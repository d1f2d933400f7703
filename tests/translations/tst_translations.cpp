// Every text the viewer shows is translated: no widget, action, menu, window
// title, message box or dialog shows a translation key, in English or in
// Russian, and in Russian Qt's own dialogs speak Russian too. Every dialog is
// drawn in the viewer's dark colours and its texts can be read: each text's
// glyphs stand out from their ground in the dialog's picture. Texts are
// translated when widgets are built, so each language runs in a viewer-like
// process of its own (this program in its walk mode), which drives the window
// through a loading with an error, playback, pause, stop, the folder, file,
// save and print dialogs, the notices, a recording that is gone and the
// second-start notices, and reports what it met.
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
#include "ui/KZWindowWidget.h"
#include "ui/MainWindow.h"


#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QToolButton>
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
// The dialogs the walk opens, each one inspected while it is up.
const QStringList kDialogStates = {
    "loading",       "loading error box",   "folder dialog",       "file dialog",
    "save dialog",   "overwrite box",       "save dialog again",   "print dialog",
    "print dialog options",
    "no play file box", "information box",  "language box",        "fail to open box",
    "already running box", "uninstall box"};
const QStringList kStates = kDialogStates + QStringList{"idle", "playing", "paused", "stopped"};
// Text against its ground: WCAG's least contrast for body text.
constexpr double kLeastContrast = 4.5;
const QColor kDialogGround(0x31, 0x33, 0x4A);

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

// WCAG's relative luminance of a colour and the contrast of two colours.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb))
           + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb commonest(const QHash<QRgb, int>& counts)
{
    QRgb found = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            found = it.key();
        }
    }
    return found;
}

QRgb commonestColour(const QImage& picture, const QRect& box)
{
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    }
    return commonest(counts);
}

// A window's ground: the commonest colour of its margin, 4 pixels wide.
QRgb groundColour(const QImage& picture)
{
    QHash<QRgb, int> counts;
    const QRect inside = picture.rect().adjusted(4, 4, -4, -4);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (!inside.contains(x, y))
                ++counts[picture.pixel(x, y) | 0xFF000000u];
        }
    }
    return commonest(counts);
}

// How far a text's glyphs stand out: its box's commonest colour is its ground,
// its glyphs the pixels farthest from that ground.
double textContrast(const QImage& picture, QRect box)
{
    box &= picture.rect();
    if (box.width() < 2 || box.height() < 2)
        return -1.0;
    const QRgb ground = commonestColour(picture, box);
    double best = 1.0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            best = std::max(best, contrast(ground, picture.pixel(x, y) | 0xFF000000u));
    }
    return best;
}

QString withoutMnemonics(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QStringLiteral("\x01"), QStringLiteral("&")).simplified();
}

// What a user reads in a dialog, and how well: prints "SHOWN state text" for
// each text on its visible widgets (labels, buttons, titles, choices, tips),
// "GROUND state colour" for the dialog's commonest colour and "CONTRAST state
// where ratio text" for each text drawn on it.
class DialogInspector
{
public:
    explicit DialogInspector(QTextStream& out) : m_out(out) {}

    void inspect(const QString& state, QWidget* window)
    {
        const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        m_out << "GROUND\t" << state << '\t' << QColor(groundColour(picture)).name() << '\n';
        shown(state, window->windowTitle());
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        for (QWidget* widget : qAsConst(widgets)) {
            if (!widget->isVisible() || widget->window() != window)
                continue;
            shown(state, widget->toolTip());
            inspectWidget(state, window, picture, widget);
        }
        m_out.flush();
    }

private:
    void shown(const QString& state, const QString& text)
    {
        const QString plain = withoutMnemonics(text);
        if (!plain.isEmpty())
            m_out << "SHOWN\t" << state << '\t' << plain << '\n';
    }

    void measure(const QString& state, const QImage& picture, QWidget* window, QWidget* widget,
                 QRect box, const QString& text)
    {
        if (withoutMnemonics(text).isEmpty() || !widget->isEnabled())
            return;
        box.translate(widget->mapTo(window, QPoint(0, 0)));
        const double ratio = textContrast(picture, box);
        if (ratio < 0)
            return;
        m_out << "CONTRAST\t" << state << '\t' << widget->metaObject()->className() << '/'
              << widget->objectName() << '\t' << QString::number(ratio, 'f', 2) << '\t'
              << withoutMnemonics(text) << '\n';
    }

    void inspectWidget(const QString& state, QWidget* window, const QImage& picture,
                       QWidget* widget)
    {
        const QRect inner = widget->rect().adjusted(3, 3, -3, -3);
        if (auto label = qobject_cast<QLabel*>(widget)) {
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                return;
            shown(state, label->text());
            measure(state, picture, window, widget, label->contentsRect(), label->text());
        } else if (auto check = qobject_cast<QCheckBox*>(widget)) {
            shown(state, check->text());
            QStyleOptionButton option;
            option.initFrom(check);
            measure(state, picture, window, widget,
                    check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check),
                    check->text());
        } else if (auto radio = qobject_cast<QRadioButton*>(widget)) {
            shown(state, radio->text());
            QStyleOptionButton option;
            option.initFrom(radio);
            measure(state, picture, window, widget,
                    radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio),
                    radio->text());
        } else if (auto tool = qobject_cast<QToolButton*>(widget)) {
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
                return;
            shown(state, tool->text());
            measure(state, picture, window, widget, inner, tool->text());
        } else if (auto button = qobject_cast<QAbstractButton*>(widget)) {
            shown(state, button->text());
            measure(state, picture, window, widget, inner, button->text());
        } else if (auto group = qobject_cast<QGroupBox*>(widget)) {
            shown(state, group->title());
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.textAlignment = group->alignment();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            if (group->isCheckable())
                option.subControls |= QStyle::SC_GroupBoxCheckBox;
            const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            measure(state, picture, window, widget, title, group->title());
        } else if (auto combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                shown(state, combo->itemText(i));
            if (!combo->isEditable()) {
                measure(state, picture, window, widget,
                        QRect(inner.topLeft(), QSize(inner.width() * 7 / 10, inner.height())),
                        combo->currentText());
            }
        } else if (auto edit = qobject_cast<QLineEdit*>(widget)) {
            shown(state, edit->placeholderText());
            // Where the text is: selected, it stands on the selection's colour.
            const int textWidth = edit->fontMetrics().horizontalAdvance(edit->text()) + 4;
            measure(state, picture, window, widget,
                    QRect(inner.topLeft(), QSize(std::min(inner.width(), textWidth),
                                                 inner.height())),
                    edit->text());
        } else if (auto tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                shown(state, tabs->tabText(i));
                measure(state, picture, window, widget, tabs->tabRect(i).adjusted(3, 3, -3, -3),
                        tabs->tabText(i));
            }
        } else if (auto header = qobject_cast<QHeaderView*>(widget)) {
            if (!header->model() || header->orientation() != Qt::Horizontal)
                return;
            for (int i = 0; i < header->count(); ++i) {
                if (header->isSectionHidden(i))
                    continue;
                const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
                shown(state, text);
                const QRect section(header->sectionViewportPosition(i), 0, header->sectionSize(i),
                                    header->height());
                measure(state, picture, window, widget, section.adjusted(2, 2, -2, -2), text);
            }
        }
    }

    QTextStream& m_out;
};

// Inspects each dialog once it is up, names the state it belongs to, and
// answers it as the step asks (a message box by its first button, any other
// dialog by cancelling it, unless the step says otherwise); the dialogs run
// their own event loops.
class DialogAnswerer : public QObject
{
public:
    using Answer = std::function<void(QDialog*)>;

    DialogAnswerer(TextWalker& walker, DialogInspector& inspector)
        : m_walker(walker), m_inspector(inspector)
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::poll);
        m_timer.start(10);
    }

    void expect(const QString& state, Answer answer = Answer())
    {
        m_steps.append({state, std::move(answer)});
    }
    bool allAnswered() const { return m_steps.isEmpty(); }

    int answered = 0;

private:
    struct Step
    {
        QString state;
        Answer answer;
    };

    void poll()
    {
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            auto dialog = qobject_cast<QDialog*>(window);
            if (!dialog || !dialog->isVisible() || qobject_cast<QProgressDialog*>(dialog))
                continue;
            auto box = qobject_cast<QMessageBox*>(dialog);
            if (box && box->buttons().isEmpty())
                continue;
            const Step step = m_steps.isEmpty() ? Step{QStringLiteral("unexpected dialog"), {}}
                                                : m_steps.takeFirst();
            m_walker.walk(step.state);
            m_inspector.inspect(step.state, dialog);
            ++answered;
            if (step.answer)
                step.answer(dialog);
            else if (box)
                box->buttons().first()->click();
            else
                dialog->reject();
            return;
        }
    }

    TextWalker& m_walker;
    DialogInspector& m_inspector;
    QList<Step> m_steps;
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
        const QByteArray bytes = smallRecording(QFileInfo(path).baseName(), 50);
        if (bytes.isEmpty() || !writeFileBytes(path, bytes))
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

    // Set up as the viewer's start sets itself up.
    currentLanguage = language == QLatin1String("en") ? kLanguageEnglish : kLanguageRussian;
    installTranslations(currentLanguage);
    if (appTranslator->isEmpty())
        return 3;
    QApplication::setPalette(viewerPalette());
    app.setStyleSheet(loadStyleSheet());
    media::registerRenderers();

    QTextStream out(stdout);
    TextWalker walker(out);
    DialogInspector inspector(out);
    DialogAnswerer dialogs(walker, inspector);
    dialogs.expect(QStringLiteral("loading error box"));

    // The loading dialog, walked once while it is up.
    bool loadingWalked = false;
    QTimer loadingWatch;
    QObject::connect(&loadingWatch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!loadingWalked && qobject_cast<QProgressDialog*>(window) && window->isVisible()) {
                loadingWalked = true;
                walker.walk(QStringLiteral("loading"));
                inspector.inspect(QStringLiteral("loading"), window);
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

    if (!waitFor([&] { return dialogs.answered == 1 && !KZVideoFileListLoader::isLoading(); }))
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

    // The dialogs of the flows, each cancelled: the folder and file dialogs.
    dialogs.expect(QStringLiteral("folder dialog"));
    controls->onOpenFolder();
    dialogs.expect(QStringLiteral("file dialog"));
    controls->onOpenFile();
    if (!dialogs.allAnswered())
        return 13;
    // Saving a capture over a file that is there: the question, "No", the save
    // dialog again, cancelled.
    const QString capture = scratch + QStringLiteral("/capture.jpg");
    const QString taken = scratch + QStringLiteral("/taken.jpg");
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(Qt::darkGreen);
    if (!frame.save(capture) || !frame.save(taken))
        return 2;
    QList<QString> captures{capture};
    dialogs.expect(QStringLiteral("save dialog"), [taken](QDialog* dialog) {
        if (auto name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(taken);
        dialog->accept();
    });
    dialogs.expect(QStringLiteral("overwrite box"), [](QDialog* dialog) {
        if (QAbstractButton* no = static_cast<QMessageBox*>(dialog)->button(QMessageBox::No))
            no->click();
    });
    dialogs.expect(QStringLiteral("save dialog again"));
    controls->saveCaptureAsJpeg(&captures);
    if (!dialogs.allAnswered() || QFile::exists(capture))
        return 14;
    if (!frame.save(capture))
        return 2;
    // The print dialog, then with its options shown.
    dialogs.expect(QStringLiteral("print dialog"), [&](QDialog* dialog) {
        const QString more = QCoreApplication::translate("QPrintDialog", "&Options >>");
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == more && button->isVisible()) {
                button->click();
                QCoreApplication::processEvents();
                walker.walk(QStringLiteral("print dialog options"));
                inspector.inspect(QStringLiteral("print dialog options"), dialog);
                break;
            }
        }
        dialog->reject();
    });
    controls->printCaptures(&captures);
    dialogs.expect(QStringLiteral("no play file box"));
    controls->showNoPlayFileMessage();
    if (!dialogs.allAnswered())
        return 15;
    // The window buttons' notices: the information box and the restart question
    // of a change of language, answered by its Cancel.
    const QList<KZToolButton*> buttons = window->findChildren<KZToolButton*>();
    for (KZToolButton* button : buttons) {
        if (button->toolTip() == QObject::tr("KZSTRING_ABOUT")) {
            dialogs.expect(QStringLiteral("information box"));
            button->click();
        }
    }
    const QString otherLanguage = QObject::tr(currentLanguage == kLanguageEnglish
                                                  ? "KZ_STRING_RUSSIAN"
                                                  : "KZ_STRING_ENGLISH");
    const QList<QAction*> actions = windowWidget->findChildren<QAction*>();
    for (QAction* action : actions) {
        if (action->text() == otherLanguage) {
            dialogs.expect(QStringLiteral("language box"), [](QDialog* dialog) {
                if (QAbstractButton* cancel =
                        static_cast<QMessageBox*>(dialog)->button(QMessageBox::Cancel))
                    cancel->click();
            });
            action->trigger();
        }
    }
    if (!dialogs.allAnswered() || dialogs.answered != 10)
        return 16;

    // The second recording is gone from the card: a double click on it tells so.
    auto table = window->findChild<KZTableWidget*>();
    if (!table || table->rowCount() != 2 || !QFile::remove(recordings.at(1)))
        return 9;
    dialogs.expect(QStringLiteral("fail to open box"));
    const QRect cell = table->visualItemRect(table->item(1, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    if (table->currentRow() != 1)
        return 10;
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    if (!waitFor([&] { return dialogs.allAnswered(); }))
        return 11;

    // The notices of a second start, shown by this process as a second start would.
    dialogs.expect(QStringLiteral("already running box"));
    handleOtherInstance(false);
    dialogs.expect(QStringLiteral("uninstall box"));
    handleOtherInstance(true);
    if (!dialogs.allAnswered())
        return 12;
    out << "DONE\n";
    out.flush();
    return 0;
}

// A text in English where the viewer speaks Russian: a word of Latin letters
// other than the fixed texts (the save dialog's filter, the window title), file
// patterns, paths and words in capitals (Qt's Russian "OK" is "OK", and "PDF"
// stays "PDF").
bool isEnglish(QString text)
{
    static const QRegularExpression patterns(QStringLiteral("\\([^)]*\\*[^)]*\\)"));
    static const QRegularExpression paths(QStringLiteral("\\S*/\\S*"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]*[a-z][A-Za-z]*"));
    static const QStringList fixed = {QStringLiteral("JPEG file"), QLatin1String(kMainWindowTitle)};
    text.remove(patterns);
    text.remove(paths);
    for (const QString& fixedText : fixed)
        text.remove(fixedText);
    return word.match(text).hasMatch();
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
    // Qt's own file dialogs, which the walk drives.
    env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    walk.setProcessEnvironment(env);
    walk.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--walk"), language, scratch.path()});
    QVERIFY(walk.waitForFinished(240000));
    const QString output = QString::fromUtf8(walk.readAllStandardOutput());
    const QString errors = QString::fromUtf8(walk.readAllStandardError());
    QVERIFY2(walk.exitStatus() == QProcess::NormalExit && walk.exitCode() == 0,
             qPrintable(QStringLiteral("walk ended with %1\n").arg(walk.exitCode()) + output
                        + errors.right(2000)));

    QTranslator translator;
    QVERIFY(translator.load(file, QStringLiteral(":/language")));
    // The information box names the camera models as they are called.
    const QString modelLabel = translator.translate("QObject", "KZSTRING_MODEL").simplified();
    QVERIFY(!modelLabel.isEmpty());

    QStringList keys;
    QStringList english;
    QStringList faint;
    QMap<QString, int> texts;
    QMap<QString, int> measured;
    QMap<QString, QString> grounds;
    QMap<QString, QString> tips;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.first() == QLatin1String("KEY"))
            keys << fields.mid(1).join(QLatin1Char(' '));
        else if (fields.first() == QLatin1String("STATE") && fields.size() == 3)
            texts[fields.at(1)] += fields.at(2).toInt();
        else if (fields.first() == QLatin1String("TIP") && fields.size() == 3)
            tips[fields.at(1)] = fields.at(2);
        else if (fields.first() == QLatin1String("GROUND") && fields.size() == 3)
            grounds[fields.at(1)] = fields.at(2);
        else if (fields.first() == QLatin1String("SHOWN") && fields.size() == 3
                 && language == QLatin1String("ru")
                 && isEnglish(fields.at(2).section(modelLabel, 0, 0)))
            english << fields.mid(1).join(QLatin1Char(' '));
        else if (fields.first() == QLatin1String("CONTRAST") && fields.size() == 5) {
            ++measured[fields.at(1)];
            if (fields.at(3).toDouble() < kLeastContrast)
                faint << fields.mid(1).join(QLatin1Char(' '));
        }
    }
    QVERIFY2(keys.isEmpty(), qPrintable(keys.join(QLatin1Char('\n'))));
    // The walk saw every state, each with its texts.
    for (const QString& state : kStates)
        QVERIFY2(texts.value(state) > 10, qPrintable(state));
    QVERIFY2(!texts.contains(QStringLiteral("unexpected dialog")), qPrintable(output));
    // Qt's own texts in the dialogs are in the viewer's language.
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
    // Each dialog is dark like the window, and its texts can be read.
    for (const QString& state : kDialogStates) {
        QVERIFY2(measured.value(state) >= 2, qPrintable(state));
        QVERIFY2(grounds.value(state) == kDialogGround.name(),
                 qPrintable(state + QLatin1Char(' ') + grounds.value(state)));
    }
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QLatin1Char('\n'))));

    // And in the language asked for: the play button tells what a click does.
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
