#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for tests that build or inspect recordings.

// The file's bytes; empty when it cannot be read.
QByteArray readFileBytes(const QString& path);
// Writes the bytes (creating the folder); true when every byte was written.
bool writeFileBytes(const QString& path, const QByteArray& bytes);
