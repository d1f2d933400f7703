#pragma once

#include <QString>
#include <QStringList>

// Recording type: what a recording is from its name and folders (0, 1 or 3), or
// how a folder is classified (any code).
enum RecordingType : int {
    TYPE_NORMAL = 0,
    TYPE_EVENT = 1,
    TYPE_MANUAL = 2,
    TYPE_PARKING = 3,
    TYPE_PARKING_EVENT = 4,
    // Not a recording (a file) or not recognised (a folder).
    TYPE_NONE = 9999,
};

// The recording suffixes in lower case: {"mp4", "avi", "mov"}.
extern const QStringList videoFileExtensions;

// Translated display text of a type; empty for codes outside 0 to 4.
QString recordingTypeDisplayName(int type);
// The camera's folder name for a type ("DCIM", "EVENT", ...); empty when it has none.
QString recordingTypeFolderName(int type);
