#pragma once

#include "Mp4Box.h"

#include <QStringList>

// The camera's QuickTime text track: one sample per RMC sentence, each the
// sentence's 2-byte big-endian length and its text, one sample per chunk.
class Mp4TextTrack
{
public:
    struct Settings
    {
        QStringList sentences;
        QByteArray format = "text";
        quint32 sampleSize = 0; // 0: size table, else common size
        bool stsdNotFirst = false;
        bool mov = false;
        quint32 trackId = 2;
        quint32 movieTimeScale = 1000;
    };

    // dataOffset is the file offset the sample data will be written at.
    Mp4TextTrack(const Settings& settings, qint64 dataOffset);

    // The samples back to back, as they go into an mdat payload.
    QByteArray sampleData() const { return m_data; }
    Mp4Box trak() const;

private:
    Settings m_settings;
    QByteArray m_data;
    QList<quint32> m_sizes;
    QList<quint32> m_offsets;
};
