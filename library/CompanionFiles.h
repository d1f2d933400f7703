#pragma once

#include <QString>
#include <QStringList>

// Appends to *out the copies of the recording at path in the sibling type
// folders (normal: event, then the card's root; event and root: normal;
// parking and parking event: each other), in name order, matched by name key.
// Call it with the path the recording had before its repair: when that file
// has been moved to its "_RCVR" name, the type is read from the moved file.
void findCompanionFiles(const QString& path, QStringList* out);
