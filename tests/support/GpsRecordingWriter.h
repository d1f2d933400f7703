#pragma once

#include "H264Frames.h"

#include <QString>
#include <QStringList>

#include <vector>

// Short AVI recordings that matter for their GPS track alone: two small frames,
// and the sentences either in a .DAT sidecar or in the strd chunk.
class GpsRecordingWriter
{
public:
    enum Place { Sidecar, Strd };

    // Encodes the two frames once for every recording written.
    GpsRecordingWriter();

    // Writes path (creating its folder); false with the reason in *error.
    bool write(const QString& path, const QStringList& sentences, Place place,
               QString* error = nullptr) const;

private:
    std::vector<EncodedFrame> m_frames;
    QString m_encodeError;
};
