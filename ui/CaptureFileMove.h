#pragma once

#include <QString>

// Puts a capture file in place of an existing file so that the existing file
// stays whole until the capture stands in its place: a rename over it on the
// same file system; across file systems a copy beside it first, then the
// rename. False, with both files as they were, when that cannot be done.
class CaptureFileMove
{
public:
    static bool replace(const QString& capture, const QString& target);
};
