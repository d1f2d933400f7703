#pragma once

#include "library/RecordingType.h"

#include <QList>
#include <QString>
#include <QUrl>

// Which folders hold recordings, and the recordings they hold. Callers opening a
// folder use: hasRecognisedSubfolder(folder) ? scanRecognisedSubfolders(folder)
// : scanRecordingFolder(folder, urls, false).

// Type named by a folder name: the first of "P_EVENT", "P_NORMAL", "DCIM",
// "VIDEO", "NORMAL", "EVENT", "PARKING" contained in it (any letter case).
RecordingType folderTypeOfName(const QString& name);
// Type of a folder by its own name, the path's last component.
RecordingType folderTypeOfPath(const QString& path);
// Type of a folder by any component of its path (so everything below a folder
// named "Videos" is recognised).
RecordingType folderTypeOfAnyPart(const QString& path);

// True when some visible sub-folder's own name is recognised; false when the
// folder cannot be listed.
bool hasRecognisedSubfolder(const QString& folder);
// Scans each visible sub-folder whose path is recognised, appending to urls.
void scanRecognisedSubfolders(const QString& folder, QList<QUrl>* urls);
// Appends the recordings of folder (of its "100MEDIA" folder when folder is a
// "DCIM", "EVENT" or "PARKING" folder holding one) that have a start time, in
// name order. With check, an unrecognised folder path is skipped.
void scanRecordingFolder(const QString& folder, QList<QUrl>* urls, bool check);
