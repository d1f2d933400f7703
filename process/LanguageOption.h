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
