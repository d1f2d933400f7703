#pragma once

#include <QObject>
#include <QString>

// Repair of AVI recordings the camera left unfinished ("_EXIT" in the name):
// the recorded chunks are walked, the header counts, list sizes and an idx1
// index are written into the file in place, and the file is moved to its
// "_RCVR" name. Never instantiated; static functions only.
//
// Whatever happens, a recording is never lost nor hidden: the repair writes
// only the header fields it patches and the index after the last recorded
// chunk, a file it cannot repair that way stays byte for byte as it was, and a
// repair stopped at any point is completed by the next one.
class KZAVIRepair : public QObject
{
    Q_OBJECT

public:
    enum Result {
        Refused, // left as it was
        Complete, // needed nothing
        Repaired, // rewritten in place
    };

    // Repairs path in place and moves it to its "_RCVR" name, given in newPath.
    // True when repaired (also when the move failed, which is logged; newPath
    // then stays as it was, since the file is still at path) and when the file
    // needed nothing (then nothing is written). False, with the file
    // unchanged, when it cannot be opened for writing, another program holds
    // it for writing, it is not RIFF, has no movi list, yields fewer than 5
    // first-video chunks, cannot be repaired without overwriting a complete
    // recorded chunk, or a write fails.
    static bool repairFile(QString& path, QString& newPath);
    // The recording list's step for an unfinished recording: repairs it in
    // place, then the first copy of it in the sibling type folders (a copy of
    // the same recording that can be written), and moves both to their "_RCVR"
    // names, the recording last. A copy that cannot be repaired stays as it
    // was under its old name; a recording whose "_RCVR" name is taken keeps
    // its name, and then so does its copy. *movedTo gets the recording's new
    // path when it was moved. False when the recording was refused, also when
    // another program changed or replaced it before its move (what the repair
    // wrote is then put back); *refusal (when given) then says why, in a few
    // words. When the recording was repaired but the copy was not, or a move
    // failed, the result is true and *refusal says what was not done. A
    // complete recording under its "_EXIT" name that a repair finished (every
    // byte a repair writes is there as a repair writes it) is moved as a
    // repaired one; one the camera finished keeps its name, and only its copy
    // gets the "_RCVR" name.
    static bool repairRecording(const QString& path, QString* movedTo,
                                QString* refusal = nullptr);
    // Writes the first min(size of src, 51200) bytes of src over the start of
    // dest (created when missing); false when either cannot be opened or the
    // write fails.
    static bool copyFileHead(const QString& dest, const QString& src);
    // path's folder, then its base name with every `from` replaced by `to`
    // (any letter case) and its suffix.
    static QString recoveredPath(const QString& path, const QString& from, const QString& to);
    // Moves src to dst, never replacing an existing dst; a failure is logged.
    // Returns true in every case.
    static bool moveFile(const QString& src, const QString& dst);

    // Bytes of a repaired recording copied over the start of its copies.
    static constexpr qint64 headCopyBytes = 51200;

private:
    KZAVIRepair() = delete;
};
