#pragma once

#include <QList>
#include <QUrl>

class QString;

// Turns what the user opens into a list loading on the pool
// (KZVideoFileListLoader): the camera card found at start-up, the list file
// named on the command line, the list a restart carried over, and files and
// folders dropped on the window or chosen in a dialog. Folders are expanded
// here, on the GUI thread. GUI thread only.
class RecordingOpener
{
public:
    // Every URL is a local folder or a recording file.
    static bool allSupported(const QList<QUrl>& urls);
    // Loads the recognised folders of the camera card and plays the first
    // added recording; false when no card is found.
    static bool openCard();
    // Loads the recordings the list file names, without playing; nothing when
    // the file does not exist. A folder in its place is opened as a folder.
    static void openListFile(const QString& path);
    // Loads the recordings of a folder chosen by the user (its recognised
    // sub-folders when it has any) and plays the first added one.
    static void openFolder(const QString& folder);
    // Nothing at all when any URL is not a local folder or a recording file; a
    // loader starts unless nothing is left.
    static void addUrls(const QList<QUrl>& urls, bool bPlayFirstAdded);
    // Loads the recordings of the list a restart carried over (RestartList),
    // without playing, and removes that list; false when there is none.
    static bool openRestartList();
};
