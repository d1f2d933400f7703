#pragma once

#include <QString>

// Puts a capture file under the name the user chose, so that the name only
// ever stands for a whole picture and an existing file there stays whole until
// the capture stands in its place: a rename on the same file system; across
// file systems a copy beside the target, synced, renamed over it, and only
// then the capture removed. The folder is synced after the rename. False, with
// both files as they were, no copy left behind and the reason (the system's
// error text; about the capture, after its path) in *error, when that cannot be done.
class CaptureFileMove
{
public:
    static bool replace(const QString& capture, const QString& target, QString* error);
};
