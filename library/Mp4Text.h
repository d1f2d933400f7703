#pragma once

#include <QList>
#include <QtGlobal>

#include <cstdio>

// Four bytes in memory as a big-endian 32-bit value.
quint32 readBe32(const void* bytes);
// The next four bytes of the file as a big-endian value, read with one block read
// into a zeroed area, so a read at the end of the file gives 0.
quint32 readBe32FromFile(FILE* file);

// Appends one buffer per sample of the file's QuickTime text track (stsd format
// "text"): the sample's bytes after its 2-byte length, NUL-terminated, allocated
// with malloc; the caller frees each with free(). Returns false when the file has
// no text track, true otherwise, also when no sample can be read. Tables whose
// sizes or counts do not fit in the file give no samples.
bool readTextTrackSamples(FILE* file, QList<char*>& samples);

// The payload of the camera's udat box, the top-level one preferred over the one
// inside moov. On success *buffer holds the size - 8 payload bytes followed by a
// NUL (malloc'ed, freed by the caller with free()) and *size the box size with
// its header; of a box larger than GpsTrack::maxTrackText plus its header only
// that much payload is read, and *size says so. Returns false, with no buffer, when there is no usable udat box.
bool readUdatBox(FILE* file, char** buffer, int* size);
