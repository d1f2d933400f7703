/*
 * Walks the RIFF AVI tree once through a ByteReader, holding the end of the level being walked in
 * m_end and whether that end was the level's own. parse handles the top level and sends hdrl lists
 * to parseHdrl, which reads the main header and then one strl per parseStrl call (stream headers,
 * video formats, strd model or GPS text); movi lists go to parseMovi for text chunks. Every field
 * read goes through fetch, which refuses to cross m_end and on failure marks the file truncated or
 * malformed and sets m_abort, stopping every loop. Each nested list is bracketed by enterLevel and
 * leaveLevel, which save and restore the parent's end and its stated flag.
 */
#include "library/AviReader.h"

#include "library/GpsTrack.h"
#include "library/LibraryLog.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cctype>
#include <cstring>

const char* const AviReader::aviModelNames[3] = {"FENWORICK", "GOLBERT", "VOSK"};
const char* const AviReader::aviExcludedModelNames[2] = {"PESKA", "GLORVANTIX"};

namespace {

// The probe reads no more than this much of a strd chunk, header included.
constexpr int strdProbeBytes = 128;
// strd chunks of this size or less carry no model text.
constexpr quint32 strdMinimumSize = 30;
constexpr qint64 chunkHeaderSize = 8;
// All text kept from one file, strd and movi text chunks together: the GPS
// text of a recording is far smaller; what lies beyond is not kept.
constexpr qint64 maxKeptTextBytes = GpsTrack::maxTrackText;

// Four-character codes compared as bytes (a NUL inside does not end them).
bool sameId(const char* id, const char* want)
{
    // Case-insensitive per byte, so "riff" also matches; sameIdExact is the byte-exact form.
    for (int i = 0; i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>(id[i]))
            != std::tolower(static_cast<unsigned char>(want[i])))
            return false;
    }
    return true;
}

bool sameIdExact(const char* id, const char* want)
{
    return std::memcmp(id, want, 4) == 0;
}

} // namespace

AviReader::AviReader(FILE* readFile, int readMode)
    : mode(readMode), file(readFile), m_reader(readFile)
{
    // The whole walk happens here; callers read its results from the public fields.
    parse();
}

AviReader::~AviReader() = default;

int AviReader::probe(FILE* file, bool sidecarFlag, bool modelCheck)
{
    // modelCheck selects the mode that also applies the excluded words and the 1920x1080
    // main-header rule.
    AviReader reader(file, modelCheck ? MODE_PROBE_EXCLUDE : MODE_PROBE);
    if (reader.malformed)
        return 0;
    // A sidecar skips the model verdict, but a malformed file is still refused; a truncated one is
    // not.
    if (sidecarFlag || reader.isAccepted())
        return reader.durationMs;
    return 0;
}

bool AviReader::isAccepted() const
{
    return parsedAsAvi && modelMatch && !modelExcluded && !malformed;
}

bool AviReader::roomFor(qint64 headerSize, qint64 end) const
{
    // Counted from the current position; a header ending exactly at `end` fits.
    return m_reader.pos() + headerSize <= end;
}

void AviReader::fail()
{
    // A read crossing a level's own stated end means the structure contradicts itself; crossing an
    // end cut by the parent or the file means the file ran out.
    if (m_endIsStated)
        malformed = true;
    else
        truncated = true;
    m_abort = true;
}

bool AviReader::fetch(void* out, qint64 count)
{
    if (m_abort)
        return false;
    // Both the level bound and the actual read must succeed.
    if (!roomFor(count, m_end) || !m_reader.readBytes(out, count)) {
        fail();
        return false;
    }
    return true;
}

bool AviReader::fetchLe32(quint32* value)
{
    unsigned char b[4];
    if (!fetch(b, 4))
        return false;
    *value = quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
    return true;
}

bool AviReader::fetchLe16(quint16* value)
{
    unsigned char b[2];
    if (!fetch(b, 2))
        return false;
    *value = quint16(b[0] | (b[1] << 8));
    return true;
}

bool AviReader::fetchFourCC(char* out)
{
    // The caller's buffer needs 5 bytes; the fifth stays NUL so the id can be used as a C string.
    std::memset(out, 0, 5);
    return fetch(out, 4);
}

qint64 AviReader::enterLevel(qint64 statedEnd)
{
    const qint64 parentEnd = m_end;
    // Example: a parent ending at 1000 and a list claiming 1200 leave m_end at 1000, not stated,
    // and mark the file truncated.
    if (statedEnd <= parentEnd) {
        m_end = statedEnd;
        m_endIsStated = true;
    } else {
        m_end = parentEnd;
        m_endIsStated = false;
        truncated = true;
    }
    return parentEnd;
}

void AviReader::leaveLevel(qint64 parentEnd, bool parentEndIsStated)
{
    m_end = parentEnd;
    m_endIsStated = parentEndIsStated;
}

bool AviReader::countChunk()
{
    // Incremented before the test, so the header after the first maxChunks ends the walk.
    if (++m_chunksRead <= maxChunks)
        return true;
    tooManyChunks = true;
    m_abort = true;
    return false;
}

bool AviReader::moveTo(qint64 next)
{
    // A next offset at or past the level's end means the level is done.
    if (next >= m_end || !m_reader.seek(next))
        return false;
    return true;
}

void AviReader::parse()
{
    parsedAsAvi = false;
    // The top level is bounded by the file size, not a stated end, so running out here counts as
    // truncated.
    m_end = m_reader.size();
    m_endIsStated = false;
    char id[5];
    char form[5];
    quint32 riffSize = 0;
    if (!fetchFourCC(id) || !fetchLe32(&riffSize) || !fetchFourCC(form))
        return;
    if (!sameId(id, "RIFF") || !sameId(form, "AVI "))
        return;

    // The RIFF size counts from after its size field, so the form ends at 8 + riffSize.
    enterLevel(qint64(chunkHeaderSize) + riffSize);
    while (!stop && !m_abort && roomFor(chunkHeaderSize, m_end) && countChunk()) {
        quint32 size = 0;
        if (!fetchFourCC(id) || !fetchLe32(&size))
            break;
        const qint64 payload = m_reader.pos();
        char type[5] = {0, 0, 0, 0, 0};
        // JUNK and PAD chunks have no type word; every other chunk of 4 or more bytes has its
        // first 4 payload bytes read as one.
        const bool padding = sameId(id, "JUNK") || sameId(id, "PAD ");
        // A chunk too small to hold a type word is no list; reading one would
        // take the next chunk's bytes for it.
        if (!padding && size >= 4) {
            if (!roomFor(4, m_end)) {
                truncated = true;
                break;
            }
            if (!fetchFourCC(type))
                break;
        }

        if (padding || sameId(type, "INFO")) {
            // stepped over
        } else if (sameId(type, "hdrl")) {
            const bool mainHeaderRead = parseHdrl(size);
            // A list cut by the end of the file still has its main header to judge.
            if (malformed || !mainHeaderRead)
                break;
            // In plain probe mode, once the model text is seen nothing further is needed.
            if (mode == MODE_PROBE && modelInfoSeen)
                break;
            if (mode == MODE_PROBE_EXCLUDE) {
                // In exclude mode a 1920x1080 main header counts as a model match without any strd
                // text, and modelExcluded stays false.
                if (mainHeader.width == 1920 && mainHeader.height == 1080) {
                    modelInfoSeen = true;
                    modelMatch = true;
                    break;
                }
                if (modelInfoSeen)
                    break;
            }
            if (m_abort)
                break;
        } else if (sameId(type, "movi")) {
            parseMovi(size);
            if (m_abort)
                break;
        } else if (sameId(id, "idx1")) {
            // stepped over
        } else if (size == 0) {
            break;
        }
        // A list's size counts from its type word, so payload + size skips the whole list; the top
        // level adds no pad byte.
        if (!moveTo(payload + qint64(size)))
            break;
    }
    // Set even when the walk stopped early; only a failed RIFF/AVI signature leaves it false.
    parsedAsAvi = true;
}

bool AviReader::parseHdrl(qint64 listSize)
{
    // The list's payload began 4 bytes back, at its type word.
    const qint64 listEnd = m_reader.pos() - 4 + listSize;
    const bool parentStated = m_endIsStated;
    const qint64 parentEnd = enterLevel(listEnd);
    char id[5];
    quint32 size = 0;
    // The first chunk is the main header whatever it calls itself.
    const bool mainHeaderRead = fetchFourCC(id) && fetchLe32(&size) && readMainHeader();
    if (mainHeaderRead) {
        // parseStrl handles one chunk per call and leaves the reader after it, or sets m_abort or
        // stop.
        while (!stop && !m_abort && m_reader.pos() < m_end)
            parseStrl();
    }
    leaveLevel(parentEnd, parentStated);
    return mainHeaderRead;
}

void AviReader::parseStrl()
{
    if (!roomFor(chunkHeaderSize, m_end)) {
        // Fewer than 8 bytes left in the hdrl: jumping to its end lets parseHdrl's loop finish.
        m_reader.seek(m_end);
        return;
    }
    char id[5];
    quint32 size = 0;
    if (!fetchFourCC(id) || !fetchLe32(&size))
        return;
    const qint64 payload = m_reader.pos();
    // Exact match only: any other chunk here, whatever its id, is walked as a stream list.
    if (sameIdExact(id, "JUNK")) {
        if (!moveTo(payload + qint64(size)))
            m_reader.seek(m_end);
        return;
    }
    if (size < 4) {
        // The list would end before its own type word.
        malformed = true;
        m_abort = true;
        return;
    }
    char type[5];
    if (!fetchFourCC(type))
        return;

    const bool parentStated = m_endIsStated;
    const qint64 parentEnd = enterLevel(payload + qint64(size));
    // Taken after enterLevel, so it is already clipped to the parent's end.
    const qint64 listEnd = m_end;
    enum Kind { KindNone, KindVideo, KindAudio, KindText } kind = KindNone;
    bool abandon = false;
    while (!m_abort && !abandon && roomFor(chunkHeaderSize, m_end) && countChunk()) {
        if (stop)
            break;
        const qint64 start = m_reader.pos();
        char subId[5];
        quint32 subSize = 0;
        if (!fetchFourCC(subId) || !fetchLe32(&subSize))
            break;
        const qint64 subPayload = m_reader.pos();
        if (sameId(subId, "strh")) {
            char fccType[5];
            // Only peeks at fccType, then seeks back so readStreamHeader reads the whole header
            // itself.
            if (!fetchFourCC(fccType) || !m_reader.seek(subPayload))
                break;
            if (sameIdExact(fccType, "vids")) {
                // Past maxVideoStreams the stream is skipped, and its strf is not stored.
                if (videoStreamCount < maxVideoStreams) {
                    if (!readStreamHeader(&videoStreamHeaders[videoStreamCount]))
                        break;
                    kind = KindVideo;
                } else {
                    kind = KindNone;
                }
            } else if (sameIdExact(fccType, "auds")) {
                if (!readStreamHeader(&audioStreamHeader))
                    break;
                kind = KindAudio;
            } else if (sameIdExact(fccType, "txts")) {
                if (!readStreamHeader(&textStreamHeader))
                    break;
                kind = KindText;
            } else {
                // A stream of a kind we do not know: the rest of its list is not ours.
                abandon = true;
                break;
            }
        } else if (sameId(subId, "strf")) {
            // The count rises only after a format is read, so a video strh without a strf leaves
            // its slot for the next video stream to overwrite.
            if (kind == KindVideo && videoStreamCount < maxVideoStreams) {
                if (!readVideoFormat(&videoFormats[videoStreamCount]))
                    break;
                ++videoStreamCount;
            }
        } else if (sameId(subId, "strd")) {
            // Back to the chunk id, since parseStrd keeps the bytes counted from the header.
            if (!m_reader.seek(start))
                break;
            if (subSize > strdMinimumSize) {
                parseStrd(subSize);
                // The first strd large enough ends the whole walk, movi included.
                stop = true;
            }
        }
        if (!moveTo(subPayload + qint64(subSize)))
            break;
    }
    leaveLevel(parentEnd, parentStated);
    if (!m_abort)
        m_reader.seek(listEnd);
}

void AviReader::parseStrd(quint32 chunkSize)
{
    if (chunkSize == 0)
        return;
    strdBuffer.clear();
    strdLength = 0;
    const qint64 start = m_reader.pos();
    const qint64 available = m_end - start;
    if (mode == MODE_GPS_TEXT) {
        // The bytes are counted from the chunk id, so the header comes first and
        // the payload's last 8 bytes are left out. A cut chunk gives what is there.
        const qint64 count =
            qMin(qMin<qint64>(chunkSize, available), maxKeptTextBytes - m_textKept);
        // Any shortfall, from the file or from the text limit, is marked truncated.
        if (count < qint64(chunkSize))
            truncated = true;
        m_textKept += count;
        strdBuffer.resize(int(count));
        // Shrinks to what was actually read.
        strdBuffer.resize(int(m_reader.read(strdBuffer.data(), count)));
        strdLength = strdBuffer.size();
        textLocation = TEXT_IN_STRD;
        return;
    }

    // One byte more than the probe reads, so the text is always NUL-terminated.
    char area[strdProbeBytes + 1];
    std::memset(area, 0, sizeof area);
    // Example: a chunkSize of 200 reads 128 bytes, 8 of header and up to 120 of text.
    const qint64 count = qMin<qint64>(qMin<qint64>(chunkSize, strdProbeBytes), available);
    const qint64 got = m_reader.read(area, count);
    if (got <= chunkHeaderSize)
        return;
    const char* text = area + chunkHeaderSize;
    // The text ends at its first NUL.
    const int textLength = int(strnlen(text, size_t(got - chunkHeaderSize)));
    const QString modelText = QString::fromUtf8(text, textLength);
    if (modelText.isEmpty())
        return;

    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    // Only the first non-empty line is matched against the model words.
    const QStringList lines = modelText.split(lineBreak, Qt::SkipEmptyParts);
    const QString modelLine = lines.isEmpty() ? QString() : lines.first();
    qCInfo(lcAviReader).noquote() << "model_buffer:" << modelText;

    for (const char* word : aviModelNames) {
        if (modelLine.contains(QLatin1String(word), Qt::CaseInsensitive))
            modelMatch = true;
    }
    // An excluded word overrides any accepted one, but only in exclude mode.
    if (mode == MODE_PROBE_EXCLUDE) {
        for (const char* word : aviExcludedModelNames) {
            if (modelLine.contains(QLatin1String(word), Qt::CaseInsensitive)) {
                modelMatch = false;
                modelExcluded = true;
            }
        }
    }
    // Set even when no word matched, which ends a plain probe at this hdrl.
    modelInfoSeen = true;
}

void AviReader::parseMovi(qint64 listSize)
{
    const qint64 listEnd = m_reader.pos() - 4 + listSize;
    const bool parentStated = m_endIsStated;
    const qint64 parentEnd = enterLevel(listEnd);
    while (!m_abort && roomFor(chunkHeaderSize, m_end) && countChunk()) {
        char id[5];
        quint32 size = 0;
        if (!fetchFourCC(id) || !fetchLe32(&size))
            break;
        const qint64 payload = m_reader.pos();
        // Text chunks are known by bytes 2 and 3 alone (case-sensitive); the stream number is
        // ignored.
        if (id[2] == 't' && id[3] == 'x') {
            if (textLocation == TEXT_NONE)
                textLocation = TEXT_IN_MOVI;
            const qint64 count =
                qMin(qMin<qint64>(size, m_end - payload), maxKeptTextBytes - m_textKept);
            // Past the limit the chunks are still walked, but no longer kept.
            if (count > 0 || m_textKept < maxKeptTextBytes) {
                QByteArray text(int(count), '\0');
                text.resize(int(m_reader.read(text.data(), count)));
                m_textKept += text.size();
                textChunks.append(text);
            }
        }
        // Chunks in the media list start on even positions.
        const qint64 next = (payload + qint64(size) + 1) & ~qint64(1);
        if (!moveTo(next))
            break;
    }
    leaveLevel(parentEnd, parentStated);
}

bool AviReader::readMainHeader()
{
    quint32 values[14];
    for (quint32& value : values) {
        if (!fetchLe32(&value))
            return false;
    }
    AviMainHeader& h = mainHeader;
    h.microSecPerFrame = values[0];
    h.maxBytesPerSec = values[1];
    h.paddingGranularity = values[2];
    h.flags = values[3];
    h.totalFrames = values[4];
    h.initialFrames = values[5];
    h.streams = values[6];
    h.suggestedBufferSize = values[7];
    h.width = values[8];
    h.height = values[9];
    for (int i = 0; i < 4; ++i)
        h.reserved[i] = values[10 + i];
    // Reset so the first stream header with a scale and rate sets the duration.
    durationMs = 0;
    return true;
}

bool AviReader::readStreamHeader(AviStreamHeader* header)
{
    AviStreamHeader h;
    quint32 values[10];
    if (!fetchFourCC(h.fccType) || !fetchFourCC(h.fccHandler))
        return false;
    for (quint32& value : values) {
        if (!fetchLe32(&value))
            return false;
    }
    h.flags = values[0];
    h.priorityAndLanguage = values[1];
    h.initialFrames = values[2];
    h.scale = values[3];
    h.rate = values[4];
    h.start = values[5];
    h.length = values[6];
    h.suggestedBufferSize = values[7];
    h.quality = values[8];
    h.sampleSize = values[9];
    *header = h;

    // The first header with a scale gives the duration: scale * 1000 (32-bit,
    // wrapping) / rate * length in double precision, truncated toward zero.
    if (durationMs == 0 && h.scale != 0 && h.rate != 0) {
        // Example: scale 1, rate 30 and length 900 give 1000 / 30 * 900 = 30000 ms.
        const quint32 product = h.scale * 1000u;
        const double ms = double(product) / double(h.rate) * double(h.length);
        // A duration past what an int holds is no duration.
        if (ms < 2147483648.0)
            durationMs = int(ms);
    }
    return true;
}

bool AviReader::readVideoFormat(AviVideoFormat* format)
{
    AviVideoFormat f;
    quint32 v[9];
    quint16 planes = 0;
    quint16 bitCount = 0;
    // The 40-byte BITMAPINFOHEADER: three 32-bit fields, two 16-bit fields, then six 32-bit
    // fields.
    if (!fetchLe32(&v[0]) || !fetchLe32(&v[1]) || !fetchLe32(&v[2]) || !fetchLe16(&planes)
        || !fetchLe16(&bitCount))
        return false;
    for (int i = 3; i < 9; ++i) {
        if (!fetchLe32(&v[i]))
            return false;
    }
    f.size = v[0];
    // Width and height are read as signed, as BITMAPINFOHEADER defines them.
    f.width = qint32(v[1]);
    f.height = qint32(v[2]);
    f.planes = planes;
    f.bitCount = bitCount;
    f.compression = v[3];
    f.sizeImage = v[4];
    f.xPelsPerMeter = qint32(v[5]);
    f.yPelsPerMeter = qint32(v[6]);
    f.colorsUsed = v[7];
    f.colorsImportant = v[8];
    *format = f;
    return true;
}
