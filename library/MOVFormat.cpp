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
    int height = 0;
    bool cut = false;
    walkLevel(offset, length, depth, &height, &cut);
}

void MOVFormat::walkLevel(qint64 offset, qint64 length, int depth, int* height, bool* cut)
{
    const qint64 end = offset + length;
    qint64 pos = offset;
    while (pos < end && !m_gaveUp) {
        if (++m_boxesRead > maxBoxesRead) {
            m_gaveUp = true;
            return;
        }
        // A size field that ends the range ends the level, whatever it says.
        if (pos + 4 == end)
            return;
        const Box box = boxAt(pos);
        if (box.size == 0)
            return;
        if (box.kind == Box::Mvhd) {
            durationMs = box.durationMs;
            durationFound = true;
            ++m_durationsSet;
        } else if (box.kind == Box::Model) {
            if (box.namesSupportedModel)
                supportedModel = true;
            if (durationFound)
                return;
        } else if (box.kind == Box::Container) {
            // The child range is the box's whole size from after its header, so
            // it reaches 8 bytes past the box, as the camera's readers always did.
            int below = 0;
            if (depth < maxDepth)
                walkChildren(pos, box.size, depth + 1, &below, cut);
            else
                *cut = true;
            *height = qMax(*height, 1 + below);
        }
        // Sizes are at least 1 and positions 64-bit: every step moves forward.
        pos += box.size;
    }
}

// The walk of a container's children depends only on where it starts, how
// deep it is and whether a duration is known when it starts: the same walk
// met again has the same effect, which is applied without walking it again.
// A walk that no depth limit cut short is the same at any depth that leaves
// room for all its levels; one that was cut short is kept for its depth.
void MOVFormat::walkChildren(qint64 pos, quint32 size, int depth, int* height, bool* cut)
{
    const WalkKey anyDepth{pos, durationFound, -1};
    const WalkKey atDepth{pos, durationFound, depth};
    auto done = m_walks.constFind(anyDepth);
    if (done == m_walks.constEnd() || depth + done->height > maxDepth)
        done = m_walks.constFind(atDepth);
    if (done != m_walks.constEnd()) {
        if (done->setsDuration) {
            durationMs = done->durationMs;
            durationFound = true;
            ++m_durationsSet;
        }
        if (done->namesSupportedModel)
            supportedModel = true;
        *height = done->height;
        *cut = *cut || done->cut;
        return;
    }
    const qint64 setBefore = m_durationsSet;
    Walk walk;
    walkLevel(pos + 8, size, depth, height, &walk.cut);
    if (m_gaveUp)
        return;
    *cut = *cut || walk.cut;
    walk.height = *height;
    walk.setsDuration = m_durationsSet != setBefore;
    walk.durationMs = durationMs;
    // Once set, the flag stays set: a later replay finds it set already.
    walk.namesSupportedModel = supportedModel;
    m_walks.insert(walk.cut ? atDepth : anyDepth, walk);
}

MOVFormat::Box MOVFormat::boxAt(qint64 pos)
{
    const auto known = m_boxes.constFind(pos);
    if (known != m_boxes.constEnd())
        return *known;
    Box box;
    box.size = m_reader.be32At(pos);
    if (box.size != 0) {
        const quint32 type = m_reader.be32At(pos + 4);
        if (type == readBe32("mvhd")) {
            box.kind = Box::Mvhd;
            box.durationMs = readMvhd(pos);
        } else if (type == readBe32("EMTO") || type == readBe32("udat")) {
            box.kind = Box::Model;
            box.namesSupportedModel = readModelBox(pos, box.size);
        } else if (isContainer(type)) {
            box.kind = Box::Container;
        }
    }
    m_boxes.insert(pos, box);
    return box;
}

int MOVFormat::readMvhd(qint64 pos)
{
    // Version-0 layout whatever the version byte says: version and flags,
    // creation and modification time, time scale, duration.
    unsigned char mvhd[20];
    m_reader.readAt(pos + 8, mvhd, sizeof(mvhd));
    const quint32 timeScale = readBe32(mvhd + 12);
    const quint32 duration = readBe32(mvhd + 16);
    const double ms = timeScale == 0 ? 0.0 : duration * 1000.0 / timeScale;
    // A 32-bit duration over a small time scale can exceed what an int holds.
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

bool MOVFormat::readModelBox(qint64 pos, quint32 size)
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
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
