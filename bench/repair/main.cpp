// Repair of a 1 GB interrupted recording of about 8000 chunks: wall time and
// peak memory of the repair, beside the time to read the file once with cat.
// Then a one-hour recording (108,000 pictures at 30 fps, each with a sound
// chunk): every chunk is indexed, and the memory the repair needs beyond the
// program's own is the index itself.
// The repair runs in a fresh process (this program with --repair PATH), so
// that neither the writer's buffer nor the encoder count; the same process
// started on a missing file gives the memory the program needs anyway. With
// root, a cold-cache round follows the warm one.

#include "library/KZAVIRepair.h"

#include "AviWriter.h"
#include "H264Frames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int frameCount = 3990; // with one audio chunk each: 7980 chunks
constexpr qint64 targetBytes = 1024LL * 1024 * 1024;

struct Run
{
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

// The peak resident memory of this process image, from the kernel's own
// record (unlike getrusage, it does not carry over what a parent held before
// the exec).
long peakKbOfThisImage()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Repairs in a new process, which reports its peak memory on its output.
Run repairInChild(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray command =
        "exec /proc/" + QByteArray::number(getpid()) + "/exe --repair '" + QFile::encodeName(path) + "'";
    Run run;
    FILE* child = popen(command.constData(), "r");
    if (!child)
        return run;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, child) != nullptr;
    const int status = pclose(child);
    run.seconds = timer.nsecsElapsed() / 1e9;
    long peak = 0;
    char verdict[8] = {};
    if (read && std::sscanf(line, "%7s %ld", verdict, &peak) == 2) {
        run.peakKb = peak;
        run.ok = std::strcmp(verdict, "ok") == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return run;
}

double timeCat(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray command = "cat '" + QFile::encodeName(path) + "' > /dev/null";
    if (std::system(command.constData()) != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

bool dropCaches()
{
    sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    return control.open(QIODevice::WriteOnly) && control.write("3\n") == 2;
}

// Puts the repaired file back as it was written: the first bytes, the size
// and the name.
bool restore(const QString& exitPath, const QString& rcvrPath, const QByteArray& head,
             qint64 size)
{
    QFile file(rcvrPath);
    if (!file.open(QIODevice::ReadWrite) || file.write(head) != head.size() || !file.resize(size))
        return false;
    file.close();
    return QFile::rename(rcvrPath, exitPath);
}

long selfPeakKb()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The one-hour recording: small real pictures repeated, 8 kHz sound.
bool oneHour(const QTemporaryDir& dir, long baselineKb)
{
    constexpr int frames = 30 * 60 * 60;
    const QString exitPath = dir.filePath(QStringLiteral("12121600_EXIT.AVI"));
    AviOptions o;
    o.width = 64;
    o.height = 36;
    o.fps = 30;
    o.frameCount = frames;
    o.distinctFrames = 30;
    o.keyInterval = 30;
    o.writeStrd = false;
    o.withText = false;
    o.sampleRate = 8000;
    o.unfinished = true;
    QElapsedTimer timer;
    timer.start();
    int chunks = 0;
    {
        AviLayout layout;
        QString error;
        const QByteArray bytes = AviWriter::build(o, &layout, &error);
        QFile file(exitPath);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly)
            || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_repair: cannot write %s %s\n", qPrintable(exitPath),
                         qPrintable(error));
            return false;
        }
        chunks = int(layout.chunks.size());
        std::printf("one hour at 30 fps with sound: %.1f MB, %d chunks, written in %.1f s\n",
                    bytes.size() / 1e6, chunks, timer.nsecsElapsed() / 1e9);
    }
    sync();
    const Run run = repairInChild(exitPath);
    const QString rcvrPath = dir.filePath(QStringLiteral("12121600_RCVR.AVI"));
    QFile repaired(rcvrPath);
    if (!run.ok || !repaired.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_repair: the one-hour repair failed\n");
        return false;
    }
    const QByteArray riff = repaired.read(8);
    const bool consistent = qFromLittleEndian<quint32>(riff.constData() + 4) + 8LL == repaired.size();
    // The index ends the file (no JUNK follows it here): its size is stated
    // in the 4 bytes after its id.
    repaired.seek(repaired.size() - 16LL * chunks - 8);
    const QByteArray index = repaired.read(8);
    const bool whole = index.left(4) == "idx1"
                       && qFromLittleEndian<quint32>(index.constData() + 4) == 16u * chunks;
    std::printf("one hour: repair %.3f s, %s, %s; peak memory %.1f MB, %.1f MB above the "
                "program's own; the index itself: %.1f MB\n",
                run.seconds, consistent ? "consistent" : "INCONSISTENT",
                whole ? "every chunk indexed" : "NOT EVERY CHUNK INDEXED", run.peakKb / 1024.0,
                (run.peakKb - baselineKb) / 1024.0, 16.0 * chunks / (1024 * 1024));
    return consistent && whole;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--repair") == 0) {
        QCoreApplication app(argc, argv);
        QString file = QString::fromLocal8Bit(argv[2]);
        QString newPath;
        const bool ok = KZAVIRepair::repairFile(file, newPath) && !newPath.isEmpty();
        std::printf("%s %ld\n", ok ? "ok" : "failed", peakKbOfThisImage());
        return ok ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/bench_repair.XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_repair: cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString exitPath = dir.filePath(QStringLiteral("12121530_EXIT.AVI"));
    const QString rcvrPath = dir.filePath(QStringLiteral("12121530_RCVR.AVI"));

    // A few real coded pictures, padded with trailing zero bytes (allowed after
    // an H.264 access unit) to reach 1 GB, reused round-robin.
    H264Frames::Options picture;
    picture.width = 320;
    picture.height = 180;
    picture.count = 30;
    QString error;
    std::vector<EncodedFrame> encoded = H264Frames::encode(picture, &error);
    if (encoded.empty()) {
        std::fprintf(stderr, "bench_repair: %s\n", qPrintable(error));
        return 1;
    }
    const int audioBytes = 48000 / 30 * 4;
    const int videoBytes = int((targetBytes / frameCount - 16 - audioBytes) & ~1LL);
    for (EncodedFrame& frame : encoded) {
        frame.data = H264Frames::withLeadingStartCode(frame.data, 3);
        frame.data.append(QByteArray(videoBytes - frame.data.size(), '\0'));
    }
    AviOptions o;
    o.width = 320;
    o.height = 180;
    o.fps = 30;
    o.frameCount = frameCount;
    o.writeStrd = false;
    o.withText = false;
    o.sampleRate = 48000;
    o.channels = 2;
    o.unfinished = true;
    for (int i = 0; i < frameCount; ++i)
        o.frames.push_back(encoded[size_t(i) % encoded.size()]);
    encoded.clear();

    QElapsedTimer timer;
    timer.start();
    qint64 fileSize = 0;
    QByteArray head;
    {
        AviLayout layout;
        const QByteArray bytes = AviWriter::build(o, &layout, &error);
        o.frames.clear();
        QFile file(exitPath);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly)
            || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_repair: cannot write %s\n", qPrintable(exitPath));
            return 1;
        }
        fileSize = bytes.size();
        head = bytes.left(int(layout.moviDataOffset));
        std::printf("file: %.1f MB, %d chunks, written in %.1f s\n", fileSize / 1e6,
                    int(layout.chunks.size()), timer.nsecsElapsed() / 1e9);
    }
    std::printf("resident memory of this process before the repair: %.1f MB peak so far "
                "(the writer's buffer)\n",
                selfPeakKb() / 1024.0);

    // The file as it would be on a card: nothing of it waiting to be written.
    sync();
    const Run baseline = repairInChild(dir.filePath(QStringLiteral("missing_EXIT.AVI")));
    std::printf("the program on a missing file: peak memory %.1f MB\n", baseline.peakKb / 1024.0);
    const double warmCat = timeCat(exitPath);
    const Run warm = repairInChild(exitPath);
    QFile repaired(rcvrPath);
    if (!warm.ok || !repaired.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_repair: the repair failed\n");
        return 1;
    }
    const QByteArray riff = repaired.read(8);
    const qint64 repairedSize = repaired.size();
    repaired.close();
    std::printf("repaired: %s, RIFF size + 8 = %lld, file size = %lld\n",
                qFromLittleEndian<quint32>(riff.constData() + 4) + 8LL == repairedSize
                    ? "consistent"
                    : "INCONSISTENT",
                qFromLittleEndian<quint32>(riff.constData() + 4) + 8LL, repairedSize);
    std::printf("warm cache: cat %.3f s, repair %.3f s, repair peak memory %.1f MB "
                "(%.1f MB above the program's own)\n",
                warmCat, warm.seconds, warm.peakKb / 1024.0,
                (warm.peakKb - baseline.peakKb) / 1024.0);

    if (!restore(exitPath, rcvrPath, head, fileSize)) {
        std::fprintf(stderr, "bench_repair: cannot restore the recording\n");
        return 1;
    }
    if (dropCaches()) {
        const double coldCat = timeCat(exitPath);
        dropCaches();
        const Run cold = repairInChild(exitPath);
        std::printf("cold cache: cat %.3f s, repair %.3f s, repair peak memory %.1f MB%s\n",
                    coldCat, cold.seconds, cold.peakKb / 1024.0, cold.ok ? "" : " (FAILED)");
    } else {
        std::printf("cold cache: not measured (dropping the page cache needs root)\n");
    }
    QFile::remove(exitPath);
    QFile::remove(rcvrPath);
    if (!oneHour(dir, baseline.peakKb))
        return 1;
    // The temporary folder and its files go with `dir`.
    return 0;
}
