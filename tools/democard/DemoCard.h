#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One recording of the demo card.
struct DemoRecording
{
    enum Kind {
        AviStrd, // AVI, GPS sentences in the strd chunk
        AviSidecar, // AVI, GPS sentences in the .DAT file beside it
        Mp4TextTrack, // MP4, GPS sentences as samples of a text track
        Mp4Udat, // MP4, GPS sentences in a udat box after moov
        AviUnfinished, // AVI the camera did not finish ("_EXIT"), GPS in strd
    };
    Kind kind = AviStrd;
    // Folder below the card's root: "DCIM", "EVENT" or "PARKING/100MEDIA".
    QString folder;
    QString fileName;
    // Start, counted in seconds from the start of the drive, and length.
    int driveSecond = 0;
    int seconds = 8;
    // The camera's model text (strd model line, EMTO box or udat head).
    QByteArray model;
    // A sibling type folder that gets a copy of the file under the same name.
    QString copyFolder;

    QString relativePath() const { return folder + QLatin1Char('/') + fileName; }
};

// The demo card: type folders "DCIM", "EVENT" (read-only files) and
// "PARKING/100MEDIA" with short recordings of every kind the viewer reads, cut
// from one drive, and the list file "recordings.txt" naming them.
class DemoCard
{
public:
    static constexpr int width = 640;
    static constexpr int height = 360;
    static constexpr int fps = 30;
    static constexpr int sampleRate = 22050;

    // When the drive starts, in the camera's local time (UTC+3), which file
    // names give.
    static QDateTime driveStart();
    static QString kindText(DemoRecording::Kind kind);
    // The recordings in the order of the drive.
    static QList<DemoRecording> plan();

    // Writes the card into outDir, replacing an earlier demo card there; a
    // folder holding camera folders that this tool did not write is refused.
    // Gives the absolute paths of the recordings (copies included) in list order.
    static bool write(const QString& outDir, QStringList* recordings, QString* error);
};
