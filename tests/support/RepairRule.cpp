#include "RepairRule.h"

#include <QRegularExpression>
#include <QtEndian>

#include <set>

namespace {

quint32 u32(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

bool isStreamChunk(const QByteArray& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9][0-9][a-z][a-z]$"));
    return pattern.match(QString::fromLatin1(id)).hasMatch();
}

// Whether the count bytes at `at` (1 to 12) begin a stream chunk and do not
// hold all of it.
bool isCutStreamStart(const QByteArray& bytes, qint64 at, qint64 count)
{
    if (count < 1 || count > 12 || at < 0 || at + count > bytes.size())
        return false;
    if (count >= 8 && 8 + qint64(u32(bytes, at + 4)) <= count)
        return false;
    const QByteArray id = bytes.mid(int(at), int(qMin<qint64>(count, 4)));
    return id.indexOf('\0') < 0 && isStreamChunk(id + QByteArray("00aa").mid(id.size()));
}

// Whether something recorded starts at `at` in bytes, or after JUNK-like
// chunks that follow it, or after a gap of zeros: a recorded chunk (or a list
// that may hold some), complete or cut short, or the cut header of one.
bool recordedChunkFrom(const QByteArray& bytes, qint64 at)
{
    const qint64 size = bytes.size();
    for (int step = 0; step < 1000; ++step) {
        if (size - at < 8)
            return isCutStreamStart(bytes, at, size - at);
        if (bytes.mid(int(at), 8) == QByteArray(8, '\0'))
            return bytes.mid(int(at)).count('\0') != int(size - at);
        const QByteArray id = bytes.mid(int(at), 4);
        const quint32 chunkSize = u32(bytes, at + 4);
        if (at + 8 + qint64(chunkSize) > size)
            return isStreamChunk(id);
        if (isStreamChunk(id) || id == "LIST")
            return true;
        at += 8 + qint64(chunkSize) + (chunkSize & 1);
    }
    return true;
}

} // namespace

QString repairRuleViolation(const QByteArray& before, const QByteArray& after)
{
    if (after == before)
        return QString();
    const qint64 size = after.size();
    if (size < 12 || !after.startsWith("RIFF"))
        return QStringLiteral("changed into something that is not RIFF");
    if (qint64(u32(after, 4)) + 8 != size)
        return QStringLiteral("RIFF size + 8 is %1, the file %2 bytes: not complete")
            .arg(qint64(u32(after, 4)) + 8)
            .arg(size);
    if (size < before.size())
        return QStringLiteral("file cut from %1 to %2 bytes").arg(before.size()).arg(size);

    // The original's header list: where the movi data starts and which fields
    // a repair may patch (main header counts, stream lengths and rates).
    std::set<qint64> fields = {4, 36, 48};
    qint64 p = 12;
    for (int n = 0;; ++n) {
        if (n == 100000 || p + 12 > before.size())
            return QStringLiteral("changed a file that has no movi list");
        const QByteArray id = before.mid(int(p), 4);
        const quint32 chunkSize = u32(before, p + 4);
        p += 8;
        if (id == "LIST") {
            const QByteArray type = before.mid(int(p), 4);
            p += 4;
            if (type == "movi")
                break;
            if (type != "hdrl" && type != "strl")
                p += qint64(chunkSize) - 4;
        } else {
            if (id == "strh") {
                fields.insert(p + 24);
                fields.insert(p + 32);
            }
            p += chunkSize;
        }
    }
    const qint64 d = p;
    fields.insert(d - 8);
    for (qint64 i = 0; i < d; ++i) {
        if (before.at(int(i)) == after.at(int(i)))
            continue;
        bool patched = false;
        for (qint64 at : fields)
            patched = patched || (i >= at && i < at + 4);
        if (!patched)
            return QStringLiteral("header byte %1 changed").arg(i);
    }

    const qint64 x = d - 4 + qint64(u32(after, d - 8));
    if (x < d || x + 8 > size || after.mid(int(x), 4) != "idx1")
        return QStringLiteral("no index where the movi list ends (%1)").arg(x);
    const quint32 indexBytes = u32(after, x + 4);
    const qint64 indexEnd = x + 8 + qint64(indexBytes);
    if (indexBytes % 16 != 0 || indexBytes == 0 || indexEnd > size)
        return QStringLiteral("index of %1 bytes").arg(indexBytes);
    if (indexEnd != size
        && (indexEnd + 8 > size || after.mid(int(indexEnd), 4) != "JUNK"
            || indexEnd + 8 + qint64(u32(after, indexEnd + 4)) != size))
        return QStringLiteral("bytes after the index that no chunk holds");
    // The index walks the movi list from its start to the index.
    const qint64 entries = indexBytes / 16;
    const qint64 firstOffset = u32(after, x + 8 + 8);
    const qint64 base = firstOffset == d ? 0 : d - 4;
    qint64 pos = d;
    bool odd = false;
    for (qint64 k = 0; k < entries; ++k) {
        const qint64 entry = x + 8 + 16 * k;
        const qint64 at = base + u32(after, entry + 8);
        if (at != pos && !(odd && at == pos + 1))
            return QStringLiteral("index entry %1 at %2, the chunk before ends at %3")
                .arg(k)
                .arg(at)
                .arg(pos);
        const quint32 chunkSize = u32(after, entry + 12);
        if (at + 8 + qint64(chunkSize) > x || after.mid(int(at), 4) != after.mid(int(entry), 4)
            || u32(after, at + 4) != chunkSize)
            return QStringLiteral("index entry %1 does not describe the chunk at %2").arg(k).arg(at);
        pos = at + 8 + chunkSize;
        odd = (chunkSize & 1) != 0;
    }
    // Only the cut start of a chunk (its header, or a picture without its
    // start code) may follow the last indexed chunk, when the index comes
    // right after it.
    const bool padByte = odd && x == pos + 1;
    const bool cutHeader = isCutStreamStart(before, pos, x - pos)
                           || (odd && isCutStreamStart(before, pos + 1, x - pos - 1));
    if (x != pos && !padByte && !cutHeader)
        return QStringLiteral("the movi list runs on after its last indexed chunk");
    // Every byte the camera wrote up to the index is as it was (a pad byte
    // may become 0).
    for (qint64 i = d; i < qMin<qint64>(x, before.size()); ++i) {
        if (before.at(int(i)) != after.at(int(i)) && !(padByte && i == pos))
            return QStringLiteral("recorded byte %1 changed").arg(i);
    }

    // What the index was written over held nothing recorded.
    if (cutHeader ? recordedChunkFrom(before, x)
                  : recordedChunkFrom(before, pos) && (!odd || recordedChunkFrom(before, pos + 1)))
        return QStringLiteral("recorded bytes after %1 were overwritten").arg(pos);
    return QString();
}
