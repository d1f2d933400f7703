#pragma once

#include <QByteArray>
#include <QStringList>

class MainWindow;
class QTranslator;

// Process-wide values chosen at start-up, and the main window. GUI thread only.
// They sit below every layer that reads them (the player, the list model, the
// widgets and start-up), so none of those needs to reach up for them.

// The one main window, stored by its constructor and never deleted.
extern MainWindow* mainWindow;

// Set when a display adapter is one of the old chips that need the plain widget
// renderer; never cleared.
extern bool compatibleGraphicsMode;
// Effective interface language: 1 Russian, 2 English.
extern int currentLanguage;
// Stored language option: 1 Russian, 2 English, 99 follow the system.
extern int languageOption;
// The one translator, installed by main() and never removed.
extern QTranslator* appTranslator;
// The main window's saveGeometry() taken before it is maximised or goes full
// screen from the normal state; empty until then.
extern QByteArray savedWindowGeometry;

// Adapter name parts of the chips that get software OpenGL and the widget renderer.
extern const QStringList graphicsChipNames;

constexpr int kLanguageRussian = 1;
constexpr int kLanguageEnglish = 2;
constexpr int kLanguageAutomatic = 99;
