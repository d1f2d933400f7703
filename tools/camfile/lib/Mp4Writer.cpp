/*
 * Builds a camera-style MP4 or MOV file. The muxer's output is split into the boxes before moov,
 * moov itself and what follows it. moov is reparsed down to the containers listed below, and its
 * mvhd, tracks and extra boxes are edited before the pieces are joined again. The muxer's boxes
 * ahead of moov stay first and unchanged, so the chunk offsets it wrote still point at its media
 * data, and everything added goes after them. write() saves the result through QSaveFile.
 */
#include "Mp4Writer.h"

#include "Mp4Box.h"
#include "Mp4TextTrack.h"
#include "Mp4VideoMuxer.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QList<QByteArray> parsedContainers = {"moov", "trak", "mdia", "minf",
                                            "stbl", "udta", "edts", "dinf"};

// A version-0 mvhd payload holds version and flags (4 bytes), creation and modification times,
// time scale and duration (4 each), rate (4), volume (2), reserved (10), matrix (36), predefined
// (24) and the next track ID (4). That puts the ID at offset 96 and the time scale and duration at
// 12 and 16.
constexpr int mvhdV0PayloadSize = 100;
constexpr int mvhdNextTrackId = 96;

QByteArray mvhdV0(quint32 timeScale, quint32 duration, quint32 nextTrackId)
{
    QByteArray p;
    appendBe32(p, 0);          // version and flags
    appendBe32(p, 0);          // creation time
    appendBe32(p, 0);          // modification time
    appendBe32(p, timeScale);
    appendBe32(p, duration);
    appendBe32(p, 0x00010000); // rate 1.0
    appendBe16(p, 0x0100);     // volume 1.0
    p.append(10, '\0');
    // Identity matrix, in 16.16 fixed point except the last entry, which is 2.30.
    const quint32 matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (quint32 v : matrix)
        appendBe32(p, v);
    p.append(24, '\0');
    appendBe32(p, nextTrackId);
    return p;
}

// Inserts box at place; the top-level places go to the two outer lists.
void place(Mp4Box& moov, QList<Mp4Box>& beforeMoov, QList<Mp4Box>& afterMoov, Mp4Place where,
           const Mp4Box& box)
{
    switch (where) {
    case Mp4Place::TopBeforeMoov:
        beforeMoov.append(box);
        return;
    case Mp4Place::TopAfterMoov:
        afterMoov.append(box);
        return;
    case Mp4Place::MoovStart: {
        // Before mvhd, but after boxes placed there earlier.
        int i = 0;
        while (i < moov.children.size() && moov.children.at(i).type != "mvhd")
            ++i;
        moov.children.insert(i, box);
        return;
    }
    case Mp4Place::MoovEnd:
        moov.children.append(box);
        return;
    case Mp4Place::UdtaStart:
    case Mp4Place::UdtaEnd:
        break;
    }
    // Both udta places create an empty udta at the end of moov when there is none.
    int udta = moov.indexOf("udta");
    if (udta < 0) {
        moov.children.append(Mp4Box::container("udta"));
        udta = moov.children.size() - 1;
    }
    QList<Mp4Box>& children = moov.children[udta].children;
    if (where == Mp4Place::UdtaStart)
        children.prepend(box);
    else
        children.append(box);
}

} // namespace

QByteArray Mp4Writer::udatPayload(const QByteArray& cameraText, const QStringList& sentences)
{
    // The camera text is cut or zero-padded to 8 bytes, so "CAM" becomes "CAM" followed by five
    // NULs; each sentence then follows with CRLF.
    QByteArray payload = cameraText.left(8);
    payload.append(8 - payload.size(), '\0');
    for (const QString& sentence : sentences)
        payload.append(sentence.toLatin1()).append("\r\n");
    return payload;
}

QByteArray Mp4Writer::build(const Mp4WriterOptions& options, QString* error)
{
    Mp4VideoMuxer::Settings video;
    video.mov = options.mov;
    video.width = options.width;
    video.height = options.height;
    video.frameCount = options.frameCount;
    video.fps = options.fps;
    video.label = options.label;
    video.caption = options.caption;
    video.textPixelSize = options.textPixelSize;
    video.withAudio = options.withAudio;
    video.sampleRate = options.sampleRate;
    const QByteArray muxed = Mp4VideoMuxer::mux(video, error);
    if (muxed.isEmpty())
        return {};

    QList<Mp4Box> top;
    // Only the top level is split here; moov is reparsed with its containers below.
    if (!Mp4Box::parseList(muxed, {}, &top)) {
        *error = QStringLiteral("the muxer's output is no box list");
        return {};
    }
    int moovIndex = -1;
    int prefixSize = 0;
    // prefixSize sums the boxes before moov, which is the byte offset at which moov starts.
    for (int i = 0; i < top.size() && moovIndex < 0; ++i) {
        if (top.at(i).type == "moov")
            moovIndex = i;
        else
            prefixSize += top.at(i).serializedSize();
    }
    if (moovIndex < 0) {
        *error = QStringLiteral("the muxer wrote no moov box");
        return {};
    }
    const QByteArray prefix = muxed.left(prefixSize);
    QList<Mp4Box> moovList;
    Mp4Box::parseList(top.at(moovIndex).serialized(), parsedContainers, &moovList);
    Mp4Box moov = moovList.value(0);
    // suffix is whatever the muxer wrote after moov, kept byte for byte.
    const QByteArray suffix = muxed.mid(prefixSize + top.at(moovIndex).serializedSize());

    const int mvhdIndex = moov.indexOf("mvhd");
    // Only a 100-byte version-0 mvhd has the fixed offsets used below.
    if (mvhdIndex < 0 || moov.children.at(mvhdIndex).payload.size() != mvhdV0PayloadSize) {
        *error = QStringLiteral("the muxer wrote no version-0 mvhd");
        return {};
    }
    QByteArray& mvhd = moov.children[mvhdIndex].payload;
    // Zero keeps the muxer's value; a new time scale does not rescale the track durations.
    if (options.mvhdTimeScale != 0)
        putBe32(mvhd, 12, options.mvhdTimeScale);
    if (options.mvhdDuration != 0)
        putBe32(mvhd, 16, options.mvhdDuration);

    // The text samples go into their own mdat right after the muxer's boxes.
    QByteArray textMdat;
    if (options.textTrack) {
        // The text track takes the next free track ID, and the mvhd counter moves on by one.
        const quint32 trackId = be32At(mvhd, mvhdNextTrackId);
        putBe32(mvhd, mvhdNextTrackId, trackId + 1);
        Mp4TextTrack::Settings text;
        text.sentences = options.textSentences;
        text.format = options.textFormat;
        text.sampleSize = options.textSampleSize;
        text.stsdNotFirst = options.textStsdNotFirst;
        text.mov = options.mov;
        text.trackId = trackId;
        // This is read after the patch above, so the text track's tkhd duration uses the final
        // movie time scale.
        text.movieTimeScale = be32At(mvhd, 12);
        // textMdat follows the prefix directly and has an 8-byte header, so the samples start at
        // prefixSize + 8.
        const Mp4TextTrack track(text, prefixSize + 8);
        textMdat = Mp4Box::leaf("mdat", track.sampleData()).serialized();
        int lastTrak = -1;
        for (int i = 0; i < moov.children.size(); ++i) {
            if (moov.children.at(i).type == "trak")
                lastTrak = i;
        }
        // The track goes after the last trak, or first in moov when there is none.
        moov.children.insert(lastTrak + 1, track.trak());
    }

    // Insertions below move moov's children; keep what later boxes need.
    const quint32 nextTrackId = be32At(mvhd, mvhdNextTrackId);
    QList<Mp4Box> beforeMoov;
    QList<Mp4Box> afterMoov;
    if (options.modelBox) {
        QByteArray model = options.modelText;
        if (options.modelNulTerminated)
            model.append('\0');
        place(moov, beforeMoov, afterMoov, options.modelPlace, Mp4Box::leaf("EMTO", model));
    }
    if (options.udtaFirstInMoov) {
        const int udta = moov.indexOf("udta");
        // udta is moved only when it exists and is not already first. This happens after the model
        // box is placed and before the mvhd copies and udat boxes.
        if (udta > 0)
            moov.children.move(udta, 0);
    }
    for (const Mp4WriterOptions::ExtraMvhd& extra : options.extraMvhd) {
        // Each extra mvhd carries the next track ID as it stands after the text track.
        place(moov, beforeMoov, afterMoov, extra.place,
              Mp4Box::leaf("mvhd", mvhdV0(extra.timeScale, extra.duration, nextTrackId)));
    }
    for (const Mp4WriterOptions::Udat& udat : options.udat)
        place(moov, beforeMoov, afterMoov, udat.place, Mp4Box::leaf("udat", udat.payload));

    // The order is muxer prefix, text mdat, boxes before moov, moov, muxer suffix, then boxes
    // after moov.
    QByteArray file = prefix + textMdat;
    for (const Mp4Box& box : beforeMoov)
        file += box.serialized();
    file += moov.serialized();
    file += suffix;
    for (const Mp4Box& box : afterMoov)
        file += box.serialized();
    return file;
}

bool Mp4Writer::write(const QString& path, const Mp4WriterOptions& options, QString* error)
{
    const QByteArray bytes = build(options, error);
    if (bytes.isEmpty())
        return false;
    QSaveFile file(path);
    // QSaveFile replaces the file only on commit, so a failed write leaves any existing file at
    // path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
