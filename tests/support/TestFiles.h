#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Whole-file reads and writes for tests that build or inspect recordings.

// The file's bytes; empty when it cannot be read.
QByteArray readFileBytes(const QString& path);
// Writes the bytes (creating the folder); true when every byte was written.
bool writeFileBytes(const QString& path, const QByteArray& bytes);

// Bytes to write at file offsets.
using FilePatches = QList<QPair<qint64, QByteArray>>;
// Writes a file of size bytes that holds the patches and, everywhere else, a
// hole (no disk space taken); true when every byte was written.
bool writeSparseFile(const QString& path, const FilePatches& patches, qint64 size);
