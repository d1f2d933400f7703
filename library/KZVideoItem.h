#pragma once

#include "library/KZVideoItemBase.h"

#include <QDateTime>
#include <QString>

class GpsTrack;

// One recording file: what the program knows of it and its GPS track.
class KZVideoItem : public KZVideoItemBase
{
    Q_OBJECT

public:
    // Builds the recording of path (as it is on disk), or of its "_RCVR" twin
    // when path is gone. An interrupted AVI ("_EXIT") is repaired and moved to
    // its "_RCVR" name first, and its first copy in a sibling type folder gets
    // its head and its "_RCVR" name; an interrupted MP4 or MOV is refused. Then
    // the file is probed: durationMs is 0 when it is not accepted. Runs on the
    // loading worker.
    KZVideoItem(const QString& path, const QDateTime* start);
    ~KZVideoItem() override;

    bool isValid() const { return durationMs != 0; }
    const QDateTime& startTime() const { return start; }
    GpsTrack* track() const { return m_track; }

    // The base name of path without its "_EXIT" tag, for the list's name column.
    QString baseNameWithoutExit() const { return baseNameWithoutExit(path); }
    static QString baseNameWithoutExit(const QString& path);
    // The start time as "MM-dd HH:mm", "NONAME" without one.
    QString startListText() const { return startListText(start); }
    static QString startListText(const QDateTime& start);

    // Acceptance of an AVI recording: sets durationMs, 0 when refused.
    void validateAvi();
    // Acceptance of an MP4 or MOV recording: sets durationMs, 0 when refused.
    void loadMp4Duration();
    // Replaces the GPS track: from the AVI's .DAT sidecar when there is one,
    // else from the recording itself. Runs on a pool thread.
    void loadGps();
    // Builds the GPS track unless there is one, between loadAVIInfoStarted and
    // loadAVIInfoEnd. Runs on a pool thread, one recording at a time.
    void loadAVIInfo();

    quint32 durationMs = 0;
    bool checked = false;
    bool newlyAdded = true;
    // The path upper-cased and cleaned: the recording's identity and display name.
    QString path;
    QDateTime start;
    // The path as it is on disk. Linux file systems tell letter cases apart, so
    // every file access goes through this one, never through the upper-cased path.
    QString filePath;
    // Why the repair of this interrupted recording was refused (locked,
    // read-only, no space, changed while it was read, ...), or what it could
    // not do besides (its copy not repaired, a move that failed); empty when
    // all was done or nothing was tried.
    QString repairRefusal;

signals:
    void loadAVIInfoStarted();
    void loadAVIInfoEnd();

private:
    // The repair and companion step of the constructor.
    void repairInterrupted();

    // Owned; replaced by loadGps, read by the GUI only after loadAVIInfoEnd.
    GpsTrack* m_track = nullptr;
};
