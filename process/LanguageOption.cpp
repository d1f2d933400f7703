/*
 * Reads and writes the interface-language setting through PlatformSettings and installs the
 * translators that match it. loadLanguageOption fills the shared languageOption and
 * currentLanguage and returns the effective language. installTranslations then takes that language
 * to pick the viewer's file from the resources and Qt's file from Qt's translation folder.
 */
#include "process/LanguageOption.h"

#include "platform/PlatformSettings.h"
#include "process/AppGlobals.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int detectSystemLanguage()
{
    const QString language = QLocale::languageToString(QLocale::system().language());
    // Compares the English name of the locale's language, so every language other than Russian, an
    // unknown one included, falls to English.
    return language.compare(QLatin1String("Russian"), Qt::CaseInsensitive) == 0 ? kLanguageRussian
                                                                                 : kLanguageEnglish;
}

int loadLanguageOption()
{
    const auto settings = PlatformSettings::open();
    // Without the key, languageOption keeps the value it already holds, so the system language is
    // used only when that value is kLanguageAutomatic.
    if (settings->contains(QStringLiteral("language_option")))
        languageOption = settings->value(QStringLiteral("language_option")).toInt();
    currentLanguage = languageOption == kLanguageAutomatic ? detectSystemLanguage() : languageOption;
    return currentLanguage;
}

bool storeLanguageOption(int option)
{
    const auto settings = PlatformSettings::open();
    settings->setValue(QStringLiteral("language_option"), option);
    return PlatformSettings::commit(*settings);
}

void removeMphOption()
{
    const auto settings = PlatformSettings::open();
    if (settings->contains(QStringLiteral("mph_option")))
        settings->remove(QStringLiteral("mph_option"));
}

QString translationFileName(int language)
{
    return language == kLanguageEnglish ? QStringLiteral("lang_en.qm") : QStringLiteral("lang_ru.qm");
}

QString qtTranslationFileName(int language)
{
    return language == kLanguageEnglish ? QString() : QStringLiteral("qt_ru");
}

void installTranslations(int language)
{
    appTranslator = new QTranslator;
    appTranslator->load(translationFileName(language), QStringLiteral(":/language"));
    QCoreApplication::installTranslator(appTranslator);

    const QString qtFile = qtTranslationFileName(language);
    // An empty name means Qt's own texts need no translation, so only appTranslator is installed.
    if (qtFile.isEmpty())
        return;
    // Lives as long as the process, as the viewer's own translator does.
    auto* qtTranslator = new QTranslator(QCoreApplication::instance());
    if (qtTranslator->load(qtFile, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTranslator);
}
