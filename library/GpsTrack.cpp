#include "library/GpsTrack.h"

#include "library/AviReader.h"
#include "library/ByteReader.h"
#include "library/Mp4Text.h"

#include <QString>
#include <QVector>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double knotsToKmh = 1.852;
// A course this far from the shown heading is taken at once; closer ones must
// repeat before they replace it, so the arrow does not jitter.
constexpr double headingJitter = 5.0;

// A number as the C library's atof reads it (leading blanks, an optional sign,
// then as much of a number as there is; 0 when there is none), but always with
// "." as the decimal point whatever the process locale, and 0 for anything that
// is not finite.
double readNumber(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    if (*text == '+' && text[1] != '-')
        ++text;
    double value = 0.0;
    const std::from_chars_result result =
        std::from_chars(text, text + std::strlen(text), value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return value;
}

// ddmm.mmmm (or dddmm.mmmm) to degrees.
double degreesOf(double value)
{
    const double v = value / 100.0;
    const double degrees = std::trunc(v);
    const double result = degrees + (v - degrees) * 100.0 / 60.0;
    return std::isfinite(result) ? result : 0.0;
}

// The three two-digit numbers at the start of text, or false when one of the
// six characters is not a digit.
bool readDigitPairs(const char* text, int pairs[3])
{
    for (int i = 0; i < 6; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    for (int i = 0; i < 3; ++i)
        pairs[i] = 10 * (text[2 * i] - '0') + (text[2 * i + 1] - '0');
    return true;
}

// The text of one line or part as Latin-1 into area (areaSize bytes, NUL added),
// cut to fit; characters outside Latin-1 become "?" as QString::toLatin1 makes them.
void copyLatin1(const QChar* text, int length, const char* prefix, char* area, int areaSize)
{
    int n = 0;
    for (; prefix && *prefix && n < areaSize - 1; ++prefix)
        area[n++] = *prefix;
    for (int i = 0; i < length && n < areaSize - 1; ++i) {
        const ushort c = text[i].unicode();
        area[n++] = c < 0x100 ? char(c) : '?';
    }
    area[n] = '\0';
}

bool startsWithRmc(const QChar* text, int length, bool withDollar)
{
    const char* names[] = {"$GNRMC", "$GPRMC"};
    const int skip = withDollar ? 0 : 1;
    if (length < 6 - skip)
        return false;
    for (const char* name : names) {
        bool same = true;
        for (int i = skip; i < 6 && same; ++i)
            same = text[i - skip] == QLatin1Char(name[i]);
        if (same)
            return true;
    }
    return false;
}

struct Span
{
    int start;
    int length;
};

} // namespace

GpsTrack::GpsTrack(FILE* file, int type) : sourceType(type)
{
    if (!file)
        return;
    switch (sourceType) {
    case SOURCE_AVI:
        loadFromAvi(file);
        break;
    case SOURCE_MP4:
        loadFromMp4(file);
        break;
    case SOURCE_DAT:
        parseDatFile(file);
        break;
    default:
        break;
    }
}

GpsTrack::GpsTrack(int type) : sourceType(type) {}

GpsTrack::~GpsTrack()
{
    delete[] points;
}

int GpsTrack::pointCount() const
{
    return valid ? count : 0;
}

const GpsPoint* GpsTrack::pointData() const
{
    return valid ? points : nullptr;
}

void GpsTrack::reset(int pointTotal)
{
    delete[] points;
    points = pointTotal > 0 ? new GpsPoint[size_t(pointTotal)]() : nullptr;
    count = qMax(0, pointTotal);
    valid = false;
    lastCourse = -1;
    previousCourse = -1;
}

bool GpsTrack::inRange(const GpsPoint& point)
{
    return point.latitude > 30.0 && point.latitude < 90.0 && point.longitude > -180.0
           && point.longitude < 180.0;
}

// ---- Sources -------------------------------------------------------------

void GpsTrack::loadFromAvi(FILE* file)
{
    reset(0);
    // Only the strd text is used; text chunks of the movi list are not.
    AviReader reader(file, AviReader::MODE_GPS_TEXT);
    if (reader.textLocation == AviReader::TEXT_IN_STRD && !reader.strdBuffer.isEmpty())
        parseStrdText(reader.strdBuffer);
}

void GpsTrack::loadFromMp4(FILE* file)
{
    reset(0);
    QList<char*> samples;
    readTextTrackSamples(file, samples);
    if (!samples.isEmpty()) {
        parseSentenceList(samples);
        for (char* sample : samples)
            std::free(sample);
        return;
    }
    char* payload = nullptr;
    int boxSize = 0;
    if (readUdatBox(file, &payload, &boxSize) && payload) {
        parseUdatText(payload, boxSize - 8);
        std::free(payload);
    }
}

void GpsTrack::parseDatFile(FILE* file)
{
    reset(0);
    ByteReader reader(file);
    if (reader.size() <= datHeadSize)
        return;
    QByteArray bytes(int(qMin(reader.size(), datHeadSize + maxDatText)), '\0');
    bytes.resize(int(reader.readAt(0, bytes.data(), bytes.size())));
    parseDatBytes(bytes);
}

// ---- Text splitters ------------------------------------------------------

void GpsTrack::parseStrdText(const QByteArray& strdBytes)
{
    reset(0);
    if (!strdBytes.startsWith("strd") || strdBytes.size() <= 8)
        return;
    const char* text = strdBytes.constData() + 8;
    parseLines(text, int(qstrnlen(text, uint(strdBytes.size() - 8))));
}

void GpsTrack::parseUdatText(const char* payload, int length)
{
    reset(0);
    if (!payload || length <= 8)
        return;
    const char* text = payload + 8;
    parseLines(text, int(qstrnlen(text, uint(length - 8))));
}

void GpsTrack::parseLines(const char* bytes, int length)
{
    const QString text = QString::fromUtf8(bytes, length);
    const QChar* chars = text.constData();
    QVector<Span> lines;
    int start = 0;
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && chars[i] != QLatin1Char('\r') && chars[i] != QLatin1Char('\n'))
            continue;
        if (startsWithRmc(chars + start, i - start, true))
            lines.append(Span{start, i - start});
        start = i + 1;
    }
    if (lines.isEmpty())
        return;
    reset(lines.size());
    char area[maxLineSentence + 1];
    for (int i = 0; i < count; ++i) {
        copyLatin1(chars + lines.at(i).start, lines.at(i).length, nullptr, area, sizeof area);
        parseRmcSentence(area, i);
        if (!valid && inRange(points[i]))
            valid = true;
    }
}

void GpsTrack::parseSentenceList(const QList<char*>& samples)
{
    reset(samples.size());
    char area[maxSampleSentence + 1];
    for (int i = 0; i < count; ++i) {
        std::memset(area, 0, sizeof area);
        if (const char* sample = samples.at(i))
            std::memcpy(area, sample, qstrnlen(sample, maxSampleSentence));
        parseRmcSentence(area, i);
        if (points[i].fixValid && inRange(points[i]))
            valid = true;
    }
}

void GpsTrack::parseDatBytes(const QByteArray& fileBytes)
{
    reset(0);
    if (fileBytes.size() <= datHeadSize)
        return;
    const char* bytes = fileBytes.constData() + datHeadSize;
    const int length = int(qstrnlen(bytes, uint(fileBytes.size() - datHeadSize)));
    const QString text = QString::fromUtf8(bytes, length);
    const QChar* chars = text.constData();
    QVector<Span> parts;
    int start = 0;
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && chars[i] != QLatin1Char('$'))
            continue;
        if (startsWithRmc(chars + start, i - start, false))
            parts.append(Span{start, i - start});
        start = i + 1;
    }
    if (parts.isEmpty())
        return;
    reset(parts.size());
    char area[maxSampleSentence + 1];
    for (int i = 0; i < count; ++i) {
        copyLatin1(chars + parts.at(i).start, parts.at(i).length, "$", area, sizeof area);
        parseRmcSentence(area, i);
        if (points[i].fixValid && inRange(points[i]))
            valid = true;
    }
}

// ---- Sentence parser -----------------------------------------------------

const char* GpsTrack::nextField(const char* position, char* field, int fieldSize)
{
    field[0] = '\0';
    if (!position || *position == '\0')
        return position;
    if (*position == ',')
        return position + 1;
    int n = 0;
    while (*position && *position != ',' && *position != '*' && n < fieldSize - 1)
        field[n++] = *position++;
    field[n] = '\0';
    // An overlong field is cut; the rest of it is passed over so that the
    // fields after it keep their places.
    while (*position && *position != ',' && *position != '*')
        ++position;
    return *position ? position + 1 : position;
}

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
//   name, UTC time, status, latitude, N/S, longitude, E/W, knots, course, date,
//   magnetic variation, E/W. The checksum is not checked.
void GpsTrack::parseRmcSentence(const char* text, int index)
{
    if (index < 0 || index >= count)
        return;
    GpsPoint& point = points[index];
    point = GpsPoint();
    char field[maxField + 1];
    const char* p = nextField(text, field, sizeof field); // sentence name

    p = nextField(p, field, sizeof field);
    field[10] = '\0';
    int pairs[3];
    if (std::strlen(field) >= 6 && readDigitPairs(field, pairs)) {
        point.hour = quint8(pairs[0]);
        point.minute = quint8(pairs[1]);
        point.second = quint8(pairs[2]);
    }

    p = nextField(p, field, sizeof field);
    point.fixValid = field[0] == 'A' ? 1 : 0;

    p = nextField(p, field, sizeof field);
    point.latitude = degreesOf(readNumber(field));
    p = nextField(p, field, sizeof field);
    if (field[0] == 'S')
        point.latitude = -point.latitude;
    p = nextField(p, field, sizeof field);
    point.longitude = degreesOf(readNumber(field));
    p = nextField(p, field, sizeof field);
    if (field[0] == 'W')
        point.longitude = -point.longitude;

    p = nextField(p, field, sizeof field);
    const double speed = readNumber(field) * knotsToKmh;
    point.speedKmh = std::isfinite(speed) ? speed : 0.0;

    p = nextField(p, field, sizeof field);
    // Courses outside 0 to 360 are taken modulo a full turn.
    double course = std::fmod(readNumber(field), 360.0);
    if (course < 0.0)
        course += 360.0;
    if (course >= 360.0)
        course = 0.0;
    point.heading = filterHeading(course, index);

    p = nextField(p, field, sizeof field);
    field[6] = '\0';
    if (std::strlen(field) == 6 && readDigitPairs(field, pairs)) {
        point.day = quint8(pairs[0]);
        point.month = quint8(pairs[1]);
        point.year = quint16(pairs[2] <= 80 ? 2000 + pairs[2] : 1900 + pairs[2]);
    }

    p = nextField(p, field, sizeof field); // magnetic variation
    nextField(p, field, sizeof field); // its direction
}

// The shown heading follows the course when it turns by more than the jitter
// margin, or when a nearby course has been seen twice in a row; otherwise it
// stays where it was. The first point's reference is its own course.
quint16 GpsTrack::filterHeading(double course, int index)
{
    const int whole = int(course);
    const int reference = index > 0 ? points[index - 1].heading : whole;
    const double d = (index > 0 ? double(reference) : course) - course;
    if (d > headingJitter || d < -headingJitter)
        return quint16(whole);
    if (lastCourse == whole && previousCourse == whole)
        return quint16(whole);
    previousCourse = lastCourse;
    lastCourse = whole;
    return quint16(reference);
}
