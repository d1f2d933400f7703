/*
 * Writes tiny AVI recordings that carry GPS sentences. The constructor encodes a two-frame clip
 * once with TinyH264, and each write reuses its options, putting the sentences either in the strd
 * chunk or in a .DAT sidecar beside the AVI.
 */
#include "GpsRecordingWriter.h"

#include "library/AviSidecar.h"

#include "AviWriter.h"
#include "DatSidecarWriter.h"

#include <QDir>
#include <QFileInfo>

GpsRecordingWriter::GpsRecordingWriter()
{
    TinyH264::Shape shape;
    shape.fps = 2;
    shape.count = 2;
    shape.keyInterval = 2;
    // isReady judges success only by a non-empty frame list, so m_encodeError is read only when
    // that list is empty.
    m_clip.encode(shape, &m_encodeError);
}

bool GpsRecordingWriter::isReady(QString* error) const
{
    if (!m_clip.frames().empty())
        return true;
    if (error)
        *error = m_encodeError;
    return false;
}

bool GpsRecordingWriter::write(const QString& path, const QStringList& sentences, Place place,
                               QString* error) const
{
    if (!isReady(error))
        return false;
    AviOptions o = m_clip.avi();
    o.sampleRate = 8000;
    // In Sidecar mode strd is left empty, so the sentences live only in the .DAT file.
    o.sentences = place == Strd ? sentences : QStringList();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        if (error)
            *error = QStringLiteral("cannot make the folder of ") + path;
        return false;
    }
    if (!AviWriter::write(path, o, nullptr, error))
        return false;
    if (place == Strd)
        return true;
    DatSidecarWriter::Options d;
    d.sentences = sentences;
    return DatSidecarWriter::write(AviSidecar::pathFor(path), d, error);
}
