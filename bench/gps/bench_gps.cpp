// GPS track of one hour at 1 Hz (3600 RMC sentences) from each of the four
// sources: the whole build from an open file (container walk included) and the
// text parse alone. Target: a one-hour track in under 5 ms.

#include "library/AviReader.h"
#include "library/AviSidecar.h"
#include "library/GpsTrack.h"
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int sentenceCount = 3600;
constexpr int rounds = 200;
constexpr double targetMs = 5.0;

struct Timing
{
    double medianMs;
    double bestMs;
};

Timing measure(const std::function<int()>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int count = run();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (count != sentenceCount) {
            QTextStream(stderr) << "bench_gps: " << count << " points instead of "
                                << sentenceCount << "\n";
            std::exit(1);
        }
    }
    std::sort(ms.begin(), ms.end());
    return Timing{ms[ms.size() / 2], ms.front()};
}

void report(QTextStream& out, const char* source, const char* what, const Timing& t)
{
    out << QString::asprintf("%-11s %-16s median %7.3f ms  best %7.3f ms  %10.0f sentences/s  %s\n",
                             source, what, t.medianMs, t.bestMs,
                             sentenceCount / (t.medianMs / 1000.0),
                             t.medianMs < targetMs ? "under 5 ms" : "OVER 5 ms");
}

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
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    QTextStream out(stdout);

    QTemporaryDir dir;
    NmeaTrack::Fix fix;
    fix.talker = QStringLiteral("GN");
    const QStringList sentences = NmeaTrack::track(fix, sentenceCount);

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
    const QString datPath = AviSidecar::pathFor(datAviPath);

    Mp4WriterOptions track;
    track.width = 64;
    track.height = 36;
    track.frameCount = 2;
    track.textSentences = sentences;
    const QString trackPath = dir.filePath(QStringLiteral("20240517_143000.MP4"));
    Mp4WriterOptions udat = track;
    udat.textTrack = false;
    udat.udat << Mp4WriterOptions::Udat{Mp4Writer::udatPayload("DORVEL", sentences),
                                        Mp4Place::TopAfterMoov};
    const QString udatPath = dir.filePath(QStringLiteral("20240517_153000.MP4"));

    QString error;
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
    if (FILE* f = std::fopen(QFile::encodeName(aviPath).constData(), "rb")) {
        AviReader reader(f, AviReader::MODE_GPS_TEXT);
        strd = reader.strdBuffer;
        std::fclose(f);
    }
    const QByteArray sidecar = fileBytes(datPath);
    const QByteArray udatText = Mp4Writer::udatPayload("DORVEL", sentences);
    std::vector<QByteArray> sampleTexts;
    for (const QString& s : sentences)
        sampleTexts.push_back(s.toLatin1());
    QList<char*> samples;
    for (QByteArray& s : sampleTexts)
        samples << s.data();

    out << "GPS track of " << sentenceCount << " sentences (one hour at 1 Hz), " << rounds
        << " rounds each\n";
    report(out, "strd", "file (AVI walk)", measure([&] {
               return buildFromFile(aviPath, GpsTrack::SOURCE_AVI);
           }));
    report(out, "strd", "text only", measure([&] {
               GpsTrack t(GpsTrack::SOURCE_AVI);
               t.parseStrdText(strd);
               return t.count;
           }));
    report(out, "sidecar", "file", measure([&] {
               return buildFromFile(datPath, GpsTrack::SOURCE_DAT);
           }));
    report(out, "sidecar", "text only", measure([&] {
               GpsTrack t(GpsTrack::SOURCE_DAT);
               t.parseDatBytes(sidecar);
               return t.count;
           }));
    report(out, "text track", "file (box walk)", measure([&] {
               return buildFromFile(trackPath, GpsTrack::SOURCE_MP4);
           }));
    report(out, "text track", "samples only", measure([&] {
               GpsTrack t(GpsTrack::SOURCE_MP4);
               t.parseSentenceList(samples);
               return t.count;
           }));
    report(out, "udat", "file (box walk)", measure([&] {
               return buildFromFile(udatPath, GpsTrack::SOURCE_MP4);
           }));
    report(out, "udat", "text only", measure([&] {
               GpsTrack t(GpsTrack::SOURCE_MP4);
               t.parseUdatText(udatText.constData(), udatText.size());
               return t.count;
           }));
    return 0;
}
