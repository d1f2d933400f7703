#pragma once

#include <QString>

// The .DAT file the camera writes beside an AVI recording: a 26-byte head whose
// first line begins with the camera magic, then the GPS sentences.
class AviSidecar
{
public:
    static const char magic[];

    // The sidecar's path for a recording: same folder and base name (up to the
    // first dot), suffix ".DAT". On a case-sensitive file system an existing
    // ".dat" is found as well. A repaired recording ("_RCVR") whose sidecar still
    // carries the unfinished name ("_EXIT") finds that one, since the repair
    // moves only the recording. Empty when none exists.
    static QString existingPathFor(const QString& recordingFilePath);
    // The path the camera would give it (whether or not it exists).
    static QString pathFor(const QString& recordingFilePath);
    // True when the file's first line (at most 127 bytes) begins with the magic,
    // in any letter case; false too when it cannot be opened.
    static bool hasCameraMagic(const QString& sidecarPath);
};
