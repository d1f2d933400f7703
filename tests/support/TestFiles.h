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

// Fails the running test unless ok, naming what was not written and why; returns
// ok. For fixture writers that hand back a path or bytes, where QVERIFY cannot
// return their value: the test fails even when the caller goes on.
bool failUnlessWritten(bool ok, const QString& what, const QString& why = QString());

// Bytes to write at file offsets.
using FilePatches = QList<QPair<qint64, QByteArray>>;
// Writes a file of size bytes that holds the patches and, everywhere else, a
// hole (no disk space taken); true when every byte was written.
bool writeSparseFile(const QString& path, const FilePatches& patches, qint64 size);
