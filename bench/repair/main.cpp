// Repair of a 1 GB interrupted recording of about 8000 chunks: wall time and
// peak memory of the repair, beside the time to read the file once with cat.
// Then a one-hour recording (108,000 pictures at 30 fps, each with a sound
// chunk): every chunk is indexed, and the memory the repair needs beyond the
// program's own is the index itself.
// The repair runs in a fresh process (this program with --repair PATH), so
// that neither the writer's buffer nor the encoder count, and this program
// reads its peak memory from outside; the same process started on a missing
// file gives the memory the program needs anyway. The child times its repair
// call and reports it through a pipe. Cold-cache rounds (the file's pages
// dropped before each read, which is checked) follow the warm one: in each,
// cat, the repair and the repair with its walk reading the file chunk header
// by chunk header (no block stream) read the file from the disk, taking turns
// in going first. The line starting "ratio:" holds the medians against cat.
//
// Last, the user's case of many small chunks: a 1 GB recording in the capture
// layout at 1080p (about 120,000 chunks) against cat of the same file, warm
// and cold in interleaved rounds, wall and CPU time; the file is put back
// after each repair. bench_repair --file PATH measures a given unfinished
// recording that way instead; bench_repair --write-small FOLDER only writes
// the small-chunk recording into FOLDER, for runs by hand.

#include "MachineLoad.h"
#include "library/AviRepairPlan.h"
#include "library/KZAVIRepair.h"

#include "AviWriter.h"
#include "H264Frames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <ctime>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int frameCount = 3990; // with one audio chunk each: 7980 chunks
constexpr qint64 targetBytes = 1024LL * 1024 * 1024;
constexpr int coldRounds = 15;

struct Run
{
    double seconds = 0; // the process, from its start to its exit
    double callSeconds = 0; // the repair call alone, as the viewer makes it
    double callCpuSeconds = -1; // the CPU time of the call, user and system
    double cpuSeconds = 0; // the CPU time of the whole process
    long peakKb = 0;
    bool ok = false;
};

// The peak resident memory of process pid's image (VmHWM), which starts afresh
// at its exec: unlike the rusage of a child, it holds nothing of the memory
// this process had when it forked.
long peakKbOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Repairs in a new process (this program with --repair PATH) and measures it
// from outside: the child is traced only to stop it on its way out, after its
// work and before its memory is released, where its peak is read.
Run repairInChild(const QString& path, const char* mode = "--repair")
{
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray file = QFile::encodeName(path);
    Run run;
    // The child reports the time of its repair call on this pipe.
    int report[2];
    if (pipe(report) != 0)
        return run;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return run;
    }
    if (pid == 0) {
        ::close(report[0]);
        dup2(report[1], STDOUT_FILENO);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execl(self.constData(), self.constData(), mode, file.constData(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool options = false;
    struct rusage usage = {};
    while (wait4(pid, &status, 0, &usage) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        int deliver = 0;
        if (!options) {
            // The stop at the exec.
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   reinterpret_cast<void*>(long(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)));
            options = true;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.seconds = timer.nsecsElapsed() / 1e9;
            run.peakKb = peakKbOf(pid);
        } else {
            deliver = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(deliver)));
    }
    ::close(report[1]);
    char text[64] = {};
    const ssize_t got = read(report[0], text, sizeof text - 1);
    ::close(report[0]);
    run.callSeconds = got > 0 ? std::atof(text) : -1;
    if (const char* cpu = got > 0 ? std::strchr(text, ' ') : nullptr)
        run.callCpuSeconds = std::atof(cpu + 1);
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                     + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.peakKb > 0
             && run.callSeconds >= 0;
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

// Drops the file's pages from the page cache, so that the next read comes
// from the disk; the programs' own files stay cached, so that neither cat's
// nor the repair's start is counted as reading from the disk.
bool evict(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool done = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return done;
}

// The share of the file's pages in the page cache, 0 to 1 (-1 when it cannot
// be told): shows that a dropped file is read from the disk again.
double residentShare(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    struct stat status = {};
    void* map = ::fstat(fd, &status) == 0 && status.st_size > 0
                    ? ::mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    ::close(fd);
    if (map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages(size_t((status.st_size + page - 1) / page));
    double share = -1;
    if (::mincore(map, size_t(status.st_size), pages.data()) == 0) {
        const auto resident = std::count_if(pages.begin(), pages.end(),
                                            [](unsigned char p) { return (p & 1) != 0; });
        share = double(resident) / double(pages.size());
    }
    ::munmap(map, size_t(status.st_size));
    return share;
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// The median, the quartiles and the extremes, as "median (q1-q3, min-max)".
QByteArray spread(std::vector<double> values, int decimals)
{
    if (values.empty())
        return "none";
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) {
        return QByteArray::number(values[size_t(share * double(values.size() - 1) + 0.5)], 'f',
                                  decimals);
    };
    return at(0.5) + " (quartiles " + at(0.25) + "-" + at(0.75) + ", range " + at(0) + "-"
           + at(1) + ")";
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
    std::printf("one hour: repair call %.3f s (process %.3f s), %s, %s; peak memory %.1f MB, %.1f MB above the "
                "program's own; the index itself: %.1f MB\n",
                run.callSeconds, run.seconds, consistent ? "consistent" : "INCONSISTENT",
                whole ? "every chunk indexed" : "NOT EVERY CHUNK INDEXED", run.peakKb / 1024.0,
                (run.peakKb - baselineKb) / 1024.0, 16.0 * chunks / (1024 * 1024));
    return consistent && whole;
}

double processCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// cat of the file to /dev/null: wall and CPU seconds (-1 on failure).
std::pair<double, double> catTimes(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
            _exit(127);
        execlp("cat", "cat", file.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return {-1, -1};
    return {timer.nsecsElapsed() / 1e9,
            double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6};
}

// The bytes the repair may change: the head (the fields it patches) and the
// end, where it writes the index; the rest of the file stays as it is.
struct Saved
{
    qint64 size = 0;
    QByteArray head;
    qint64 tailAt = 0;
    QByteArray tail;
};

bool save(const QString& path, Saved* saved)
{
    constexpr qint64 headBytes = 1024 * 1024;
    constexpr qint64 tailBytes = 8 * 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    saved->size = file.size();
    saved->head = file.read(qMin(headBytes, saved->size));
    saved->tailAt = qMax<qint64>(0, saved->size - tailBytes);
    return file.seek(saved->tailAt) && !(saved->tail = file.readAll()).isEmpty();
}

bool putBack(const QString& repairedPath, const QString& path, const Saved& saved)
{
    QFile file(repairedPath);
    if (!file.open(QIODevice::ReadWrite) || !file.resize(saved.size)
        || file.write(saved.head) != saved.head.size() || !file.seek(saved.tailAt)
        || file.write(saved.tail) != saved.tail.size())
        return false;
    file.close();
    return repairedPath == path || QFile::rename(repairedPath, path);
}

// Thirty real coded pictures of the given size, each padded with trailing zero
// bytes (allowed after an H.264 access unit) to at least bytes, for a
// recording to reuse round-robin; empty when they cannot be encoded.
std::vector<EncodedFrame> paddedPictures(int width, int height, int bytes)
{
    H264Frames::Options picture;
    picture.width = width;
    picture.height = height;
    picture.count = 30;
    QString error;
    std::vector<EncodedFrame> encoded = H264Frames::encode(picture, &error);
    if (encoded.empty())
        std::fprintf(stderr, "bench_repair: %s\n", qPrintable(error));
    for (EncodedFrame& frame : encoded) {
        frame.data = H264Frames::withLeadingStartCode(frame.data, 3);
        if (frame.data.size() < bytes)
            frame.data.append(QByteArray(bytes - frame.data.size(), '\0'));
    }
    return encoded;
}

// The recording a camera leaves when it stops in the middle: the capture
// layout at 1080p, about 1 GB in some 120,000 small chunks (a picture of
// about 8.6 KB, its sound and GPS text), for benchFile. Empty when it cannot
// be written.
QString writeSmallChunkRecording(const QDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("12121700_EXIT.AVI"));
    // Pictures of the size a camera's have; sound at 48 kHz stereo.
    const std::vector<EncodedFrame> encoded = paddedPictures(1920, 1080, 11000);
    if (encoded.empty())
        return QString();
    AviOptions o;
    o.width = 1920;
    o.height = 1080;
    o.fps = 30;
    o.frameCount = 61000;
    o.captureLayout = true;
    o.unfinished = true;
    o.sampleRate = 48000;
    o.channels = 2;
    for (int i = 0; i < o.frameCount; ++i)
        o.frames.push_back(encoded[size_t(i) % encoded.size()]);
    QElapsedTimer timer;
    timer.start();
    AviLayout layout;
    QString error;
    if (!AviWriter::write(path, o, &layout, &error)) {
        std::fprintf(stderr, "bench_repair: cannot write %s %s\n", qPrintable(path),
                     qPrintable(error));
        return QString();
    }
    std::printf("small chunks, the capture layout at 1080p: %.1f MB, %d chunks, written in "
                "%.1f s\n",
                QFileInfo(path).size() / 1e6, int(layout.chunks.size()),
                timer.nsecsElapsed() / 1e9);
    sync();
    return path;
}

// The repair of the recording at path against cat, warm and cold, and beside
// them the repair with its walk reading chunk header by chunk header (a read
// call each, or the block stream when the file is not cached), as it did
// before it read a mapping of the file.
int benchFile(const QString& path)
{
    constexpr int rounds = 9;
    const QString repairedPath = KZAVIRepair::recoveredPath(path, QStringLiteral("_EXIT"),
                                                            QStringLiteral("_RCVR"));
    Saved saved;
    if (!path.contains(QLatin1String("_EXIT")) || !save(path, &saved)) {
        std::fprintf(stderr, "bench_repair: %s is not an unfinished recording (_EXIT) that "
                             "can be read\n", qPrintable(path));
        return 1;
    }
    std::printf("file: %s, %.1f MB\n", qPrintable(path), saved.size / 1e6);
    enum Contender { Cat, Repair, Headers, contenders };
    const QByteArray loadBefore = MachineLoad::describe();
    for (const bool cold : {false, true}) {
        std::vector<double> wall[contenders], cpu[contenders], processCpu[contenders];
        if (!cold)
            timeCat(path); // the file in the cache
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < contenders; ++turn) {
                const int who = (round + turn) % contenders;
                if (cold && !evict(path))
                    return 1;
                if (who == Cat) {
                    const auto cat = catTimes(path);
                    if (cat.first < 0)
                        return 1;
                    wall[Cat].push_back(cat.first);
                    cpu[Cat].push_back(cat.second);
                    continue;
                }
                const Run run =
                    repairInChild(path, who == Repair ? "--repair" : "--repair-headers");
                if (!run.ok || run.callCpuSeconds < 0 || !QFile::exists(repairedPath)
                    || !putBack(repairedPath, path, saved)) {
                    std::fprintf(stderr, "bench_repair: the repair failed\n");
                    return 1;
                }
                wall[who].push_back(run.callSeconds);
                cpu[who].push_back(run.callCpuSeconds);
                processCpu[who].push_back(run.cpuSeconds);
            }
        }
        const char* cache = cold ? "cold" : "warm";
        std::printf("%s, %d rounds each, seconds median (quartiles, range):\n", cache, rounds);
        std::printf("  cat wall %s, CPU %s\n", spread(wall[Cat], 3).constData(),
                    spread(cpu[Cat], 3).constData());
        std::printf("  repair call wall %s, CPU %s (whole process CPU %s)\n",
                    spread(wall[Repair], 3).constData(), spread(cpu[Repair], 3).constData(),
                    spread(processCpu[Repair], 3).constData());
        std::printf("  repair reading header by header: call wall %s, CPU %s\n",
                    spread(wall[Headers], 3).constData(), spread(cpu[Headers], 3).constData());
        std::printf("ratio: repair/cat %s wall %.2f, CPU %.2f (target <= 1.0); header by header "
                    "wall %.2f, CPU %.2f\n",
                    cache, median(wall[Repair]) / median(wall[Cat]),
                    median(cpu[Repair]) / median(cpu[Cat]),
                    median(wall[Headers]) / median(wall[Cat]),
                    median(cpu[Headers]) / median(cpu[Cat]));
    }
    std::printf("load average %s before, %s after\n", loadBefore.constData(),
                MachineLoad::describe().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool direct = argc == 3 && std::strcmp(argv[1], "--repair-direct") == 0;
    const bool headers = argc == 3 && std::strcmp(argv[1], "--repair-headers") == 0;
    if (argc == 3 && (direct || headers || std::strcmp(argv[1], "--repair") == 0)) {
        QCoreApplication app(argc, argv);
        if (direct)
            AviRepairPlan::setStreamUse(AviRepairPlan::StreamNever);
        if (headers)
            AviRepairPlan::setStreamUse(AviRepairPlan::StreamWhenUncached);
        QString file = QString::fromLocal8Bit(argv[2]);
        QString newPath;
        QElapsedTimer call;
        call.start();
        const double cpuBefore = processCpuSeconds();
        const bool repaired = KZAVIRepair::repairFile(file, newPath);
        std::printf("%.6f %.6f\n", call.nsecsElapsed() / 1e9, processCpuSeconds() - cpuBefore);
        return repaired && !newPath.isEmpty() ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--file") == 0)
        return benchFile(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--write-small") == 0) {
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        if (!folder.exists()) {
            std::fprintf(stderr, "bench_repair: no folder %s\n", argv[2]);
            return 1;
        }
        const QString small = writeSmallChunkRecording(folder);
        if (small.isEmpty())
            return 1;
        std::printf("written: %s\n", qPrintable(small));
        return 0;
    }
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/bench_repair.XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_repair: cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString exitPath = dir.filePath(QStringLiteral("12121530_EXIT.AVI"));
    const QString rcvrPath = dir.filePath(QStringLiteral("12121530_RCVR.AVI"));

    // Pictures padded to reach 1 GB with their sound.
    const int audioBytes = 48000 / 30 * 4;
    const int videoBytes = int((targetBytes / frameCount - 16 - audioBytes) & ~1LL);
    std::vector<EncodedFrame> encoded = paddedPictures(320, 180, videoBytes);
    if (encoded.empty())
        return 1;
    QString error;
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
    std::printf("warm cache: cat %.3f s, repair call %.3f s (process %.3f s), repair peak "
                "memory %.1f MB (%.1f MB above the program's own)\n",
                warmCat, warm.callSeconds, warm.seconds, warm.peakKb / 1024.0,
                (warm.peakKb - baseline.peakKb) / 1024.0);

    if (!restore(exitPath, rcvrPath, head, fileSize)) {
        std::fprintf(stderr, "bench_repair: cannot restore the recording\n");
        return 1;
    }
    // The disk's speed here moves with the other work on the machine, and a
    // layer below the page cache (the disk's or a virtual machine's host's
    // cache) may keep what the previous read fetched: each round reads the
    // file from the disk with cat, with the repair and with the repair whose
    // walk reads chunk header by chunk header, in an order that turns from
    // round to round, and sets each repair against the cat of its own round.
    // The repair's figure is its call, as the viewer makes it on its loading
    // thread; the whole process (its start loads every library of the viewer)
    // is shown beside it. The pages are dropped for this file alone: dropping
    // the whole page cache would also make the programs' own start read from
    // the disk, and slow the other work on the machine.
    enum Contender { Cat, Repair, Direct, contenders };
    static const char* const names[contenders] = {"cat", "repair", "direct walk"};
    std::vector<double> seconds[contenders];
    std::vector<double> processes;
    std::vector<double> ratios;
    std::vector<double> directRatios;
    std::vector<double> processRatios;
    std::vector<double> ratiosByPlace[contenders]; // the repair's ratio by its place in the round
    double worstResident = 0;
    const QByteArray loadBefore = MachineLoad::describe();
    bool failed = false;
    for (int round = 0; round < coldRounds && !failed; ++round) {
        double taken[contenders] = {-1, -1, -1};
        Run repairRun;
        QByteArray order;
        int repairPlace = 0;
        for (int turn = 0; turn < contenders && !failed; ++turn) {
            const int who = (round + turn) % contenders;
            if (!evict(exitPath)) {
                failed = true;
                break;
            }
            worstResident = std::max(worstResident, residentShare(exitPath));
            order += QByteArray(turn ? ", " : "") + names[who];
            if (who == Cat) {
                taken[Cat] = timeCat(exitPath);
                failed = taken[Cat] <= 0;
                continue;
            }
            const Run run = repairInChild(exitPath, who == Repair ? "--repair" : "--repair-direct");
            failed = !run.ok || !restore(exitPath, rcvrPath, head, fileSize);
            taken[who] = run.callSeconds;
            if (who == Repair) {
                repairRun = run;
                repairPlace = turn;
            }
        }
        std::printf("cold cache, round %2d (%s): cat %.3f s, repair call %.3f s (process %.3f "
                    "s, peak memory %.1f MB), direct walk %.3f s%s\n",
                    round + 1, order.constData(), taken[Cat], taken[Repair], repairRun.seconds,
                    repairRun.peakKb / 1024.0, taken[Direct], failed ? " (FAILED)" : "");
        if (failed)
            break;
        for (int who = 0; who < contenders; ++who)
            seconds[who].push_back(taken[who]);
        processes.push_back(repairRun.seconds);
        ratios.push_back(taken[Repair] / taken[Cat]);
        directRatios.push_back(taken[Direct] / taken[Cat]);
        processRatios.push_back(repairRun.seconds / taken[Cat]);
        ratiosByPlace[repairPlace].push_back(ratios.back());
    }
    std::printf("cold rounds: at most %.1f%% of the file cached when a read started; load "
                "average %s before, %s after\n",
                100 * worstResident, loadBefore.constData(), MachineLoad::describe().constData());
    QByteArray coldRatio("cold FAILED");
    if (!failed) {
        std::printf("cold seconds, median (quartiles, range): cat %s; repair call %s; repair "
                    "process %s; direct walk %s\n",
                    spread(seconds[Cat], 3).constData(), spread(seconds[Repair], 3).constData(),
                    spread(processes, 3).constData(), spread(seconds[Direct], 3).constData());
        std::printf("cold repair call/cat by the repair's place in its round: first %s, second "
                    "%s, third %s\n",
                    spread(ratiosByPlace[0], 2).constData(), spread(ratiosByPlace[1], 2).constData(),
                    spread(ratiosByPlace[2], 2).constData());
        // The disk here reads a whole file either fast or slow, whoever reads
        // it: a round's ratio may set one against the other, so the ratio of
        // the medians goes beside the median of the rounds' ratios.
        coldRatio = spread(ratios, 2) + " cold over " + QByteArray::number(int(ratios.size()))
                    + " rounds, ratio of the medians "
                    + QByteArray::number(median(seconds[Repair]) / median(seconds[Cat]), 'f', 2)
                    + " (whole process " + QByteArray::number(median(processRatios), 'f', 2)
                    + ", direct walk " + QByteArray::number(median(directRatios), 'f', 2) + ")";
    }
    QFile::remove(exitPath);
    QFile::remove(rcvrPath);
    const bool hour = oneHour(dir, baseline.peakKb);
    std::printf("ratio: repair/cat %.2f warm (whole process %.2f), %s (target cold <= 1.0)\n",
                warm.callSeconds / warmCat, warm.seconds / warmCat, coldRatio.constData());
    if (!hour || failed)
        return 1;
    // The user's case of many small chunks, where the walk visits a header
    // every few kilobytes.
    const QString small = writeSmallChunkRecording(QDir(dir.path()));
    if (small.isEmpty() || benchFile(small) != 0)
        return 1;
    // The temporary folder and its files go with `dir`.
    return 0;
}
