#pragma once

#include <QObject>
#include <QString>

// Repair of AVI recordings the camera left unfinished ("_EXIT" in the name):
// the recorded chunks are walked, the header counts, list sizes and an idx1
// index are written into the file in place, and the file is moved to its
// "_RCVR" name. Never instantiated; static functions only.
class KZAVIRepair : public QObject
{
    Q_OBJECT

public:
    // Repairs path in place and moves it to its "_RCVR" name, given in newPath.
    // True when repaired (also when the move failed, which is logged) and when
    // the file needed nothing (then newPath is untouched and nothing is
    // written). False, with the file unchanged, when it cannot be opened for
    // writing, is not RIFF, has no movi list, yields fewer than 5 first-video
    // chunks, is refused as malformed, or a write fails.
    static bool repairFile(QString& path, QString& newPath);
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
