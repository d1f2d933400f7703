// A written card of 2,000 recordings (AVI with .DAT sidecars, AVI with strd
// text, MP4) loaded into the viewer's main window as an opened folder is loaded,
// timed from the folder's opening to the list shown and usable (the folder's
// expansion, the progress dialog's reports and the worker's pauses after them
// included), with a cold and a warm file cache, medians of several runs,
// beside ffprobe over the same files timed the same way. Also addFiles alone,
// beyond its progress pauses, against the target of 0.2 s for the 2,000
// recordings and of at least 50 times less time per file than ffprobe, since
// acceptance reads only headers. Then the recording table's rebuild at 2,000
// and 20,000 rows (ListPanelTiming); "--table" measures only that. Beside both,
// the heap that a listed recording takes in the list model and in the panel.
// Needs an X server; without $DISPLAY it runs itself under xvfb-run.

#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"

#include "AviWriter.h"
#include "DatSidecarWriter.h"
#include "H264Frames.h"
#include "ListPanelTiming.h"
#include "LoadingWait.h"
#include "MachineLoad.h"
#include "ViewerWindow.h"
#include "Mp4Writer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int perKind = 667; // three kinds: 2,001 recordings
constexpr int ffprobeSample = 150; // files per kind given to ffprobe
// Runs of each measurement on a warm cache; their median is the figure.
constexpr int warmRuns = 5;
constexpr int ffprobeRuns = 3;
constexpr double targetBeyondSleepsS = 0.2;
constexpr double targetFfprobeRatio = 50.0;
// What the viewer may keep per listed recording, list model and panel together.
constexpr double targetViewerBytes = 1024;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

[[noreturn]] void fail(const QString& why)
{
    QTextStream(stderr) << "bench_list: " << why << "\n";
    std::exit(1);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write ") + path);
}

// Name keys in the camera's "MMddHHmm" form, distinct for every n below 28 * 24 * 60.
QString monthDayTime(int n)
{
    const int minute = n % 60;
    const int hour = (n / 60) % 24;
    const int day = 1 + (n / (60 * 24)) % 28;
    return QString::asprintf("%02d%02d%02d%02d", 1 + day % 12, day, hour, minute);
}

// Drops the files' pages from the page cache (only these files, metadata stays).
void evict(const QStringList& paths)
{
    for (const QString& path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

struct Run
{
    double seconds = 0;
    // The pauses after the progress reports, as the loading slept them.
    double paused = 0;
    int accepted = 0;

    double beyond() const { return seconds - paused; }
};

Run addAll(const QList<QUrl>& urls)
{
    KZVideoFileList* list = KZVideoFileList::instance();
    list->clear();
    list->lastError = KZVideoFileList::ERROR_NONE;
    QElapsedTimer timer;
    timer.start();
    list->addFiles(urls, false);
    Run run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.paused = list->progressPauseNs() / 1e9;
    for (const KZVideoGroup* group : list->groups)
        run.accepted += group->items.size();
    return run;
}

double ffprobeSeconds(const QString& ffprobe, const QStringList& files)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString& file : files) {
        QProcess process;
        process.start(ffprobe, {"-v", "error", "-show_entries", "format=duration", "-of",
                                "csv=p=0", file});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            fail(QStringLiteral("ffprobe failed on ") + file);
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    // "--table": only the recording table's figures.
    const bool tableOnly = argc > 1 && std::strcmp(argv[1], "--table") == 0;
    // The window is drawn into an X server, as the user's is; without
    // $DISPLAY into a virtual one.
    ViewerWindow::runUnderX(argc, argv, "-screen 0 1280x1024x24");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return 1;
    ViewerWindow viewer(argv[0]);
    // The frame labels need fonts; the panel and the window need widgets.
    QApplication app(viewer.argc(), viewer.argv());
    av_log_set_level(AV_LOG_ERROR);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    if (tableOnly)
        return measureListPanel(out()) ? 0 : 1;

    QTemporaryDir card;
    if (!card.isValid() || !QDir(card.path()).mkpath(QStringLiteral("DCIM")))
        fail(QStringLiteral("no scratch folder"));
    const QString dcim = card.filePath(QStringLiteral("DCIM"));

    // One minute of 320x180 video at 30 fps per recording would be slow to write;
    // acceptance reads headers only, so two seconds stand for it.
    QString error;
    H264Frames::Options frames;
    frames.fps = 30;
    frames.count = 60;
    AviOptions avi;
    avi.frames = H264Frames::encode(frames, &error);
    if (avi.frames.empty())
        fail(error);
    avi.frameCount = frames.count;
    const QByteArray strdAvi = AviWriter::build(avi, nullptr, &error);
    avi.writeStrd = false;
    const QByteArray plainAvi = AviWriter::build(avi, nullptr, &error);
    DatSidecarWriter::Options dat;
    for (int s = 0; s < 2; ++s)
        dat.sentences << QStringLiteral(
            "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
    const QByteArray sidecar = DatSidecarWriter::build(dat);
    Mp4WriterOptions mp4Options;
    mp4Options.frameCount = 50;
    const QByteArray mp4 = Mp4Writer::build(mp4Options, &error);
    if (strdAvi.isEmpty() || plainAvi.isEmpty() || mp4.isEmpty())
        fail(error);

    QElapsedTimer writing;
    writing.start();
    QStringList recordings;
    QStringList allFiles;
    QStringList sample;
    for (int i = 0; i < perKind; ++i) {
        const QString withSidecar = dcim + QLatin1Char('/') + monthDayTime(i) + ".AVI";
        writeFile(withSidecar, plainAvi);
        const QString datPath = dcim + QLatin1Char('/') + monthDayTime(i) + ".DAT";
        writeFile(datPath, sidecar);
        const QString withStrd =
            dcim + QString::asprintf("/20240517_%02d%02d%02d.AVI", i / 3600, (i / 60) % 60, i % 60);
        writeFile(withStrd, strdAvi);
        const QString mp4Path = dcim + QLatin1Char('/') + monthDayTime(perKind + i) + "_0001.MP4";
        writeFile(mp4Path, mp4);
        recordings << withSidecar << withStrd << mp4Path;
        allFiles << withSidecar << datPath << withStrd << mp4Path;
        if (i < ffprobeSample)
            sample << withSidecar << withStrd << mp4Path;
    }
    QList<QUrl> urls;
    for (const QString& path : recordings)
        urls << QUrl::fromLocalFile(path);
    const double writeSeconds = writing.nsecsElapsed() / 1e9;

    evict(allFiles);
    const Run cold = addAll(urls);
    std::vector<double> warmSeconds;
    std::vector<double> warmPaused;
    std::vector<double> warmBeyondRuns;
    Run warm;
    for (int round = 0; round < warmRuns; ++round) {
        warm = addAll(urls);
        warmSeconds.push_back(warm.seconds);
        warmPaused.push_back(warm.paused);
        warmBeyondRuns.push_back(warm.beyond());
    }
    // The medians of the warm runs (the beyond figure is its own median).
    warm.seconds = LoadingWait::median(warmSeconds);
    warm.paused = LoadingWait::median(warmPaused);
    // What the recordings keep once listed: the list model alone, then the
    // panel showing the shown group's rows.
    KZVideoFileList::instance()->clear();
    const double heapBefore = heapBytes();
    const Run kept = addAll(urls);
    const double modelPerRecording = (heapBytes() - heapBefore) / std::max(1, kept.accepted);
    const KZVideoGroup* shown = KZVideoFileList::instance()->shownGroup();
    const int shownRows = shown ? shown->items.size() : 0;
    const double panelPerRow = panelBytesPerRow();
    KZVideoFileList::instance()->clear();
    if (cold.accepted != urls.size() || warm.accepted != urls.size())
        fail(QStringLiteral("%1 and %2 of %3 recordings accepted")
                 .arg(cold.accepted)
                 .arg(warm.accepted)
                 .arg(urls.size()));

    const int n = urls.size();
    out() << "bench_list: " << n << " recordings (" << perKind << " AVI with .DAT sidecar, "
          << perKind << " AVI with strd text, " << perKind << " MP4), written in "
          << QString::number(writeSeconds, 'f', 1) << " s\n";
    const auto report = [&](const char* name, const Run& run, double beyond) {
        out() << "  addFiles alone, " << name << " cache: " << QString::number(run.seconds, 'f', 3)
              << " s in all, " << QString::number(run.paused, 'f', 3)
              << " s of it in the pauses after the progress reports, "
              << QString::number(beyond, 'f', 3) << " s beyond the sleeps; "
              << QString::number(n / run.seconds, 'f', 0) << " recordings/s, "
              << QString::number(beyond / n * 1e6, 'f', 1)
              << " us per recording beyond the sleeps\n";
    };
    report("cold (pages of the files dropped)", cold, cold.beyond());
    const double warmBeyond = LoadingWait::median(warmBeyondRuns);
    report(qPrintable(QStringLiteral("warm (medians of %1 runs)").arg(warmRuns)), warm,
           warmBeyond);

    // The user's case: the loading in the viewer's main window, as long as the
    // user waits for it.
    MainWindow* window = viewer.open(false);
    if (!window)
        fail(QStringLiteral("the main window's start-up did not end"));
    LoadingWait loading(window);
    loading.clear();
    evict(allFiles);
    const QList<QUrl> folder{QUrl::fromLocalFile(dcim)};
    const LoadingWait::Run coldWait = loading.load(folder);
    std::vector<double> waits;
    std::vector<double> waitPauses;
    for (int round = 0; round < warmRuns; ++round) {
        const LoadingWait::Run run = loading.load(folder);
        if (run.seconds < 0 || run.listed != n)
            fail(QStringLiteral("a loading in the main window did not list every recording"));
        waits.push_back(run.seconds);
        waitPauses.push_back(run.paused);
    }
    loading.clear();
    if (coldWait.seconds < 0 || coldWait.listed != n)
        fail(QStringLiteral("the cold loading in the main window did not list every recording"));
    const double waitMedian = LoadingWait::median(waits);
    QStringList waitList;
    for (double w : waits)
        waitList << QString::number(w, 'f', 3);
    out() << "  loading of the card's folder in the main window, from its opening to the list "
             "shown and usable (the folder's expansion, the progress dialog and the worker's "
             "pauses included; not played): cold "
          << QString::number(coldWait.seconds, 'f', 3) << " s; warm median "
          << QString::number(waitMedian, 'f', 3) << " s of " << warmRuns << " runs ("
          << waitList.join(QStringLiteral(", ")) << " s), of it the worker's pauses after its "
          << "progress reports median " << QString::number(LoadingWait::median(waitPauses), 'f', 3)
          << " s; " << QString::number(waitMedian / n * 1e3, 'f', 3) << " ms per recording\n";

    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    double ratio = 0;
    if (ffprobe.isEmpty()) {
        out() << "  ffprobe: not installed\n";
    } else {
        ffprobeSeconds(ffprobe, sample.mid(0, 3)); // loads the program and its libraries
        std::vector<double> probeRuns;
        for (int round = 0; round < ffprobeRuns; ++round)
            probeRuns.push_back(ffprobeSeconds(ffprobe, sample) / sample.size());
        const double perProbe = LoadingWait::median(probeRuns);
        const double perRecording = warmBeyond / n;
        ratio = perProbe / perRecording;
        out() << "  ffprobe, warm cache, " << sample.size() << " of the files, one process a "
              << "file, median of " << ffprobeRuns << " runs: "
              << QString::number(perProbe * 1e3, 'f', 2) << " ms per file; addFiles alone "
              << "beyond its sleeps takes " << QString::number(ratio, 'f', 0)
              << " times less per file\n";
        out() << "ratio: loading of the folder in the main window/ffprobe per file "
              << QString::number(waitMedian / n / perProbe, 'f', 4)
              << " (warm cache, medians of " << warmRuns << " and " << ffprobeRuns
              << " runs, each timed whole; the loading's whole wait from the folder's opening "
                 "to the list shown and usable, per recording; ffprobe over "
              << sample.size() << " of the " << n
              << " files, which lists and shows nothing; load average "
              << MachineLoad::describe().constData() << ")\n";
    }
    out() << "  targets: addFiles alone beyond the sleeps < " << targetBeyondSleepsS << " s: "
          << (warmBeyond < targetBeyondSleepsS ? "met" : "MISSED") << "; ffprobe ratio >= "
          << targetFfprobeRatio << ": "
          << (ffprobe.isEmpty() ? "not measured" : ratio >= targetFfprobeRatio ? "met" : "MISSED")
          << "\n";
    const double viewerPerRecording = modelPerRecording + panelPerRow;
    out() << "  heap per listed recording: list model "
          << QString::number(modelPerRecording / 1024, 'f', 2) << " KB (" << kept.accepted
          << " recordings), panel " << QString::number(panelPerRow / 1024, 'f', 2)
          << " KB a row (" << shownRows << " rows shown, scrolled through), viewer "
          << QString::number(viewerPerRecording / 1024, 'f', 2) << " KB; target <= "
          << QString::number(targetViewerBytes / 1024, 'f', 0) << " KB: "
          << (viewerPerRecording <= targetViewerBytes ? "met" : "MISSED") << "\n";
    out() << "ratio: viewer/list model heap per recording "
          << QString::number(viewerPerRecording / modelPerRecording, 'f', 2)
          << " (written card, viewer " << QString::number(viewerPerRecording / 1024, 'f', 2)
          << " KB, list model " << QString::number(modelPerRecording / 1024, 'f', 2)
          << " KB; target viewer <= " << QString::number(targetViewerBytes / 1024, 'f', 0)
          << " KB; load average " << MachineLoad::describe().constData() << ")\n";
    out().flush();
    return measureListPanel(out()) ? 0 : 1;
}
