#pragma once

#include "library/ByteReader.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstdio>

// The 14 values of an avih chunk, in AVIMAINHEADER order.
struct AviMainHeader
{
    quint32 microSecPerFrame = 0;
    quint32 maxBytesPerSec = 0;
    quint32 paddingGranularity = 0;
    quint32 flags = 0;
    quint32 totalFrames = 0;
    quint32 initialFrames = 0;
    quint32 streams = 0;
    quint32 suggestedBufferSize = 0;
    quint32 width = 0;
    quint32 height = 0;
    quint32 reserved[4] = {0, 0, 0, 0};
};

// The leading part of a strh chunk (the frame rectangle at its end is not read).
struct AviStreamHeader
{
    char fccType[5] = {0, 0, 0, 0, 0};
    char fccHandler[5] = {0, 0, 0, 0, 0};
    quint32 flags = 0;
    quint32 priorityAndLanguage = 0;
    quint32 initialFrames = 0;
    quint32 scale = 0;
    quint32 rate = 0;
    quint32 start = 0;
    quint32 length = 0;
    quint32 suggestedBufferSize = 0;
    quint32 quality = 0;
    quint32 sampleSize = 0;
};

// The BITMAPINFOHEADER of a video strf chunk.
struct AviVideoFormat
{
    quint32 size = 0;
    qint32 width = 0;
    qint32 height = 0;
    quint16 planes = 0;
    quint16 bitCount = 0;
    quint32 compression = 0;
    quint32 sizeImage = 0;
    qint32 xPelsPerMeter = 0;
    qint32 yPelsPerMeter = 0;
    quint32 colorsUsed = 0;
    quint32 colorsImportant = 0;
};

// Walks a camera AVI file once, in its constructor, and keeps what the
// acceptance rule and the GPS track need: the duration, the camera model verdict
// and the text of the camera's strd chunk. Never writes; the FILE* stays the caller's.
//
// Sizes in the file are not trusted: every step moves forward, a level ends where
// its stated end, its parent's end or the file's end comes first, and nothing is
// read from past the end of the file. A structure that contradicts itself
// (a list too small for its type word, a header record running out of its list)
// ends the walk and marks the file `malformed`, which refuses it.
class AviReader
{
public:
    enum Mode { MODE_GPS_TEXT = 0, MODE_PROBE = 1, MODE_PROBE_EXCLUDE = 3 };
    enum TextLocation { TEXT_NONE = -1, TEXT_IN_STRD = 0, TEXT_IN_MOVI = 1 };
    static constexpr int maxVideoStreams = 4;

    AviReader(FILE* file, int mode);
    ~AviReader();
    AviReader(const AviReader&) = delete;
    AviReader& operator=(const AviReader&) = delete;

    // Duration in ms of an acceptable file, else 0: a sidecar with the camera magic
    // accepts any well-formed file; otherwise the model text must pass.
    static int probe(FILE* file, bool sidecarFlag, bool modelCheck);

    // A RIFF AVI whose model text named an accepted and no excluded model.
    bool isAccepted() const;

    int mode;
    int durationMs = 0;
    bool parsedAsAvi = false;
    bool modelInfoSeen = false;
    bool modelMatch = false;
    bool modelExcluded = false;
    int textLocation = TEXT_NONE;
    // The strd bytes counted from the chunk id ("strd", size, then the text).
    QByteArray strdBuffer;
    int strdLength = 0;
    // Payloads of the movi text chunks, in file order (QByteArray keeps a NUL after each).
    QList<QByteArray> textChunks;
    FILE* file;
    bool stop = false;
    AviMainHeader mainHeader;
    AviStreamHeader audioStreamHeader;
    int videoStreamCount = 0;
    AviStreamHeader videoStreamHeaders[maxVideoStreams];
    AviVideoFormat videoFormats[maxVideoStreams];
    AviStreamHeader textStreamHeader;
    // The walk ended because the file ended inside a header or record.
    bool truncated = false;
    // The walk ended on a size that contradicts the file's structure.
    bool malformed = false;
    // The walk ended at the most chunks a recording has (maxChunks).
    bool tooManyChunks = false;

    // A camera writes about 60 chunks a second (frames, their sound, a
    // text); a million chunks are over four hours, and recordings are minutes
    // long. A walk ends there, so that a file of millions of empty chunks
    // costs a bounded time however large it is.
    static constexpr qint64 maxChunks = 1 << 20;

    // Camera model words, matched case-insensitively anywhere in the model line.
    static const char* const aviModelNames[3];
    static const char* const aviExcludedModelNames[2];

private:
    void parse();
    // False when the main header could not be read.
    bool parseHdrl(qint64 listSize);
    void parseStrl();
    void parseStrd(quint32 chunkSize);
    void parseMovi(qint64 listSize);
    bool readMainHeader();
    bool readStreamHeader(AviStreamHeader* header);
    bool readVideoFormat(AviVideoFormat* format);

    // Reads a whole field that must lie before `end`; otherwise ends the walk.
    bool fetch(void* out, qint64 count);
    bool fetchLe32(quint32* value);
    bool fetchLe16(quint16* value);
    bool fetchFourCC(char* out);
    // Ends the walk: truncated when the file ran out, malformed otherwise.
    void fail();
    // True while another chunk header of `headerSize` bytes fits before `end`.
    bool roomFor(qint64 headerSize, qint64 end) const;
    // Enters a level whose size says it ends at statedEnd; returns the parent's end.
    qint64 enterLevel(qint64 statedEnd);
    void leaveLevel(qint64 parentEnd, bool parentEndIsStated);
    // Seeks to the next chunk of the current level; false when the level is done.
    bool moveTo(qint64 next);
    // Counts a chunk header about to be read; false (the walk ends) past maxChunks.
    bool countChunk();

    ByteReader m_reader;
    // End of the level being walked (never past the file's end).
    qint64 m_end = 0;
    // m_end is the level's own stated end, not a cut by its parent or the file's end.
    bool m_endIsStated = false;
    // Set when a read failed: every level stops at once.
    bool m_abort = false;
    qint64 m_chunksRead = 0;
    // Text bytes kept so far, in strdBuffer and textChunks together.
    qint64 m_textKept = 0;
};
