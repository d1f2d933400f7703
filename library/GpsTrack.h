#pragma once

#include "library/GpsPoint.h"

#include <QByteArray>
#include <QList>

#include <cstdio>

// The GPS route of one recording: the RMC sentences of one source turned into
// points, with a validity flag. Built completely by its constructor.
//
// Every parse works in buffers of its own, so tracks may be built on several
// threads at once. Sentences are read field by field within fixed limits; a
// malformed one gives zero wherever its fields hold no number, never a read
// outside its text.
class GpsTrack
{
public:
    enum SourceType {
        SOURCE_AVI = 0, // the text of the AVI's strd chunk
        SOURCE_MP4 = 1, // the samples of the text track, else the udat box
        SOURCE_DAT = 2, // the .DAT sidecar of an AVI
    };

    // Longest sentence taken from a text-track sample or a sidecar, and from a
    // strd or udat line; longest field of a sentence.
    static constexpr int maxSampleSentence = 255;
    static constexpr int maxLineSentence = 1023;
    static constexpr int maxField = 50;
    // Bytes before the sentences of a sidecar (its first line holds the magic).
    static constexpr int datHeadSize = 26;
    // Most GPS text taken from any one source (a sidecar, a strd chunk, the
    // text chunks or samples, an udat box): a camera writes a sentence or two
    // of about 80 bytes a second, so 16 MiB are two days of sentences while a
    // recording is minutes long. Larger text is read only up to here, so a
    // hostile size costs no more memory than this.
    static constexpr qint64 maxTrackText = 16 * 1024 * 1024;
    static constexpr qint64 maxDatText = maxTrackText;

    // Reads the points of file (owned by the caller; null gives no points) at once.
    GpsTrack(FILE* file, int sourceType);
    // A track without points, to be filled by one of the parse steps below.
    explicit GpsTrack(int sourceType);
    ~GpsTrack();
    GpsTrack(const GpsTrack&) = delete;
    GpsTrack& operator=(const GpsTrack&) = delete;

    // count and points when the track is valid; 0 and null otherwise.
    int pointCount() const;
    const GpsPoint* pointData() const;

    // The building steps. Each one replaces whatever points the track held.
    void loadFromAvi(FILE* file);
    void loadFromMp4(FILE* file);
    void parseDatFile(FILE* file);
    // strdBytes are counted from the chunk id: "strd", its size, then the text.
    void parseStrdText(const QByteArray& strdBytes);
    // The udat payload: 8 bytes of camera text, then the sentences.
    void parseUdatText(const char* payload, int length);
    // One sentence per NUL-terminated sample, whatever its type.
    void parseSentenceList(const QList<char*>& samples);
    // The whole sidecar: its head and the "$"-separated sentences.
    void parseDatBytes(const QByteArray& fileBytes);

    // Fills point index (0 <= index < count) from one NUL-terminated sentence.
    void parseRmcSentence(const char* text, int index);
    // Copies the field at position into field (fieldSize bytes, so at most
    // fieldSize - 1 characters) and returns where the next field starts;
    // at the end of the text (or for a null position) the field is empty.
    static const char* nextField(const char* position, char* field, int fieldSize);

    int sourceType;
    // Set once any point passed the source's validity rule; never cleared.
    bool valid = false;
    // The heading filter's history of whole-degree courses (-1: empty).
    int lastCourse = -1;
    int previousCourse = -1;
    int count = 0;
    // count points, owned by the track.
    GpsPoint* points = nullptr;

private:
    void reset(int pointTotal);
    // strd and udat text: lines beginning with "$GNRMC" or "$GPRMC".
    void parseLines(const char* text, int length);
    // Inside the range the map can show; the latitude bound is 30, not -90.
    static bool inRange(const GpsPoint& point);
    quint16 filterHeading(double course, int index);
};
