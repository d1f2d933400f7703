#include "library/MOVFormat.h"

#include "library/LibraryLog.h"
#include "library/Mp4Text.h"

#include <QByteArray>
#include <QString>

#include <climits>

namespace {

// The box types whose payload is a list of child boxes, in the camera's order.
const char* const movContainerTypes[] = {"moov", "trak", "udta", "tref", "imap", "mdia",
                                         "minf", "stbl", "edts", "mdra", "rmra", "imag",
                                         "vnrp", "dinf"};

// A model box must name one of these, in any letter case, anywhere in its text.
const char* const movModelNames[] = {"DORVEL", "TESKAN", "BLOR", "TOVK", "VANTE", "PRENO",
                                     "WIRTUS", "QUILAN", "KelmaS", "JuvoS", "MIRDON"};

// Model text is read up to this many payload bytes.
constexpr qint64 maxModelText = 1024;

bool isContainer(quint32 type)
{
    for (const char* name : movContainerTypes) {
        if (readBe32(name) == type)
            return true;
    }
    return false;
}

} // namespace

MOVFormat::MOVFormat(FILE* f)
    : file(f),
      m_reader(f)
{
}

int MOVFormat::supportedDuration(FILE* file)
{
    MOVFormat format(file);
    format.Parse(0, format.m_reader.size(), 0);
    if (format.m_gaveUp)
        return 0;
    return format.supportedModel ? format.durationMs : 0;
}

void MOVFormat::Parse(qint64 offset, qint64 length, int depth)
{
    const qint64 end = offset + length;
    qint64 pos = offset;
    while (pos < end && !m_gaveUp) {
        if (++m_boxesRead > maxBoxesRead) {
            m_gaveUp = true;
            return;
        }
        const quint32 size = m_reader.be32At(pos);
        if (size == 0 || pos + 4 == end)
            return;
        const quint32 type = m_reader.be32At(pos + 4);
        if (type == readBe32("mvhd")) {
            readMvhd(pos);
        } else if (type == readBe32("EMTO") || type == readBe32("udat")) {
            readModelBox(pos, size);
            if (durationFound)
                return;
        }
        // The child range is the box's whole size from after its header, so it
        // reaches 8 bytes past the box, as the camera's readers always did.
        if (isContainer(type) && depth < maxDepth)
            Parse(pos + 8, size, depth + 1);
        // Sizes are at least 1 and positions 64-bit: every step moves forward.
        pos += size;
    }
}

void MOVFormat::readMvhd(qint64 pos)
{
    // Version-0 layout whatever the version byte says: version and flags,
    // creation and modification time, time scale, duration.
    unsigned char mvhd[20];
    m_reader.readAt(pos + 8, mvhd, sizeof(mvhd));
    const quint32 timeScale = readBe32(mvhd + 12);
    const quint32 duration = readBe32(mvhd + 16);
    const double ms = timeScale == 0 ? 0.0 : duration * 1000.0 / timeScale;
    // A 32-bit duration over a small time scale can exceed what an int holds.
    durationMs = ms >= double(INT_MAX) ? INT_MAX : int(ms);
    durationFound = true;
}

void MOVFormat::readModelBox(qint64 pos, quint32 size)
{
    QByteArray bytes(int(maxModelText), '\0');
    const qint64 count = size < 8 ? 0 : qMin<qint64>(qint64(size) - 8, maxModelText);
    m_reader.readAt(pos + 8, bytes.data(), count);
    bytes.truncate(int(count));
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QString text = QString::fromUtf8(bytes);
    qCInfo(lcMp4Reader) << "model name:" << text << size << "MOVFormat::Parse";
    for (const char* word : movModelNames) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive)) {
            supportedModel = true;
            break;
        }
    }
}
