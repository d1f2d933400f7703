#pragma once

#include <QString>

// The interface language: read at start-up, changed by the language menu.

// Reads "language_option" into languageOption and returns the effective
// language (99 becomes the system's), which also goes to currentLanguage.
int loadLanguageOption();
// 1 when the system locale's language is Russian, else 2.
int detectSystemLanguage();
// Writes the option as "language_option"; false when the settings could not
// be written.
bool storeLanguageOption(int option);
// Removes "mph_option" from the settings when present.
void removeMphOption();
// Path of the translation file (in ":/language") for an effective language.
QString translationFileName(int language);
// Base name of Qt's own translation ("qt_ru": dialog buttons, the file and
// print dialogs) for an effective language; empty for English, which is the
// language Qt's texts are written in.
QString qtTranslationFileName(int language);
// Makes and installs appTranslator for the effective language, and beside it
// Qt's own translation from Qt's translation folder. A file that cannot be
// loaded leaves its texts as they are: keys for ours, English for Qt's.
void installTranslations(int language);
