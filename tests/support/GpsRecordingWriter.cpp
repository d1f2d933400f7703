#include "GpsRecordingWriter.h"

#include "library/AviSidecar.h"

#include "AviWriter.h"
#include "DatSidecarWriter.h"

#include <QDir>
#include <QFileInfo>

GpsRecordingWriter::GpsRecordingWriter()
{
    H264Frames::Options options;
    options.width = 64;
    options.height = 36;
    options.fps = 2;
    options.count = 2;
    options.keyInterval = 2;
    m_frames = H264Frames::encode(options, &m_encodeError);
}

bool GpsRecordingWriter::write(const QString& path, const QStringList& sentences, Place place,
                               QString* error) const
{
    if (m_frames.size() != 2) {
        if (error)
            *error = m_encodeError;
        return false;
    }
    AviOptions o;
    o.width = 64;
    o.height = 36;
    o.fps = 2;
    o.frameCount = 2;
    o.frames = m_frames;
    o.sampleRate = 8000;
    o.sentences = place == Strd ? sentences : QStringList();
    QDir().mkpath(QFileInfo(path).path());
    if (!AviWriter::write(path, o, nullptr, error))
        return false;
    if (place == Strd)
        return true;
    DatSidecarWriter::Options d;
    d.sentences = sentences;
    return DatSidecarWriter::write(AviSidecar::pathFor(path), d, error);
}
