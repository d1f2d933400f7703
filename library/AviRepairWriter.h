#pragma once

#include <QByteArray>

#include <vector>

class AviRepairPlan;
class WinFile;

// The writing half of the in-place repair: writes a repairable plan into its
// open file in flushed stages, and puts back what it wrote when a step fails
// or when the file turns out to have changed under it.
class AviRepairWriter
{
public:
    // Both must outlive this object.
    AviRepairWriter(WinFile& file, const AviRepairPlan& plan);
    AviRepairWriter(const AviRepairWriter&) = delete;
    AviRepairWriter& operator=(const AviRepairWriter&) = delete;

    // Writes the plan; false (error() says why) when a step failed, after
    // putting back what was written.
    bool write();
    // The errno of the step write() failed at (WinFile::changedError when the
    // file changed under it), 0 before.
    int error() const { return m_error; }
    // Puts back what write() changed. A file that only its writer changed
    // (also one whose name now names another file) gets every byte and its
    // size back. A file another program wrote, cut or grew gets back only the
    // head fields that still hold what the repair wrote: the rest, and the
    // size, are that program's. Nothing is written when nothing was.
    void undo();

private:
    bool save();
    bool writeStages();

    WinFile& m_file;
    const AviRepairPlan& m_plan;
    bool m_saved = false;
    int m_error = 0;
    QByteArray m_savedTail;
    std::vector<QByteArray> m_savedFields;
};
