#pragma once

#include <QString>

// Where the file dialogs start. Only a folder that exists is given: Qt's
// dialogs take a missing one's name for a proposed file name ("Documents"),
// and the folder dialog then starts with its Choose button greyed. GUI thread
// only (the open dialogs' folder is a setting).
class DialogStartFolder
{
public:
    // The documents folder while it exists, else the home folder: the save dialog's.
    static QString documentsOrHome();
    // The folder chosen last in the open-folder dialog while it exists, else
    // documentsOrHome(): the open-file and open-folder dialogs'.
    static QString forOpening();
    // Remembers the folder the user chose in the open-folder dialog.
    static void rememberChosen(const QString& folder);
};
