/*
 * Builds a complete AVI file in memory and can save it to disk. build first gets H.264 frames,
 * either supplied or encoded, repeating a set of distinct pictures when asked, and sets their
 * leading start codes. It then settles the stream list and generates every movi chunk before
 * writing any header, because avih and strh need the largest chunk, byte totals and per-stream
 * chunk or sample counts. Headers go through the Bytes builder: list sizes are written as zero and
 * patched once their contents end, and offsets noted on the way are returned in an AviLayout.
 * write calls build and saves the result with QSaveFile.
 */
#include "AviWriter.h"

#include "NmeaTrack.h"
#include "PcmTone.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Standard AVI flag values: the first two go into the avih flags word, the third marks key-frame
// entries in idx1.
constexpr quint32 avifHasIndex = 0x10;
constexpr quint32 avifWasCaptureFile = 0x10000;
constexpr quint32 aviifKeyFrame = 0x10;

// Little-endian byte builder with patching of sizes written before they are known.
class Bytes
{
public:
    // Grows only by appending; patch32 overwrites four bytes already written, so its offset must
    // leave four bytes before the end.
    QByteArray data;

    // The current length, and so the offset of the next byte; callers save it before a placeholder
    // le32(0) and patch that later.
    qint64 pos() const { return data.size(); }
    // Low byte first: 0x0102 is written as 02 01.
    void le16(quint16 v)
    {
        data.append(char(v & 0xff));
        data.append(char(v >> 8));
    }
    // Four bytes, low byte first: 56 (0x38) becomes 38 00 00 00.
    void le32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            data.append(char((v >> (8 * i)) & 0xff));
    }
    // Exactly four bytes: shorter codes are filled with spaces, longer ones cut.
    void fourcc(const QByteArray& code)
    {
        QByteArray c = code.left(4);
        while (c.size() < 4)
            c.append(' ');
        data.append(c);
    }
    void raw(const QByteArray& bytes) { data.append(bytes); }
    void zeros(int count) { data.append(QByteArray(count, '\0')); }
    // Same byte order as le32, but in place; list sizes passed here are pos() - sizeAt - 4,
    // everything after the size field itself.
    void patch32(qint64 at, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            data[int(at) + i] = char((v >> (8 * i)) & 0xff);
    }
};

// One media chunk before placement: stream is the stream number, id a chunk id such as "00dc", and
// key is copied from the encoder only for video.
struct MoviChunk
{
    int stream = 0;
    QByteArray id;
    QByteArray payload;
    bool key = false;
};

// number stays -1 for HdrlJunk entries, which get no chunks; chunks and samples are counted while
// chunks are generated and later feed the strh length; strhData is set while the header is
// written.
struct StreamState
{
    AviStreamSpec spec;
    int number = -1;
    int chunks = 0;
    qint64 samples = 0;
    qint64 strhData = 0;
};

// The stream number is zero-padded to two digits and followed by the suffix: stream 1 with "wb"
// gives "01wb".
QByteArray streamId(int number, const char* suffix)
{
    return QByteArray::number(number).rightJustified(2, '0') + suffix;
}

// Used when a spec leaves fccType empty; Other and HdrlJunk both fall to "none".
QByteArray defaultType(AviStreamSpec::Kind kind)
{
    switch (kind) {
    case AviStreamSpec::Video:
        return "vids";
    case AviStreamSpec::Audio:
        return "auds";
    case AviStreamSpec::Text:
        return "txts";
    default:
        return "none";
    }
}

} // namespace

// Every line ends in CR LF, the model line included; with no sentences the result is only the
// model line and its CR LF.
QString AviWriter::cameraText(const QString& modelLine, const QStringList& sentences)
{
    QString text = modelLine + QStringLiteral("\r\n");
    for (const QString& sentence : sentences)
        text += sentence + QStringLiteral("\r\n");
    return text;
}

QByteArray AviWriter::cameraStrd(const QString& text, int size)
{
    QByteArray payload = text.toUtf8();
    // The reader ignores strd chunks of 30 bytes or less.
    if (size < 0)
        size = qMax(64, (payload.size() + 8 + 4) & ~3);
    // The payload is cut to size or padded with NULs. The default size is at least 9 bytes more
    // than the text, since (n + 12) rounded down to a multiple of four is at least n + 9. For
    // example, 100 bytes of text give 112, and 40 bytes give 52, which is raised to 64.
    payload = payload.left(size);
    payload.append(QByteArray(size - payload.size(), '\0'));
    return payload;
}

// Returns an empty array only when encoding fails. With no supplied frames and frameCount 0 the
// file is still built, with no media chunks. Supplied frames are used as they are, and frameCount
// is then ignored.
QByteArray AviWriter::build(const AviOptions& o, AviLayout* layout, QString* error)
{
    std::vector<EncodedFrame> frames = o.frames;
    if (frames.empty() && o.frameCount > 0) {
        H264Frames::Options picture;
        picture.width = o.width;
        picture.height = o.height;
        picture.fps = o.fps;
        // With frameCount 900 and distinctFrames 60, only 60 pictures are encoded.
        picture.count = o.distinctFrames > 0 ? qMin(o.distinctFrames, o.frameCount) : o.frameCount;
        picture.keyInterval = o.keyInterval;
        picture.label = o.label;
        picture.caption = o.caption;
        picture.textPixelSize = o.textPixelSize;
        QString why;
        frames = H264Frames::encode(picture, &why);
        if (frames.empty()) {
            if (error)
                *error = why.isEmpty() ? QStringLiteral("no frames were encoded") : why;
            return QByteArray();
        }
        // distinct is the number of packets the encoder returned; frame i copies frame i %
        // distinct, so the key flags repeat with the same period.
        const size_t distinct = frames.size();
        for (size_t i = distinct; i < size_t(o.frameCount); ++i)
            frames.push_back(frames[i % distinct]);
    }
    // Clamped because it divides below; a bad fps only fails when frames are encoded here.
    const int fps = qMax(1, o.fps);
    // An explicit length wins, otherwise 4 in the capture layout and 3 elsewhere; supplied frames
    // are changed too.
    const int startCode = o.leadingStartCode ? o.leadingStartCode : (o.captureLayout ? 4 : 3);
    for (EncodedFrame& frame : frames)
        frame.data = H264Frames::withLeadingStartCode(frame.data, startCode);
    const int frameTotal = int(frames.size());
    // Rounds up: 45 frames at 30 fps give 2 seconds. Zero frames still give 1, so the byte rate
    // never divides by zero and the generated track has at least one second.
    const int seconds = qMax(1, (frameTotal + fps - 1) / fps);
    const QStringList sentences =
        o.sentences ? *o.sentences : NmeaTrack::track(NmeaTrack::Fix(), seconds);

    QList<AviStreamSpec> specs = o.streams;
    if (specs.isEmpty()) {
        AviStreamSpec video;
        if (o.writeStrd)
            video.strd = cameraStrd(cameraText(o.modelLine, sentences));
        specs << video;
        if (o.withAudio) {
            AviStreamSpec audio;
            audio.kind = AviStreamSpec::Audio;
            specs << audio;
        }
        // Text chunks each carry one sentence, so without sentences the stream would be empty.
        if (o.withText && !sentences.isEmpty()) {
            AviStreamSpec text;
            text.kind = AviStreamSpec::Text;
            specs << text;
        }
    }
    QList<StreamState> streams;
    int realStreams = 0;
    // Only real streams are numbered, so a JUNK entry between two strl lists does not shift the
    // chunk ids or the stream count.
    for (const AviStreamSpec& spec : specs) {
        StreamState state;
        state.spec = spec;
        if (spec.kind != AviStreamSpec::HdrlJunk)
            state.number = realStreams++;
        streams << state;
    }

    // The media chunks, interleaved frame by frame in stream order.
    const int blockAlign = 2 * qMax(1, o.channels);
    QList<MoviChunk> chunks;
    for (int i = 0; i < frameTotal; ++i) {
        for (StreamState& s : streams) {
            if (s.number < 0 || !s.spec.writeChunks)
                continue;
            MoviChunk chunk;
            chunk.stream = s.number;
            if (s.spec.kind == AviStreamSpec::Video) {
                chunk.id = streamId(s.number, "dc");
                chunk.payload = frames[size_t(i)].data;
                chunk.key = frames[size_t(i)].key;
            } else if (s.spec.kind == AviStreamSpec::Audio) {
                // Frame i gets the samples from i*rate/fps up to (i+1)*rate/fps, so rounding
                // neither drops nor repeats a sample. At 22050 Hz and 24 fps, frame 0 gets 918
                // samples and frame 1 gets 919.
                const qint64 first = qint64(i) * o.sampleRate / fps;
                const qint64 next = qint64(i + 1) * o.sampleRate / fps;
                chunk.id = streamId(s.number, "wb");
                chunk.payload =
                    PcmTone::samples(o.sampleRate, o.channels, first, int(next - first));
                s.samples += next - first;
            } else if (s.spec.kind == AviStreamSpec::Text) {
                // One chunk on the first frame of each second: at 30 fps, frame 30 carries
                // sentence 1. Seconds past the end of the list get none.
                if (i % fps != 0 || i / fps >= sentences.size())
                    continue;
                chunk.id = streamId(s.number, "tx");
                chunk.payload = sentences.at(i / fps).toLatin1();
            } else {
                continue;
            }
            // Counts only chunks actually emitted; these counts become the strh lengths.
            ++s.chunks;
            chunks << chunk;
        }
    }
    // Measured before odd-size padding. The largest chunk fills the suggested buffer sizes. The
    // payload total excludes chunk headers and feeds the byte rate.
    quint32 largestChunk = 0;
    qint64 moviPayloadBytes = 0;
    for (const MoviChunk& c : chunks) {
        largestChunk = qMax(largestChunk, quint32(c.payload.size()));
        moviPayloadBytes += c.payload.size();
    }

    const quint32 width = o.headerWidth.value_or(quint32(o.width));
    const quint32 height = o.headerHeight.value_or(quint32(o.height));
    int videoStreams = 0;
    for (const StreamState& s : streams)
        videoStreams += s.spec.kind == AviStreamSpec::Video ? 1 : 0;
    // Multiplied into each count, so 1 keeps the value and 0 clears it; explicit option values
    // bypass it.
    const quint32 zeroWhenUnfinished = o.unfinished ? 0u : 1u;

    Bytes b;
    AviLayout out;
    b.fourcc(o.riffId);
    const qint64 riffSizeAt = b.pos();
    b.le32(0);
    b.fourcc(o.formType);

    // Header list: avih, then one strl per stream.
    b.fourcc("LIST");
    const qint64 hdrlSizeAt = b.pos();
    b.le32(0);
    b.fourcc("hdrl");
    b.fourcc("avih");
    // 56 bytes: ten four-byte fields, then 16 reserved zero bytes.
    b.le32(56);
    out.avihDataOffset = b.pos();
    quint32 totalFrames = quint32(frameTotal);
    if (o.captureLayout && videoStreams > 1)
        totalFrames *= 2;
    // Integer division: 30 fps gives 33333.
    b.le32(o.microSecPerFrame.value_or(quint32(1000000 / fps)));
    b.le32(o.maxBytesPerSec.value_or(
        zeroWhenUnfinished * quint32(moviPayloadBytes / qMax(1, seconds))));
    b.le32(0);
    b.le32(o.mainFlags.value_or(o.captureLayout ? avifHasIndex | avifWasCaptureFile
                                                : avifHasIndex));
    b.le32(o.totalFrames.value_or(zeroWhenUnfinished * totalFrames));
    b.le32(0);
    b.le32(o.streamCount.value_or(quint32(realStreams)));
    // The largest payload plus its 8-byte chunk header.
    b.le32(largestChunk + 8);
    b.le32(width);
    b.le32(height);
    b.zeros(16);

    for (StreamState& s : streams) {
        const AviStreamSpec& spec = s.spec;
        // The JUNK chunk is written at its exact size with no pad byte, whatever its parity.
        if (spec.kind == AviStreamSpec::HdrlJunk) {
            b.fourcc("JUNK");
            b.le32(quint32(spec.junkSize));
            b.zeros(spec.junkSize);
            continue;
        }
        b.fourcc("LIST");
        const qint64 strlSizeAt = b.pos();
        b.le32(0);
        b.fourcc("strl");

        // scale/rate gives the time unit: 1/fps per video frame, 1/sampleRate per audio sample,
        // and one second per text chunk.
        quint32 scale = 1;
        quint32 rate = 1;
        quint32 length = quint32(s.chunks);
        quint32 sampleSize = 0;
        if (spec.kind == AviStreamSpec::Video) {
            rate = quint32(fps);
            // When chunks are left out, the header still declares every frame.
            length = quint32(spec.writeChunks ? s.chunks : frameTotal);
        } else if (spec.kind == AviStreamSpec::Audio) {
            rate = quint32(o.sampleRate);
            sampleSize = quint32(blockAlign);
            if (o.captureLayout)
                length = quint32(s.samples);
        }
        b.fourcc("strh");
        // 56 bytes: twelve four-byte fields, then four 16-bit frame-rectangle values.
        b.le32(56);
        // The offset of fccType, reported in the layout in stream order.
        s.strhData = b.pos();
        b.fourcc(spec.fccType.isEmpty() ? defaultType(spec.kind) : spec.fccType);
        if (!spec.fccHandler.isEmpty())
            b.fourcc(spec.fccHandler);
        else if (spec.kind == AviStreamSpec::Video)
            b.fourcc("H264");
        else
            b.zeros(4);
        b.le32(spec.flags);
        b.le32(0); // priority, language
        b.le32(0); // initial frames
        b.le32(spec.scale.value_or(scale));
        b.le32(spec.rate.value_or(rate));
        b.le32(0); // start
        b.le32(spec.length.value_or(zeroWhenUnfinished * length));
        b.le32(largestChunk);
        b.le32(0xffffffffu); // quality: default
        b.le32(spec.sampleSize.value_or(sampleSize));
        b.le16(0);
        b.le16(0);
        // The width and height are cut to 16 bits for the frame rectangle.
        b.le16(quint16(spec.kind == AviStreamSpec::Video ? width : 0));
        b.le16(quint16(spec.kind == AviStreamSpec::Video ? height : 0));

        // BITMAPINFOHEADER of 40 bytes: 24 bits per pixel, H264 compression, and an image size of
        // width*height*3 (172800 for 320x180), then four zero fields.
        if (spec.writeStrf && spec.kind == AviStreamSpec::Video) {
            b.fourcc("strf");
            b.le32(40);
            b.le32(40);
            b.le32(width);
            b.le32(height);
            b.le16(1);
            b.le16(24);
            b.fourcc("H264");
            b.le32(width * height * 3);
            b.zeros(16);
        } else if (spec.writeStrf && spec.kind == AviStreamSpec::Audio) {
            b.fourcc("strf");
            b.le32(18);
            b.le16(1); // PCM
            b.le16(quint16(o.channels));
            b.le32(quint32(o.sampleRate));
            b.le32(quint32(o.sampleRate * blockAlign));
            b.le16(quint16(blockAlign));
            b.le16(16);
            b.le16(0);
        }
        if (!spec.strd.isEmpty()) {
            // Header chunks follow each other without pad bytes, as the camera writes them.
            b.fourcc("strd");
            b.le32(quint32(spec.strd.size()));
            b.raw(spec.strd);
        }
        // Patched after the optional strd, so the strl size covers strh, strf and strd.
        b.patch32(strlSizeAt, quint32(b.pos() - strlSizeAt - 4));
        out.streamHeaderDataOffsets << s.strhData;
    }
    b.patch32(hdrlSizeAt, quint32(b.pos() - hdrlSizeAt - 4));

    // Size 20: "INFO", then the 8-byte ISFT header and its 8 bytes of name and NUL.
    if (o.infoList) {
        b.fourcc("LIST");
        b.le32(4 + 8 + 8);
        b.fourcc("INFO");
        b.fourcc("ISFT");
        b.le32(8);
        b.raw(QByteArray("camfile\0", 8));
    }
    if (o.junkBeforeMovi > 0) {
        // An odd size follows the same rule as the media chunks.
        int junk = o.junkBeforeMovi;
        int pad = 0;
        if (junk & 1) {
            if (o.oddSizes == AviOptions::OddSizes::PadPayload)
                ++junk;
            else if (o.oddSizes == AviOptions::OddSizes::PadByte)
                pad = 1;
        }
        b.fourcc("JUNK");
        b.le32(quint32(junk));
        b.zeros(junk + pad);
    }

    b.fourcc("LIST");
    const qint64 moviSizeAt = b.pos();
    b.le32(0);
    b.fourcc("movi");
    // This is the byte after "movi"; relative index offsets count from four bytes earlier, at the
    // type word.
    out.moviDataOffset = b.pos();
    for (const MoviChunk& c : chunks) {
        QByteArray payload = c.payload;
        bool padAfter = false;
        // With PadPayload the recorded size includes the added byte. With PadByte the size stays
        // odd, and the pad byte is outside the size.
        if (payload.size() & 1) {
            if (o.oddSizes == AviOptions::OddSizes::PadPayload)
                payload.append('\0');
            else if (o.oddSizes == AviOptions::OddSizes::PadByte)
                padAfter = true;
        }
        AviLayout::Chunk placed;
        placed.id = c.id;
        placed.offset = b.pos();
        placed.size = quint32(payload.size());
        placed.key = c.key;
        out.chunks << placed;
        b.fourcc(c.id);
        b.le32(placed.size);
        b.raw(payload);
        if (padAfter)
            b.zeros(1);
    }
    const quint32 moviSize = quint32(b.pos() - moviSizeAt - 4);
    // Covers "movi", every chunk header and payload, and every pad byte.
    b.patch32(moviSizeAt, o.moviSize.value_or(zeroWhenUnfinished * moviSize));

    if (o.writeIndex && !o.unfinished) {
        // Auto gives relative offsets only in the capture layout.
        const bool relative = o.indexOffsets == AviOptions::IndexOffsets::MoviRelative
                              || (o.indexOffsets == AviOptions::IndexOffsets::Auto
                                  && o.captureLayout);
        out.indexOffset = b.pos();
        b.fourcc("idx1");
        // 16 bytes per entry: id, flags, offset and size.
        b.le32(quint32(16 * out.chunks.size()));
        for (const AviLayout::Chunk& c : qAsConst(out.chunks)) {
            b.fourcc(c.id);
            b.le32(c.key ? aviifKeyFrame : 0);
            // With moviDataOffset 1000, the first chunk, at 1000, gets 4 in relative mode and 1000
            // in absolute mode.
            b.le32(quint32(relative ? c.offset - (out.moviDataOffset - 4) : c.offset));
            b.le32(c.size);
        }
    }
    // Excludes the 8 bytes of the RIFF id and size. It is written before trailingBytes, so those
    // bytes are not counted.
    b.patch32(riffSizeAt, o.riffSize.value_or(zeroWhenUnfinished * quint32(b.pos() - 8)));
    b.raw(o.trailingBytes);
    // The cut comes after every size was written, so the headers still describe the whole file. A
    // cut at or past the end leaves the file as it is.
    if (o.truncateAt >= 0 && o.truncateAt < b.pos())
        b.data.truncate(int(o.truncateAt));

    // fileSize is the length after the cut. The layout's offsets and chunk list still describe the
    // file before the cut.
    out.fileSize = b.pos();
    if (layout)
        *layout = out;
    return b.data;
}

bool AviWriter::write(const QString& path, const AviOptions& options, AviLayout* layout,
                      QString* error)
{
    QString why;
    // Failure is detected by the message, because build sets an error only when encoding fails.
    const QByteArray bytes = build(options, layout, &why);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
