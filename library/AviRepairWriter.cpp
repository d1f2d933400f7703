#include "library/AviRepairWriter.h"

#include "library/AviRepairPlan.h"
#include "platform/WinFile.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace {

// The index is written in pieces of this size.
constexpr qint64 writeBlock = 64 * 1024;

// The bytes of [offset, offset + count) as they are now; the part past the
// end of the file is simply missing from the result.
bool saveBytes(WinFile& file, qint64 offset, qint64 count, qint64 fileSize, QByteArray* out)
{
    const qint64 existing = qBound<qint64>(0, fileSize - offset, count);
    out->resize(int(existing));
    return existing == 0 || file.readAt(offset, out->data(), existing) == existing;
}

QByteArray fieldBytes(const AviRepairPlan::Field& field)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(field.value, bytes.data());
    return bytes;
}

} // namespace

AviRepairWriter::AviRepairWriter(WinFile& file, const AviRepairPlan& plan)
    : m_file(file), m_plan(plan)
{
}

bool AviRepairWriter::write()
{
    if (!save())
        return false;
    if (writeStages())
        return true;
    m_error = m_file.lastError();
    undo();
    return false;
}

// What the plan overwrites, read before anything is written.
bool AviRepairWriter::save()
{
    const auto failed = [this] {
        m_error = m_file.lastError() != 0 ? m_file.lastError() : EIO;
        return false;
    };
    if (!saveBytes(m_file, m_plan.tailOffset(), m_plan.tailSize(), m_plan.fileSize, &m_savedTail))
        return failed();
    m_savedFields.resize(m_plan.fields.size());
    for (size_t i = 0; i < m_plan.fields.size(); ++i) {
        if (!saveBytes(m_file, m_plan.fields[i].offset, 4, m_plan.fileSize, &m_savedFields[i])
            || m_savedFields[i].size() != 4)
            return failed();
    }
    m_saved = true;
    return true;
}

// Writes the plan into the file, in an order that keeps it readable at every
// step. A reader that walks the chunks skips a JUNK chunk only when it ends
// inside the file, and reads one that reaches past the end byte by byte; so
// first a JUNK chunk is put where the index goes, reaching to the repaired
// end, and the file grows to that end; then the index is written inside it,
// and only then gets its own id. The head fields follow, the RIFF size last,
// since a RIFF size that matches the file marks it complete. Each stage is
// flushed to the device before the next, so a repair stopped anywhere leaves
// every recorded chunk in place and readable, and the next repair completes it.
bool AviRepairWriter::writeStages()
{
    const AviRepairPlan& plan = m_plan;
    WinFile& file = m_file;
    const qint64 tailAt = plan.tailOffset();
    const qint64 tailSize = plan.tailSize();
    // Tail bytes [from, to), relative to tailAt, written in blocks.
    QByteArray block(int(qMin(writeBlock, tailSize)), Qt::Uninitialized);
    const auto writeTail = [&](qint64 from, qint64 to) {
        for (qint64 done = from; done < to; done += block.size()) {
            const qint64 n = qMin<qint64>(block.size(), to - done);
            plan.tailBytes(done, block.data(), n);
            if (!file.writeAt(tailAt + done, block.constData(), n))
                return false;
        }
        return true;
    };
    const qint64 entries = plan.indexOffset + 8 - tailAt; // relative
    const qint64 repairedSize = plan.repairedSize();
    char cover[9];
    plan.tailBytes(0, cover, entries);
    std::memcpy(cover + entries - 8, "JUNK", 4);
    qToLittleEndian<quint32>(quint32(repairedSize - plan.indexOffset - 8), cover + entries - 4);
    const auto writeField = [&file](const AviRepairPlan::Field& field) {
        return file.writeAt(field.offset, fieldBytes(field).constData(), 4);
    };
    bool ok = file.writeAt(tailAt, cover, entries)
              && (file.size() >= repairedSize || file.truncate(repairedSize)) && file.sync()
              && writeTail(entries, tailSize) && file.sync() && writeTail(entries - 8, entries)
              && file.sync();
    // fields[0] is the RIFF size.
    for (size_t i = 1; ok && i < plan.fields.size(); ++i)
        ok = writeField(plan.fields[i]);
    ok = ok && file.sync();
    return ok && writeField(plan.fields.front()) && file.sync();
}

void AviRepairWriter::undo()
{
    if (!m_saved)
        return;
    const WinFile::Change change = m_file.change();
    // What is put back goes to this open file, whatever its path names now.
    m_file.unguard();
    if (change == WinFile::Altered) {
        for (size_t i = 0; i < m_plan.fields.size(); ++i) {
            const AviRepairPlan::Field& field = m_plan.fields[i];
            char now[4];
            if (m_file.readAt(field.offset, now, 4) == 4
                && std::memcmp(now, fieldBytes(field).constData(), 4) == 0)
                m_file.writeAt(field.offset, m_savedFields[i].constData(), 4);
        }
    } else {
        for (size_t i = 0; i < m_plan.fields.size(); ++i)
            m_file.writeAt(m_plan.fields[i].offset, m_savedFields[i].constData(), 4);
        m_file.writeAt(m_plan.tailOffset(), m_savedTail.constData(), m_savedTail.size());
        m_file.truncate(m_plan.fileSize);
    }
    m_file.sync();
    m_saved = false;
}
