#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The recordings a restart for a change of language hands on to the new
// process: the list as it stands (every group, in order, removed rows absent)
// written as a list file, one path a line as the start-up reads list files,
// into the viewer's private folder. The new process, started without
// arguments, reads it and removes it in place of the card search. GUI thread
// only, and never while a loading runs (the list model has no lock).
class RestartList
{
public:
    // Where the list is carried: in the viewer's private folder
    // ($XDG_CONFIG_HOME/JX_DA_Rodavi, mode 0700).
    static QString filePath();
    // Writes the listed recordings, each once; with none listed no list is
    // left. False, with no list left behind, when it cannot be written whole.
    static bool store();
    // The recordings of a carried list, which is removed; false when there is
    // none (or it cannot be read).
    static bool take(QList<QUrl>* urls);
    // Removes a carried list, for a restart that does not happen.
    static void discard();
};
