#pragma once

#include "TinyH264.h"

#include <QString>
#include <QStringList>

// Short AVI recordings that matter for their GPS track alone: two small frames,
// and the sentences either in a .DAT sidecar or in the strd chunk.
class GpsRecordingWriter
{
public:
    enum Place { Sidecar, Strd };

    // Encodes the two frames once for every recording written.
    GpsRecordingWriter();

    // Whether the frames were encoded; if not, the reason in *error.
    bool isReady(QString* error = nullptr) const;
    // Writes path (creating its folder); false with the reason in *error.
    bool write(const QString& path, const QStringList& sentences, Place place,
               QString* error = nullptr) const;

private:
    TinyH264 m_clip;
    QString m_encodeError;
};
