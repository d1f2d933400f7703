// Guards the compiled-in resources: every icon the interface names exists at the
// size it is shown, the stylesheet parses and styles the named widgets, and the
// translations turn keys into texts (and leave unknown keys alone).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// One row of the icon table: a resource path and the exact pixel size it must load at. The path
// literal also serves as the data-row name, so a failing row names its icon.
struct IconEntry
{
    const char* path;
    int width;
    int height;
};

// Every ":/icons/" path the interface loads, with the size it is drawn for.
const IconEntry iconTable[] = {
    {":/icons/icon_play.png", 36, 36},
    {":/icons/icon_pause.png", 36, 36},
    {":/icons/icon_stop.png", 36, 36},
    {":/icons/icon_skip_previous.png", 36, 36},
    {":/icons/icon_skip_next.png", 36, 36},
    {":/icons/icon_fast_forward.png", 36, 36},
    {":/icons/icon_capture.png", 24, 24},
    {":/icons/icon_contrast.png", 24, 24},
    {":/icons/icon_volume_on.png", 22, 22},
    {":/icons/icon_volume_off.png", 22, 22},
    {":/icons/icon_speed.png", 26, 26},
    {":/icons/icon_folder_open_small.png", 16, 16},
    {":/icons/icon_trash.png", 16, 16},
    {":/icons/icon_language.png", 16, 16},
    {":/icons/icon_info.png", 16, 16},
    {":/icons/icon_minimize.png", 16, 16},
    {":/icons/icon_maximize.png", 16, 16},
    {":/icons/icon_normal.png", 16, 16},
    {":/icons/icon_close.png", 16, 16},
    {":/icons/icon_zoom_in.png", 24, 24},
    {":/icons/icon_zoom_out.png", 24, 24},
    {":/icons/icon_zoom_fit.png", 24, 24},
    {":/icons/switch_on.png", 20, 20},
    {":/icons/switch_off.png", 20, 20},
    {":/icons/icon_arrow_up.png", 11, 11},
    {":/icons/icon_arrow_down.png", 11, 11},
    {":/icons/icon_checked_on.png", 15, 15},
    {":/icons/icon_checked_off.png", 15, 15},
    {":/icons/icon_checked_partial.png", 15, 15},
    {":/icons/icon_checked_disabled.png", 15, 15},
    {":/icons/icon_checked_disabled_on.png", 15, 15},
    {":/icons/icon_checked_disabled_partial.png", 15, 15},
    {":/icons/cursor_magnify.png", 32, 32},
    {":/icons/icon_map_position.png", 32, 32},
    {":/icons/title_list.png", 150, 26},
    {":/icons/title_list_en.png", 150, 26},
    {":/icons/title_list_ru.png", 150, 26},
    {":/icons/title_map.png", 150, 26},
    {":/icons/title_map_en.png", 150, 26},
    {":/icons/title_map_ru.png", 150, 26},
    {":/icons/title_vaskolite.png", 160, 26},
    {":/icons/map_off_en.png", 312, 326},
};

// Reads the stylesheet from the compiled resources and returns an empty string if it cannot be
// opened, which the parse test rejects with isEmpty. Bytes are decoded as Latin-1, so any
// non-ASCII byte becomes a single Latin-1 character rather than being read as UTF-8.
QString styleSheetText()
{
    QFile file(QStringLiteral(":/ui/stylesheet.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

// Filled by collectParseWarnings while it is installed and cleared before each use. It has to be a
// global because a Qt message handler is a plain function with no context argument.
QStringList parseWarnings;

// Keeps only messages that contain "parse", in any case. Every other message is dropped while this
// handler is installed, because it is not passed on to the previous handler.
void collectParseWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("parse"), Qt::CaseInsensitive))
        parseWarnings << message;
}

// The keys of a translation source, in file order.
QStringList sourceKeys(const QString& tsPath)
{
    QFile file(tsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("source"))
            keys << xml.readElementText();
    }
    // Any XML error throws away every key gathered so far. A malformed file therefore yields an
    // empty list, which then fails the keys.size() > 50 check.
    return xml.hasError() ? QStringList() : keys;
}

bool hasCyrillic(const QString& text)
{
    // Returns on the first character in the 0x0400–0x04FF block, so a single such letter is enough
    // for a text to count.
    for (const QChar c : text) {
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    }
    return false;
}

} // namespace

// Each private slot is a Qt Test function. A slot ending in _data fills the table rows that Qt
// Test feeds, one at a time, to the slot of the same name without the suffix.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void iconLoadsAtItsSize_data();
    void iconLoadsAtItsSize();
    void iconFolderHoldsOnlyListedImages();
    void styleSheetParsesAndNamesExistingImages();
    void styleSheetStylesNamedWidgets_data();
    void styleSheetStylesNamedWidgets();
    void translatorGivesTexts_data();
    void translatorGivesTexts();
    void everySourceKeyIsTranslated_data();
    void everySourceKeyIsTranslated();
};

void TestResources::iconLoadsAtItsSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    for (const IconEntry& icon : iconTable) {
        QTest::newRow(icon.path) << QString::fromLatin1(icon.path) << QSize(icon.width, icon.height);
    }
}

void TestResources::iconLoadsAtItsSize()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // Loading a ":/" path reads from the compiled resources. The pixmap is null if the file is
    // absent or cannot be decoded.
    const QPixmap pixmap(path);
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QCOMPARE(pixmap.size(), size);
    // Requires transparency, so an image saved without an alpha channel fails even when its size
    // is right.
    QVERIFY(pixmap.hasAlphaChannel());
}

// An image added to the resources without an entry above (or a listed image left
// out of the .qrc) would escape the size check.
void TestResources::iconFolderHoldsOnlyListedImages()
{
    QSet<QString> listed;
    for (const IconEntry& icon : iconTable)
        listed << QString::fromLatin1(icon.path).mid(int(strlen(":/icons/")));
    const QStringList present = QDir(QStringLiteral(":/icons")).entryList(QDir::Files);
    // Comparing sets ignores order. A listed image absent from the resources and an unlisted file
    // present in them both make the sets differ.
    QCOMPARE(QSet<QString>(present.cbegin(), present.cend()), listed);
}

void TestResources::styleSheetParsesAndNamesExistingImages()
{
    const QString sheet = styleSheetText();
    QVERIFY(!sheet.isEmpty());

    parseWarnings.clear();
    // The handler stays installed through polishing as well as setStyleSheet. It is restored
    // before QVERIFY2 because a failed check returns at once and would otherwise leave the handler
    // in place for later tests.
    const QtMessageHandler previous = qInstallMessageHandler(collectParseWarnings);
    qApp->setStyleSheet(sheet);
    QLabel probe;
    probe.ensurePolished();
    qInstallMessageHandler(previous);
    // Clears the application stylesheet so later tests start unstyled.
    qApp->setStyleSheet(QString());
    QVERIFY2(parseWarnings.isEmpty(), qPrintable(parseWarnings.join(QLatin1Char('\n'))));

    // The capture takes everything between "url(" and the first ")". For example, "url(
    // :/icons/x.png )" yields ":/icons/x.png" after trimming. Quotes are kept, so a quoted path
    // would fail to load.
    const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    int images = 0;
    // images is incremented in the loop step, so it counts every match that passed its load check.
    // A failed QVERIFY2 returns before the count is compared.
    for (auto it = url.globalMatch(sheet); it.hasNext(); ++images) {
        const QString path = it.next().captured(1).trimmed();
        QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
    }
    QCOMPARE(images, 8); // six check-box states and two scroll-bar arrows
}

void TestResources::styleSheetStylesNamedWidgets_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("role");
    // QColor comparison is exact, alpha included, so a colour that is close but not equal fails.
    QTest::addColumn<QColor>("colour");
    QTest::newRow("elapsed time in accent") << "timeLabel" << true
        << int(QPalette::WindowText) << QColor(0xFF, 0x99, 0x33);
    QTest::newRow("total time in white") << "timeLabelTotal" << true
        << int(QPalette::WindowText) << QColor(0xFF, 0xFF, 0xFF);
    QTest::newRow("speed badge surface") << "speedX" << true
        << int(QPalette::Window) << QColor(0x4C, 0x4F, 0x70);
    QTest::newRow("speed without GPS dimmed") << "kmhLabel" << false
        << int(QPalette::WindowText) << QColor(0x40, 0x40, 0x40);
    QTest::newRow("speed figures in white") << "speedLabel" << true
        << int(QPalette::WindowText) << QColor(0xFF, 0xFF, 0xFF);
}

void TestResources::styleSheetStylesNamedWidgets()
{
    QFETCH(QString, objectName);
    QFETCH(bool, enabled);
    QFETCH(int, role);
    QFETCH(QColor, colour);

    // The sheet is applied before the label exists. ensurePolished then forces the label to take
    // its palette from the sheet, using its object name and enabled state.
    qApp->setStyleSheet(styleSheetText());
    QLabel label(QStringLiteral("00:00"));
    label.setObjectName(objectName);
    label.setEnabled(enabled);
    label.ensurePolished();
    // The colour group follows the enabled column. For example, the kmhLabel row is disabled, so
    // its colour is read from the Disabled group.
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const QColor actual = label.palette().color(group, QPalette::ColorRole(role));
    // The sheet is cleared before QCOMPARE, since a failing comparison returns early and would
    // leave the sheet applied.
    qApp->setStyleSheet(QString());
    QCOMPARE(actual, colour);
}

void TestResources::translatorGivesTexts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("en already running") << "lang_en.qm" << "KZSTRING_ALREADY_RUNNING"
                                        << "Already running";
    QTest::newRow("en uninstall") << "lang_en.qm" << "KZSTRING_CLOSE_UNINSTALL"
                                  << "Exit the executed program for Uninstallation";
    QTest::newRow("en ok") << "lang_en.qm" << "KZSTRING_OK" << "OK";
    QTest::newRow("en restart") << "lang_en.qm" << "KZSTRING_LANGUAGE_REQUIRE_RESTART"
                                << "Changing the language will require restarting application.";
    // The leading newline is part of the expected text, not formatting.
    QTest::newRow("en model label starts a line") << "lang_en.qm" << "KZSTRING_MODEL" << "\nModel:";
    QTest::newRow("en parking event tab") << "lang_en.qm" << "KZSTRING_TYPE_PARKING_EVENT"
                                          << "Parking.E";
    QTest::newRow("en video filter") << "lang_en.qm" << "KZSTRING_VIDEO_FILE" << "Video File";
    QTest::newRow("en russian name") << "lang_en.qm" << "KZ_STRING_RUSSIAN"
                                     << QString::fromUtf8("русский");
    QTest::newRow("en auto") << "lang_en.qm" << "KZ_STRING_AUTO_LANGUAGE" << "Auto";
    QTest::newRow("ru already running") << "lang_ru.qm" << "KZSTRING_ALREADY_RUNNING"
                                        << QString::fromUtf8("Программа уже запущена");
    QTest::newRow("ru ok") << "lang_ru.qm" << "KZSTRING_OK" << QString::fromUtf8("ОК");
    QTest::newRow("ru model label starts a line") << "lang_ru.qm" << "KZSTRING_MODEL"
                                                  << QString::fromUtf8("\nМодель:");
    QTest::newRow("ru km/h") << "lang_ru.qm" << "KZSTRING_KMH" << QString::fromUtf8("км/ч");
    // tr returns the source text unchanged when no installed translator has the key, so an unknown
    // key must come back as itself.
    QTest::newRow("en unknown key stays") << "lang_en.qm" << "KZSTRING_NOT_A_KEY"
                                          << "KZSTRING_NOT_A_KEY";
    QTest::newRow("ru unknown key stays") << "lang_ru.qm" << "KZSTRING_NOT_A_KEY"
                                          << "KZSTRING_NOT_A_KEY";
}

void TestResources::translatorGivesTexts()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QTranslator translator;
    // The file name is resolved inside the ":/language" resource directory.
    QVERIFY(translator.load(file, QStringLiteral(":/language")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // QObject::tr looks the key up in the "QObject" context, the same context that
    // everySourceKeyIsTranslated passes to translate.
    const QString shown = QObject::tr(key.toUtf8().constData());
    // The translator is removed before QCOMPARE so that a failing row does not leave it installed
    // for the next row.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(shown, text);
}

void TestResources::everySourceKeyIsTranslated_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Russian") << "ru";
}

// A message that lrelease drops (empty or unfinished) would show its key in the
// interface; both files must hold the same keys, and no English text may be left
// in the Russian file (nor Russian in the English one).
void TestResources::everySourceKeyIsTranslated()
{
    QFETCH(QString, language);
    // String-literal concatenation needs KZ_SOURCE_DIR to expand to a literal. The .ts sources are
    // read from the source tree, while the .qm files come from the resources.
    const QString dir = QStringLiteral(KZ_SOURCE_DIR "/resources/language/");
    const QStringList keys = sourceKeys(dir + QStringLiteral("lang_%1.ts").arg(language));
    // The lower bound also catches an empty list, which sourceKeys returns for an unreadable or
    // malformed file.
    QVERIFY(keys.size() > 50);
    // For "en" this compares the file with itself. For "ru" it requires the same keys in the same
    // order.
    QCOMPARE(keys, sourceKeys(dir + QStringLiteral("lang_en.ts")));

    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("lang_%1.qm").arg(language),
                            QStringLiteral(":/language")));
    int cyrillic = 0;
    for (const QString& key : keys) {
        const QByteArray source = key.toUtf8();
        // Unlike tr, translate returns an empty string for a missing message, which the check
        // below rejects.
        const QString text = translator.translate("QObject", source.constData());
        QVERIFY2(!text.isEmpty() && text != key, source.constData());
        // With 60 keys, for example, Russian must give 59 texts with Cyrillic letters and English
        // exactly 1.
        if (hasCyrillic(text))
            ++cyrillic;
    }
    // Each file writes the other language's name in that language's letters.
    QCOMPARE(cyrillic, language == QLatin1String("ru") ? keys.size() - 1 : 1);
}

// qApp->setStyleSheet and QLabel need a widget application object, which this macro must create
// before the slots run.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
