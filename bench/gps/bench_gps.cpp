// GPS track of one hour at 1 Hz (3600 RMC sentences) from each of the four
// sources: the whole build from an open file (container walk included) and the
// text parse alone. Target: a one-hour track in under 5 ms.
//
// The yardstick of each figure, timed in the same rounds and taking turns with
// the track, is a plain reader: the file read whole with one fread (or the same
// text as the track gets it), scanned for "$GNRMC"/"$GPRMC" with memchr, and
// each sentence's fields read with from_chars into a vector of points. Its
// points are checked to be the track's. The line starting "ratio:" holds the
// medians against it.
//
// Beside the tracks: the acceptance walk of the same MP4 files (MOVFormat, the
// whole box tree read for the duration and the model box), its time per file
// and how often it looks at the model box.

#include "MachineLoad.h"
#include "library/AviReader.h"
#include "library/AviSidecar.h"
#include "library/GpsTrack.h"
#include "library/MOVFormat.h"
#include "library/Mp4Text.h"

#include "AviWriter.h"
#include "DatSidecarWriter.h"
#include "Mp4Writer.h"
#include "NmeaTrack.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

// Every timed run of either reader must return exactly this many points, or the bench stops.
constexpr int sentenceCount = 3600;
// Each round times both readers once, giving 200 samples for each side. The acceptance walk runs
// five times as many.
constexpr int rounds = 200;
// Compared with the median only, never with the best time.
constexpr double targetMs = 5.0;

struct Timing
{
    double medianMs;
    double bestMs;
    double plainMs; // the plain reader's median
};

// The order alternates between rounds. In round 0 the track runs first; in round 1 the plain
// reader runs first. Neither side then always gets the warmer cache.
Timing measure(const std::function<int()>& run, const std::function<int()>& plain)
{
    std::vector<double> ms;
    std::vector<double> plainMs;
    for (int i = 0; i < rounds; ++i) {
        // Each goes first in every other round.
        for (int turn = 0; turn < 2; ++turn) {
            const bool track = (i + turn) % 2 == 0;
            QElapsedTimer timer;
            timer.start();
            // A failed file open shows up as a count of -1 or 0, so it also ends the bench here.
            const int count = track ? run() : plain();
            (track ? ms : plainMs).push_back(timer.nsecsElapsed() / 1e6);
            if (count != sentenceCount) {
                QTextStream(stderr) << "bench_gps: " << count << " points instead of "
                                    << sentenceCount << (track ? "" : " (plain reader)") << "\n";
                std::exit(1);
            }
        }
    }
    std::sort(ms.begin(), ms.end());
    std::sort(plainMs.begin(), plainMs.end());
    // With 200 sorted samples the median is element 100, the upper of the two middle values.
    // "Best" is the smallest sample.
    return Timing{ms[ms.size() / 2], ms.front(), plainMs[plainMs.size() / 2]};
}

// Filled by report() in call order and printed on the final "ratio:" line.
QByteArray ratios;

void report(QTextStream& out, const char* source, const char* what, const Timing& t)
{
    // Sentences per second come from the median: a 2 ms median gives 3600 / 0.002 = 1,800,000.
    out << QString::asprintf("%-11s %-16s median %7.3f ms  best %7.3f ms  %10.0f sentences/s  %s"
                             "  (plain %7.3f ms)\n",
                             source, what, t.medianMs, t.bestMs,
                             sentenceCount / (t.medianMs / 1000.0),
                             t.medianMs < targetMs ? "under 5 ms" : "OVER 5 ms", t.plainMs);
    // A ratio above 1.00 means the track took longer than the plain reader.
    ratios += QByteArray(ratios.isEmpty() ? "" : ", ") + source + " " + what + " "
              + QByteArray::number(t.medianMs / t.plainMs, 'f', 2);
}

// ---- The plain reader ------------------------------------------------------

double plainNumber(const char* begin, const char* end)
{
    double value = 0.0;
    // On a parse error from_chars leaves value alone, so an empty or non-numeric field reads as
    // 0.0.
    std::from_chars(begin, end, value);
    return value;
}

int plainPairs(const char* text, int pair)
{
    // Two decimal digits at offset 2 * pair, with no digit check. For "123456", pair 2 gives 56.
    return 10 * (text[2 * pair] - '0') + (text[2 * pair + 1] - '0');
}

double plainDegrees(double value)
{
    // The value is degrees times 100 plus minutes. For 4807.038 this gives 48 + 7.038 / 60 ≈
    // 48.1173.
    const double whole = std::trunc(value / 100.0);
    return whole + (value - whole * 100.0) / 60.0;
}

// One RMC sentence from p (its "$") up to its line's end, the next "$" or end.
GpsPoint plainSentence(const char* p, const char* end)
{
    GpsPoint point;
    const char* field = p + 1;
    // Field 0 is the sentence tag. Fields 1 to 9 are read in order, so the hemisphere signs in
    // fields 4 and 6 flip magnitudes already stored by fields 3 and 5.
    for (int index = 0; index < 10 && field < end; ++index) {
        const char* stop = field;
        // A field ends at a comma, the checksum star, a line end, the next "$" or a NUL byte.
        while (stop < end && *stop != ',' && *stop != '*' && *stop != '\n' && *stop != '\r'
               && *stop != '$' && *stop != '\0')
            ++stop;
        const long length = stop - field;
        switch (index) {
        case 1:
            // Only the first six characters are used, so "123045.00" gives 12:30:45 with the
            // fraction dropped.
            if (length >= 6) {
                point.hour = quint8(plainPairs(field, 0));
                point.minute = quint8(plainPairs(field, 1));
                point.second = quint8(plainPairs(field, 2));
            }
            break;
        case 2:
            point.fixValid = length > 0 && *field == 'A';
            break;
        case 3:
            point.latitude = plainDegrees(plainNumber(field, stop));
            break;
        case 4:
            if (length > 0 && *field == 'S')
                point.latitude = -point.latitude;
            break;
        case 5:
            point.longitude = plainDegrees(plainNumber(field, stop));
            break;
        case 6:
            if (length > 0 && *field == 'W')
                point.longitude = -point.longitude;
            break;
        case 7:
            // Knots to km/h: 10 knots becomes 18.52.
            point.speedKmh = plainNumber(field, stop) * 1.852;
            break;
        case 8:
            // The conversion drops the fraction, so 359.9 becomes 359.
            point.heading = quint16(plainNumber(field, stop));
            break;
        case 9:
            // A date must be exactly six digits, ddmmyy; the year is taken as 2000 plus yy.
            if (length == 6) {
                point.day = quint8(plainPairs(field, 0));
                point.month = quint8(plainPairs(field, 1));
                point.year = quint16(2000 + plainPairs(field, 2));
            }
            break;
        default:
            break;
        }
        // Anything but a comma ends the sentence, so a short sentence leaves the later fields at
        // their defaults.
        if (stop == end || *stop != ',')
            break;
        field = stop + 1;
    }
    return point;
}

std::vector<GpsPoint> plainScan(const char* text, size_t length)
{
    std::vector<GpsPoint> points;
    const char* end = text + length;
    // The ++p steps past the "$" just found. The next memchr then finds the following sentence, or
    // a "$" inside this one.
    for (const char* p = text; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '$', size_t(end - p)));
        if (!p)
            break;
        // The length check keeps memcmp within the buffer. Other sentence types are passed over.
        if (end - p >= 6
            && (std::memcmp(p, "$GNRMC", 6) == 0 || std::memcmp(p, "$GPRMC", 6) == 0))
            points.push_back(plainSentence(p, end));
    }
    return points;
}

// The whole file; for an AVI only its strd chunk (its text chunks repeat the sentences).
std::vector<GpsPoint> plainFile(const QString& path, bool avi = false)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return {};
    std::vector<char> bytes;
    // When the size cannot be found, or is 0, the vector stays empty and no points are returned.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(size_t(size));
            // Shrunk to what fread actually delivered.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
    }
    std::fclose(file);
    if (!avi)
        return plainScan(bytes.data(), bytes.size());
    const char strd[] = {'s', 't', 'r', 'd'};
    // The first "strd" bytes anywhere in the file are taken as the chunk. The four-byte tag is
    // followed by a little-endian 32-bit size.
    const auto chunk = std::search(bytes.begin(), bytes.end(), strd, strd + 4);
    // This also covers a file without "strd", where chunk equals end.
    if (bytes.end() - chunk < 8)
        return {};
    quint32 size = 0;
    std::memcpy(&size, &*chunk + 4, 4);
    const char* text = &*chunk + 8;
    const size_t left = size_t(bytes.data() + bytes.size() - text);
    // The stated size is clipped to the bytes actually present after the header.
    return plainScan(text, std::min<size_t>(qFromLittleEndian(size), left));
}

std::vector<GpsPoint> plainSamples(const QList<char*>& samples)
{
    std::vector<GpsPoint> points;
    for (const char* sample : samples)
        points.push_back(plainSentence(sample, sample + std::strlen(sample)));
    return points;
}

// The plain reader must find the track's points, or its time says nothing.
void sameAsTrack(const char* source, const std::vector<GpsPoint>& plain, const QString& path,
                 int sourceType)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    GpsTrack track(file, sourceType);
    if (file)
        std::fclose(file);
    // Differing sizes end the loop at once. Only latitude, longitude, speed, second, day and fix
    // flag are compared.
    bool same = int(plain.size()) == track.pointCount();
    for (int i = 0; same && i < track.pointCount(); ++i) {
        const GpsPoint& a = plain[size_t(i)];
        const GpsPoint& b = track.pointData()[i];
        same = std::abs(a.latitude - b.latitude) < 1e-9
               && std::abs(a.longitude - b.longitude) < 1e-9
               && std::abs(a.speedKmh - b.speedKmh) < 1e-9 && a.second == b.second
               && a.day == b.day && a.fixValid == b.fixValid;
    }
    if (!same) {
        QTextStream(stderr) << "bench_gps: the plain reader's " << plain.size() << " " << source
                            << " points are not the track's " << track.pointCount() << "\n";
        std::exit(1);
    }
}

// Returns -1 when the file cannot be opened. The timing covers the open, the track's construction
// and the close.
int buildFromFile(const QString& path, int sourceType)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return -1;
    GpsTrack track(file, sourceType);
    std::fclose(file);
    return track.count;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // Empty when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The model box's visits during one acceptance walk, counted from its log line.
int modelBoxVisits = 0;

// Replaces the handler for the walks, so other messages logged during them are not printed.
void countModelBoxVisits(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("model name:")))
        ++modelBoxVisits;
}

// The acceptance walk of one MP4 file: median and best microseconds per file
// over the rounds, and the model box's visits in one walk.
void reportAcceptance(QTextStream& out, const char* source, const QString& path)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return;
    // Info messages are enabled only for this measurement. The model box's log line is info, and
    // the rule is switched off again below.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=true"));
    const QtMessageHandler previous = qInstallMessageHandler(countModelBoxVisits);
    modelBoxVisits = 0;
    // The first, untimed walk gives the visit count and the duration that are printed.
    const int durationMs = MOVFormat::supportedDuration(file);
    const int visits = modelBoxVisits;
    std::vector<double> us;
    // 1000 timed walks on the same open file; the median is element 500.
    for (int i = 0; i < rounds * 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        MOVFormat::supportedDuration(file);
        us.push_back(timer.nsecsElapsed() / 1e3);
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    std::fclose(file);
    std::sort(us.begin(), us.end());
    out << QString::asprintf("%-11s %-16s median %7.1f us  best %7.1f us per file, the model box "
                             "visited %d times, duration %d ms\n",
                             source, "acceptance walk", us[us.size() / 2], us.front(), visits,
                             durationMs);
}

} // namespace

int main(int argc, char* argv[])
{
    // Without a display the bench runs offscreen; a platform the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    // Info logging stays off so that no timed run spends time printing.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    QTextStream out(stdout);

    QTemporaryDir dir;
    NmeaTrack::Fix fix;
    // The GN talker gives "$GNRMC", one of the two prefixes plainScan accepts.
    fix.talker = QStringLiteral("GN");
    const QStringList sentences = NmeaTrack::track(fix, sentenceCount);

    // Two tiny frames keep the video part of each AVI small beside the GPS text.
    AviOptions avi;
    avi.width = 64;
    avi.height = 36;
    avi.fps = 2;
    avi.frameCount = 2;
    avi.sampleRate = 8000;
    AviOptions withStrd = avi;
    withStrd.sentences = sentences;
    const QString aviPath = dir.filePath(QStringLiteral("20240517_123000.AVI"));
    // The sidecar's recording keeps no sentences of its own.
    avi.sentences = QStringList();
    const QString datAviPath = dir.filePath(QStringLiteral("20240517_133000.AVI"));
    DatSidecarWriter::Options dat;
    dat.sentences = sentences;
    // The sidecar's path comes from the second AVI, the one without sentences of its own.
    const QString datPath = AviSidecar::pathFor(datAviPath);

    Mp4WriterOptions track;
    track.width = 64;
    track.height = 36;
    track.frameCount = 2;
    track.textSentences = sentences;
    const QString trackPath = dir.filePath(QStringLiteral("20240517_143000.MP4"));
    // The same video without a text track; the sentences go into a udat payload placed at the top
    // level after moov.
    Mp4WriterOptions udat = track;
    udat.textTrack = false;
    udat.udat << Mp4WriterOptions::Udat{Mp4Writer::udatPayload("DORVEL", sentences),
                                        Mp4Place::TopAfterMoov};
    const QString udatPath = dir.filePath(QStringLiteral("20240517_153000.MP4"));

    QString error;
    // The first writer to fail stops the chain, and its message is printed.
    if (!AviWriter::write(aviPath, withStrd, nullptr, &error)
        || !AviWriter::write(datAviPath, avi, nullptr, &error)
        || !DatSidecarWriter::write(datPath, dat, &error)
        || !Mp4Writer::write(trackPath, track, &error)
        || !Mp4Writer::write(udatPath, udat, &error)) {
        QTextStream(stderr) << "bench_gps: " << error << "\n";
        return 1;
    }

    // The texts as the track receives them from the readers.
    QByteArray strd;
    // The strd text as AviReader extracts it. If the file cannot be opened it stays empty, and the
    // plain reader's count of 0 stops measure().
    if (FILE* f = std::fopen(QFile::encodeName(aviPath).constData(), "rb")) {
        AviReader reader(f, AviReader::MODE_GPS_TEXT);
        strd = reader.strdBuffer;
        std::fclose(f);
    }
    const QByteArray sidecar = fileBytes(datPath);
    // Built by the same call the writer was given, not read back from the file.
    const QByteArray udatText = Mp4Writer::udatPayload("DORVEL", sentences);
    std::vector<QByteArray> sampleTexts;
    for (const QString& s : sentences)
        sampleTexts.push_back(s.toLatin1());
    // Built only once sampleTexts is complete, so each pointer refers to a QByteArray that is no
    // longer added to.
    QList<char*> samples;
    for (QByteArray& s : sampleTexts)
        samples << s.data();

    out << "GPS track of " << sentenceCount << " sentences (one hour at 1 Hz), " << rounds
        << " rounds each\n";
    // All five comparisons run before any timing; the text track is checked both as a file and as
    // separate samples.
    sameAsTrack("strd", plainFile(aviPath, true), aviPath, GpsTrack::SOURCE_AVI);
    sameAsTrack("sidecar", plainFile(datPath), datPath, GpsTrack::SOURCE_DAT);
    sameAsTrack("text track", plainFile(trackPath), trackPath, GpsTrack::SOURCE_MP4);
    sameAsTrack("text track samples", plainSamples(samples), trackPath, GpsTrack::SOURCE_MP4);
    sameAsTrack("udat", plainFile(udatPath), udatPath, GpsTrack::SOURCE_MP4);

    const auto plainFileCount = [](const QString& path, bool avi = false) {
        return int(plainFile(path, avi).size());
    };
    const auto plainTextCount = [](const QByteArray& text) {
        return int(plainScan(text.constData(), size_t(text.size())).size());
    };
    // The order of these calls sets the order of the pairs on the "ratio:" line.
    report(out, "strd", "file (AVI walk)",
           measure([&] { return buildFromFile(aviPath, GpsTrack::SOURCE_AVI); },
                   [&] { return plainFileCount(aviPath, true); }));
    report(out, "strd", "text only",
           measure(
               [&] {
                   // A new track for each run, so every run does the same work as the first.
                   GpsTrack t(GpsTrack::SOURCE_AVI);
                   t.parseStrdText(strd);
                   return t.count;
               },
               [&] { return plainTextCount(strd); }));
    report(out, "sidecar", "file",
           measure([&] { return buildFromFile(datPath, GpsTrack::SOURCE_DAT); },
                   [&] { return plainFileCount(datPath); }));
    report(out, "sidecar", "text only",
           measure(
               [&] {
                   GpsTrack t(GpsTrack::SOURCE_DAT);
                   t.parseDatBytes(sidecar);
                   return t.count;
               },
               [&] { return plainTextCount(sidecar); }));
    report(out, "text track", "file (box walk)",
           measure([&] { return buildFromFile(trackPath, GpsTrack::SOURCE_MP4); },
                   [&] { return plainFileCount(trackPath); }));
    report(out, "text track", "samples only",
           measure(
               [&] {
                   GpsTrack t(GpsTrack::SOURCE_MP4);
                   t.parseSentenceList(samples);
                   return t.count;
               },
               [&] { return int(plainSamples(samples).size()); }));
    report(out, "udat", "file (box walk)",
           measure([&] { return buildFromFile(udatPath, GpsTrack::SOURCE_MP4); },
                   [&] { return plainFileCount(udatPath); }));
    report(out, "udat", "text only",
           measure(
               [&] {
                   GpsTrack t(GpsTrack::SOURCE_MP4);
                   t.parseUdatText(udatText.constData(), udatText.size());
                   return t.count;
               },
               [&] { return plainTextCount(udatText); }));
    // Only the two MP4 files go through the acceptance walk.
    reportAcceptance(out, "text track", trackPath);
    reportAcceptance(out, "udat", udatPath);
    out << "ratio: GPS track/plain reader " << ratios << " (load average " << MachineLoad::describe()
        << ")\n";
    return 0;
}
