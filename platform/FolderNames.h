#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The names in folder that the file-name encoding cannot represent (bytes
// that are not valid UTF-8 under a UTF-8 locale), as their bytes, in the
// order the system lists them. Qt's listings leave such names out without a
// word; callers use this to say what they could not list. Empty when the
// folder cannot be read.
QList<QByteArray> undecodableFileNames(const QString& folder);

// The bytes of a name as printable text: ASCII as it is, every other byte
// (and the backslash) as \xNN.
QString escapedName(const QByteArray& name);
