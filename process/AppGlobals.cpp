/*
 * Defines the process-wide values with their start-up defaults: no main window yet, Russian
 * interface, language option following the system, no translator and empty saved geometry.
 */
#include "process/AppGlobals.h"

MainWindow* mainWindow = nullptr;
bool compatibleGraphicsMode = false;
int currentLanguage = kLanguageRussian;
int languageOption = kLanguageAutomatic;
QTranslator* appTranslator = nullptr;
QByteArray savedWindowGeometry;

const QStringList graphicsChipNames = {"G41", "GM45", "G45", "GS45", "GL40"};
