#pragma once

#include "library/RecordingType.h"

#include <QDateTime>
#include <QString>

// Recording names: type, name key and start time of a recording file, its
// repaired name, and the duration text.

// The name key of path (its upper-cased base name; for other files than AVI
// only up to the first "_"), and its type into *type: event when the file is
// read-only or missing, else event or parking by its parent or grandparent
// folder name, else normal.
QString parseRecordingName(const QString& path, int* type);
// Start time read from a name key (local time; year 1900 where the name has
// none); invalid when the key holds none.
QDateTime parseRecordingTime(const QString& key);
// Type and start time of an existing file. TYPE_NONE for a missing file, and
// for a name without start time, which also becomes the list's last error.
RecordingType recordingTypeAndTime(const QString& path, QDateTime* time);

// True when path's attributes can be read and it is not a folder.
bool isExistingFile(const QString& path);
// The repaired twin of path: same folder, "_EXIT" in the base name (any letter
// case) replaced by "_RCVR"; only the first and last dot-parts of the name stay.
QString rcvrPathOf(const QString& path);

// "00:ss", "mm:ss" or "hh:mm:ss" from whole seconds; the hours grow past 99.
QString formatDurationMs(quint32 ms);
