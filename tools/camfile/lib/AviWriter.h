#pragma once

#include "H264Frames.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// One strl list of the header list (or, as kind HdrlJunk, a JUNK chunk in its place).
struct AviStreamSpec
{
    enum Kind { Video, Audio, Text, Other, HdrlJunk };
    Kind kind = Video;
    // strh fccType; empty gives "vids", "auds" or "txts" by kind ("none" for Other).
    QByteArray fccType;
    // strh fccHandler; empty gives "H264" for video, four NULs otherwise.
    QByteArray fccHandler;
    quint32 flags = 0;
    // Unset: video 1 / fps; audio 1 / sample rate; text 1 / 1.
    std::optional<quint32> scale;
    std::optional<quint32> rate;
    // Unset: the stream's chunk count; audio in the capture layout: its sample count.
    std::optional<quint32> length;
    std::optional<quint32> sampleSize;
    // Payload of a strd chunk after strh and strf; no chunk when empty.
    QByteArray strd;
    // Video and audio get a strf chunk (BITMAPINFOHEADER, WAVEFORMATEX) unless cleared.
    bool writeStrf = true;
    // Whether the stream's chunks appear in the movi list.
    bool writeChunks = true;
    // HdrlJunk: payload size of the JUNK chunk.
    int junkSize = 16;
};

// Everything an AVI file of the camera's layout can be made to say.
struct AviOptions
{
    // Coded pictures: size, rate and count of the H.264 frames, and the text drawn on them.
    int width = 320;
    int height = 180;
    int fps = 30;
    int frameCount = 30;
    int keyInterval = 30;
    QString label;
    // Per-frame caption and text size, as in H264Frames::Options.
    std::function<QString(int index)> caption;
    int textPixelSize = 0;
    // Pre-encoded frames to use instead of encoding (reused by several files).
    std::vector<EncodedFrame> frames;
    // Long recordings: encode only this many pictures (a multiple of the key
    // interval keeps every group whole) and repeat them up to frameCount; 0
    // encodes every frame.
    int distinctFrames = 0;

    // Sizes in avih and the video strf; unset: the coded size. 1920x1080 can be
    // stated without coding a picture of that size.
    std::optional<quint32> headerWidth;
    std::optional<quint32> headerHeight;
    // The capture layout: avih flags 0x10010, index offsets counted from the movi
    // type word, 4-byte leading start codes. Otherwise flags 0x10, absolute offsets,
    // 3-byte leading start codes.
    bool captureLayout = false;
    std::optional<quint32> mainFlags;
    std::optional<quint32> microSecPerFrame;
    std::optional<quint32> totalFrames;
    std::optional<quint32> maxBytesPerSec;
    std::optional<quint32> streamCount;

    // The hdrl children in order. Empty: one video stream carrying the camera strd
    // (model line and GPS sentences), an audio stream and, with sentences, a text stream.
    QList<AviStreamSpec> streams;
    QString modelLine = QStringLiteral("FENWORICK F1");
    bool writeStrd = true;
    bool withAudio = true;
    bool withText = true;

    int sampleRate = 22050;
    int channels = 1;
    // GPS sentences, one per second of video: in the strd text and in the text chunks.
    // Unset: a generated track of one sentence per started second.
    std::optional<QStringList> sentences;

    // File-level layout.
    QByteArray riffId = "RIFF";
    QByteArray formType = "AVI ";
    // JUNK chunk between the hdrl and movi lists (payload bytes; none when 0; an
    // odd size is treated by oddSizes).
    int junkBeforeMovi = 0;
    // A LIST INFO with the writing software between the hdrl and movi lists.
    bool infoList = false;
    // Odd movi chunk sizes. Header chunks (strd) are never padded: the camera's
    // readers step from one to the next by their sizes alone.
    enum class OddSizes {
        PadPayload, // a zero byte is added to the payload and counted in its size
        PadByte, // the odd size is kept and a pad byte follows (RIFF rule)
        NoPad // the odd size is kept and the next chunk follows at once
    };
    OddSizes oddSizes = OddSizes::PadPayload;
    bool writeIndex = true;
    enum class IndexOffsets { Auto, Absolute, MoviRelative };
    IndexOffsets indexOffsets = IndexOffsets::Auto;
    // 3 or 4; 0 picks by layout.
    int leadingStartCode = 0;
    std::optional<quint32> riffSize;
    std::optional<quint32> moviSize;
    // A recording the camera did not finish (an "_EXIT" file): RIFF and movi
    // sizes, frame and stream counts and bytes per second are 0 and there is no index.
    bool unfinished = false;
    // Bytes after the index, not counted in the RIFF size; in an unfinished
    // recording they follow the last chunk (zeros: space the camera reserved).
    QByteArray trailingBytes;
    // Cut the file after this many bytes (-1: no cut).
    qint64 truncateAt = -1;
};

// Where the writer put things, for tests that look at the bytes.
struct AviLayout
{
    struct Chunk
    {
        QByteArray id;
        qint64 offset = 0; // of the chunk header
        quint32 size = 0;
        bool key = false;
    };
    qint64 fileSize = 0;
    qint64 avihDataOffset = 0;
    // The byte after each real stream's strh size field, in stream-number order.
    QList<qint64> streamHeaderDataOffsets;
    // The byte after the movi list's type word.
    qint64 moviDataOffset = 0;
    qint64 indexOffset = -1;
    QList<Chunk> chunks;
};

// Writes AVI files in the camera's layout with real H.264 video and PCM audio.
class AviWriter
{
public:
    // The strd payload: text (model line, CR LF, sentences each ending CR LF) and
    // NULs up to `size` bytes; size < 0 leaves room so that the reader, which stops
    // 8 bytes short of the payload's end, sees the whole text (at least 64 bytes).
    static QByteArray cameraStrd(const QString& text, int size = -1);
    static QString cameraText(const QString& modelLine, const QStringList& sentences);

    // The file's bytes; empty with *error set when no frames could be made.
    static QByteArray build(const AviOptions& options, AviLayout* layout = nullptr,
                            QString* error = nullptr);
    static bool write(const QString& path, const AviOptions& options,
                      AviLayout* layout = nullptr, QString* error = nullptr);
};
