#include "TestFiles.h"
#include "library/AviRepairPlan.h"
#include "library/BlockStream.h"
#include "library/CompanionFiles.h"
#include "library/KZAVIRepair.h"
#include "library/RecordingNames.h"
#include "platform/MappedFile.h"
#include "platform/WinFile.h"

#include "AviDecodeCheck.h"
#include "AviRepairModel.h"
#include "RepairRule.h"
#include "AviWriter.h"
#include "TinyH264.h"
#include "WalkReadModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

using Tweak = std::function<void(AviOptions&)>;
using Offsets = QVector<qint64>;

// Reads 13 bytes at each of reads through read (a stream's or a mapping's
// readAt) and checks what it gives against served (-1: refused) and the bytes
// against expected(at, count); afterFirst runs after the first read (a change
// of the file under the reader).
static void checkReads(const std::function<qint64(qint64, void*, qint64)>& read,
                       const Offsets& reads, const Offsets& served,
                       const std::function<QByteArray(qint64, qint64)>& expected,
                       const std::function<void()>& afterFirst)
{
    for (int i = 0; i < reads.size(); ++i) {
        QByteArray bytes(13, '\x77');
        const qint64 got = read(reads[i], bytes.data(), bytes.size());
        QVERIFY2(got == served[i], qPrintable(QStringLiteral("read %1 at %2 gave %3")
                                                  .arg(i)
                                                  .arg(reads[i])
                                                  .arg(got)));
        if (got >= 0)
            QVERIFY2(bytes == expected(reads[i], bytes.size()),
                     qPrintable(QStringLiteral("read %1 at %2").arg(i).arg(reads[i])));
        if (i == 0) {
            afterFirst();
            if (QTest::currentTestFailed())
                return;
        }
    }
}
// Changes the written bytes; the layout says where things are.
using Damage = std::function<void(QByteArray&, const AviLayout&)>;
Q_DECLARE_METATYPE(Tweak)
Q_DECLARE_METATYPE(Damage)

namespace {

const QString exitName = QStringLiteral("12121530_EXIT.AVI");
const QString rcvrName = QStringLiteral("12121530_RCVR.AVI");

// A stand-in coded picture: a start code, an SPS (key) or a non-IDR slice
// type byte, then filler. The writer sets the start code length by layout.
EncodedFrame fakeFrame(bool key, int size)
{
    EncodedFrame frame;
    frame.key = key;
    frame.data = QByteArray("\0\0\0\1", 4) + char(key ? 0x67 : 0x41);
    frame.data.append(QByteArray(qMax(0, size - frame.data.size()), '\xab'));
    return frame;
}

// Frames of a few even sizes around `size` once the writer has cut their
// start codes to 3 bytes (in the capture layout it pads them to even sizes).
std::vector<EncodedFrame> fakeFrames(int count, int size = 200, int keyInterval = 10)
{
    std::vector<EncodedFrame> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(fakeFrame(i % keyInterval == 0, size + 1 + (i % 3) * 2));
    return frames;
}



// The recording at exitPath alone: no repaired twin left from an earlier case.
bool writeRecording(const QString& exitPath, const QByteArray& bytes)
{
    QFile::remove(exitPath);
    QFile::remove(rcvrPathOf(exitPath));
    return writeFileBytes(exitPath, bytes);
}

quint32 le32(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

void setLe32(QByteArray& bytes, qint64 at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

// The descriptors this process holds open; counted without allocating, so
// that it also works where memory is short.
int openDescriptors()
{
    int open = 0;
    for (int fd = 0; fd < 4096; ++fd)
        open += ::fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
    return open;
}

// The areas of this process's memory that map the file at path or are held
// without access (as space is reserved): what a mapping of the file may leave
// behind.
int mappedAreas(const QString& path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    int areas = 0;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const bool reserved = fields.size() == 5 && fields.value(1) == "---p";
        areas += reserved || (!name.isEmpty() && line.endsWith(name)) ? 1 : 0;
    }
    return areas;
}

// The share of the pages of [from, to) of the file in the page cache, 0 to 1
// (-1 when it cannot be told); looking never fetches a page.
double residentShare(const QString& path, qint64 from, qint64 to)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || to <= from || to > file.size())
        return -1;
    void* map = ::mmap(nullptr, size_t(file.size()), PROT_READ, MAP_SHARED, file.handle(), 0);
    if (map == MAP_FAILED)
        return -1;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages(size_t((file.size() + page - 1) / page));
    double share = -1;
    if (::mincore(map, size_t(file.size()), pages.data()) == 0) {
        qint64 resident = 0;
        for (qint64 p = from / page; p < (to + page - 1) / page; ++p)
            resident += pages[size_t(p)] & 1;
        share = double(resident) / double((to + page - 1) / page - from / page);
    }
    ::munmap(map, size_t(file.size()));
    return share;
}

// Read-only mark: no write permission bit.
bool makeReadOnly(const QString& path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0444) == 0;
}

} // namespace

class TestRepair : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanupTestCase();
    void repairsInterruptedRecording_data();
    void repairsInterruptedRecording();
    void cutAnywhereKeepsEveryRecordedByte_data();
    void cutAnywhereKeepsEveryRecordedByte();
    void cutPictureIsKeptAndPlayed_data();
    void cutPictureIsKeptAndPlayed();
    void keyFrameAndStartCode_data();
    void keyFrameAndStartCode();
    void captureAudioRate_data();
    void captureAudioRate();
    void indexesEveryChunkOfLongRecordings_data();
    void indexesEveryChunkOfLongRecordings();
    void completeFileIsLeftAlone_data();
    void completeFileIsLeftAlone();
    void completeExitFileIsToldFromHeaderAndIndex_data();
    void completeExitFileIsToldFromHeaderAndIndex();
    void completeExitFileIsNotReadWhole();
    void refusesAndLeavesFileUnchanged_data();
    void refusesAndLeavesFileUnchanged();
    void failedWriteLeavesFileUnchanged_data();
    void failedWriteLeavesFileUnchanged();
    void companionSearch_data();
    void companionSearch();
    void companionGetsHeadAndName();
    void headCopy_data();
    void headCopy();
    void moveNeverReplaces();
    void readOnlyMarkRefusesWriting();
    void blockStreamServesTheBytesTheFileHolds_data();
    void blockStreamServesTheBytesTheFileHolds();
    void blockStreamWithoutItsThreadLeavesNothingOpen();
    void mappingServesTheBytesTheFileHolds_data();
    void mappingServesTheBytesTheFileHolds();
    void mappingBringsInTheWindowOfTheWalk_data();
    void mappingBringsInTheWindowOfTheWalk();
    void walkOfSmallChunksReadsNoHeaderAlone();
    void cacheCheckFetchesNothing();
    void uncachedRestOfRecordingIsStreamed();
    void recoveredPathNames_data();
    void recoveredPathNames();
    void ffmpegPlaysRepairedFile_data();
    void ffmpegPlaysRepairedFile();

private:
    // An unfinished recording without strd chunk: 20 stand-in frames at 10 fps,
// 8000 Hz audio, GPS text.
    AviOptions unfinished() const;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes bytes as the interrupted recording, repairs it and checks the
    // result against the model; the repaired bytes into *repaired.
    void repairAndCompare(const QByteArray& bytes, AviRepairModel* model, QByteArray* repaired);

    QTemporaryDir m_dir;
    TinyH264 m_clip;
};

void TestRepair::initTestCase_data()
{
    WalkReadModes::addRows();
}

void TestRepair::init()
{
    WalkReadModes::applyCurrentRow();
}

void TestRepair::cleanupTestCase()
{
    WalkReadModes::restoreDefault();
}

void TestRepair::initTestCase()
{
    QVERIFY(m_dir.isValid());
    av_log_set_level(AV_LOG_ERROR);
    TinyH264::Shape shape;
    shape.count = 20;
    QString error;
    QVERIFY2(m_clip.encode(shape, &error), qPrintable(error));
}

AviOptions TestRepair::unfinished() const
{
    AviOptions o;
    o.width = 64;
    o.height = 36;
    o.fps = 10;
    o.frames = fakeFrames(20);
    o.frameCount = 20;
    o.sampleRate = 8000;
    o.unfinished = true;
    // A strd chunk marks the capture layout for the repair; rows that want it add it.
    o.writeStrd = false;
    return o;
}

void TestRepair::repairAndCompare(const QByteArray& bytes, AviRepairModel* model,
                                  QByteArray* repaired)
{
    const QString exitPath = path(exitName);
    const QString rcvrPath = path(rcvrName);
    QVERIFY(writeRecording(exitPath, bytes));
    *model = AviRepairModel::run(bytes);
    QCOMPARE(int(model->verdict), int(AviRepairModel::Repaired));

    QString file = exitPath;
    QString newPath;
    QVERIFY(KZAVIRepair::repairFile(file, newPath));
    QCOMPARE(newPath, rcvrPath);
    QVERIFY(!QFile::exists(exitPath));
    *repaired = readFileBytes(rcvrPath);
    QCOMPARE(repaired->size(), model->bytes.size());
    QVERIFY(*repaired == model->bytes);
    const QString violation = repairRuleViolation(bytes, *repaired);
    QVERIFY2(violation.isEmpty(), qPrintable(violation));
    // A second repair finds it complete and leaves it as it is.
    file = rcvrPath;
    newPath.clear();
    QVERIFY(KZAVIRepair::repairFile(file, newPath));
    QVERIFY(newPath.isEmpty());
    QVERIFY(readFileBytes(rcvrPath) == *repaired);

    // A repair stopped after its last write and before its move leaves the
    // repaired file under its old name; the list's next pass moves it and
    // changes nothing in it.
    QVERIFY(QFile::rename(rcvrPath, exitPath));
    QString movedTo;
    QVERIFY(KZAVIRepair::repairRecording(exitPath, &movedTo));
    QCOMPARE(movedTo, rcvrPath);
    QVERIFY(!QFile::exists(exitPath));
    QVERIFY(readFileBytes(rcvrPath) == *repaired);
}

void TestRepair::repairsInterruptedRecording_data()
{
    QTest::addColumn<Tweak>("tweak");
    QTest::addColumn<Damage>("damage");
    // How many of the written chunks are indexed; -1: all.
    QTest::addColumn<int>("indexed");

    QTest::newRow("camera layout") << Tweak() << Damage() << -1;
    QTest::newRow("capture layout") << Tweak([](AviOptions& o) { o.captureLayout = true; })
                                    << Damage() << -1;
    QTest::newRow("strd chunk: read as the capture layout") << Tweak([](AviOptions& o) {
        o.writeStrd = true;
        o.leadingStartCode = 4;
    }) << Damage() << -1;
    QTest::newRow("capture layout, two video streams, stereo")
        << Tweak([](AviOptions& o) {
               o.captureLayout = true;
               o.channels = 2;
               AviStreamSpec video;
               AviStreamSpec second;
               AviStreamSpec audio;
               audio.kind = AviStreamSpec::Audio;
               video.strd = AviWriter::cameraStrd(QStringLiteral("FENWORICK F1\r\n"));
               o.streams = {video, second, audio};
           })
        << Damage() << -1;
    QTest::newRow("INFO list between hdrl and movi")
        << Tweak([](AviOptions& o) { o.infoList = true; }) << Damage() << -1;
    QTest::newRow("JUNK before movi") << Tweak([](AviOptions& o) { o.junkBeforeMovi = 300; })
                                      << Damage() << -1;
    QTest::newRow("last chunk cut short: the file grows")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               b.truncate(int(l.chunks.last().offset + 8 + l.chunks.last().size / 2));
           })
        << -1;
    QTest::newRow("cut inside the last chunk header: kept before the index")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               b.truncate(int(l.chunks.last().offset + 5));
           })
        << -2;
    QTest::newRow("video chunk cut before its key byte: kept")
        << Tweak([](AviOptions& o) { o.withAudio = false; o.withText = false; })
        << Damage([](QByteArray& b, const AviLayout& l) {
               b.truncate(int(l.chunks.at(12).offset + 8 + 3));
           })
        << 13;
    QTest::newRow("video chunk cut right after its header: kept before the index")
        << Tweak([](AviOptions& o) { o.withAudio = false; o.withText = false; })
        << Damage([](QByteArray& b, const AviLayout& l) {
               b.truncate(int(l.chunks.at(12).offset + 8));
           })
        << 12;
    QTest::newRow("capture layout, picture cut inside its start code: kept before the index")
        << Tweak([](AviOptions& o) {
               o.captureLayout = true;
               o.withAudio = false;
               o.withText = false;
           })
        << Damage([](QByteArray& b, const AviLayout& l) {
               b.truncate(int(l.chunks.at(12).offset + 8 + 3));
           })
        << 12;
    // Odd sizes: cameras that write no pad byte and files laid out with them.
    const auto oddAt = [](int frame, AviOptions::OddSizes layout) {
        return Tweak([frame, layout](AviOptions& o) {
            // 301 bytes once the writer cuts the start code to 3 bytes.
            o.frames[size_t(frame)] = fakeFrame(false, 302);
            o.oddSizes = layout;
        });
    };
    QTest::newRow("pad bytes: odd size at the first chunk")
        << oddAt(0, AviOptions::OddSizes::PadByte) << Damage() << -1;
    QTest::newRow("pad bytes: odd size at a later chunk")
        << oddAt(7, AviOptions::OddSizes::PadByte) << Damage() << -1;
    QTest::newRow("pad bytes: odd last chunk keeps its pad byte")
        << Tweak([](AviOptions& o) {
               o.frames[7] = fakeFrame(false, 302);
               o.frames[19] = fakeFrame(false, 302);
               o.oddSizes = AviOptions::OddSizes::PadByte;
               o.withAudio = false;
               o.withText = false;
           })
        << Damage() << -1;
    QTest::newRow("no pad: odd size at the first chunk")
        << oddAt(0, AviOptions::OddSizes::NoPad) << Damage() << -1;
    QTest::newRow("no pad: odd size at a later chunk")
        << oddAt(7, AviOptions::OddSizes::NoPad) << Damage() << -1;
    QTest::newRow("pad bytes, cut inside a chunk after an odd one")
        << oddAt(7, AviOptions::OddSizes::PadByte)
        << Damage([](QByteArray& b, const AviLayout& l) {
               QCOMPARE(l.chunks.at(21).id, QByteArray("00dc"));
               b.truncate(int(l.chunks.at(21).offset + 8 + 40));
           })
        << 22;
    QTest::newRow("pad bytes, cut inside a chunk header after an odd one")
        << oddAt(7, AviOptions::OddSizes::PadByte)
        << Damage([](QByteArray& b, const AviLayout& l) {
               QCOMPARE(l.chunks.at(15).size, 301u);
               QCOMPARE(l.chunks.at(16).offset, l.chunks.at(15).offset + 8 + 301 + 1);
               b.truncate(int(l.chunks.at(16).offset + 3));
           })
        << 16;
    QTest::newRow("cut in the middle of a picture: kept")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               QCOMPARE(l.chunks.at(30).id, QByteArray("00dc"));
               b.truncate(int(l.chunks.at(30).offset + 8 + 100));
           })
        << 31;
    QTest::newRow("capture layout, cut in the middle of a picture: kept")
        << Tweak([](AviOptions& o) { o.captureLayout = true; })
        << Damage([](QByteArray& b, const AviLayout& l) {
               QCOMPARE(l.chunks.at(30).id, QByteArray("00dc"));
               b.truncate(int(l.chunks.at(30).offset + 8 + 100));
           })
        << 31;
    QTest::newRow("movi area that ends in zeros longer than the index")
        << Tweak([](AviOptions& o) { o.trailingBytes = QByteArray(5000, '\0'); }) << Damage()
        << -1;
    QTest::newRow("movi area that ends in a few zeros")
        << Tweak([](AviOptions& o) { o.trailingBytes = QByteArray(3, '\0'); }) << Damage()
        << -1;
    QTest::newRow("JUNK after the last chunk")
        << Tweak([](AviOptions& o) { o.trailingBytes = QByteArray("JUNK\x10\0\0\0", 8)
                                                       + QByteArray(16, '\0'); })
        << Damage() << -1;
    QTest::newRow("old index after the last chunk, longer than the new one")
        << Tweak([](AviOptions& o) { o.trailingBytes = QByteArray("idx1\x00\x10\0\0", 8)
                                                       + QByteArray(4096, 'i'); })
        << Damage() << -1;
    QTest::newRow("zero-sized audio chunk") << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
        // The audio chunk after the third frame becomes empty and the next bytes
        // a JUNK chunk that reaches past the end: nothing recorded is complete
        // after it.
        const AviLayout::Chunk& c = l.chunks.at(12);
        QCOMPARE(c.id, QByteArray("01wb"));
        setLe32(b, c.offset + 4, 0);
        b.replace(int(c.offset + 8), 8, QByteArray("JUNK\xff\xff\xff\x0f", 8));
    }) << 13;
}

// The repaired file holds exactly the model's bytes, and its index lists the
// written chunks with their key flags, offsets and sizes.
void TestRepair::repairsInterruptedRecording()
{
    QFETCH(Tweak, tweak);
    QFETCH(Damage, damage);
    QFETCH(int, indexed);
    AviOptions o = unfinished();
    if (tweak)
        tweak(o);
    AviLayout layout;
    QString error;
    QByteArray bytes = AviWriter::build(o, &layout, &error);
    QVERIFY2(!bytes.isEmpty(), qPrintable(error));
    if (damage)
        damage(bytes, layout);
    // -1: all chunks; -2: all but the last.
    if (indexed == -1)
        indexed = layout.chunks.size();
    else if (indexed == -2)
        indexed = layout.chunks.size() - 1;

    bool capture = o.captureLayout;
    for (const AviStreamSpec& spec : qAsConst(o.streams))
        capture = capture || !spec.strd.isEmpty();
    capture = capture || (o.streams.isEmpty() && o.writeStrd);

    AviRepairModel model;
    QByteArray repaired;
    repairAndCompare(bytes, &model, &repaired);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(model.entries, indexed);
    QCOMPARE(model.capture, capture);

    const qint64 d = layout.moviDataOffset;
    const AviLayout::Chunk& last = layout.chunks.at(indexed - 1);
    const quint32 lastSize = le32(bytes, last.offset + 4);
    // The index follows the last chunk, and its pad byte where the file has
    // them; or, when the file ends in the cut start of the next chunk (its
    // header, or a picture without all of its start code), that.
    const bool padded = o.oddSizes == AviOptions::OddSizes::PadByte && (lastSize & 1);
    const qint64 lastEnd = last.offset + 8 + lastSize;
    const bool cutHeader = indexed < layout.chunks.size() && bytes.size() > lastEnd
                           && bytes.size() < layout.chunks.at(indexed).offset + 8 + 5;
    const qint64 x = cutHeader ? bytes.size() : lastEnd + (padded ? 1 : 0);
    // Nothing the camera wrote changed: the file up to the index (or all of
    // it, when the last chunk was cut short) is as it was, but for the head.
    const qint64 recorded = qMin<qint64>(bytes.size(), padded && !cutHeader ? lastEnd : x);
    QVERIFY(repaired.mid(int(d), int(recorded - d)) == bytes.mid(int(d), int(recorded - d)));
    QVERIFY(repaired.size() >= bytes.size());
    QCOMPARE(repaired.mid(int(x), 4), QByteArray("idx1"));
    QCOMPARE(le32(repaired, x + 4), quint32(16 * indexed));
    QCOMPARE(qint64(le32(repaired, d - 8)), x - d + 4);
    // The file keeps its length (what remains after the index becomes JUNK) or
    // grows to hold the index; its RIFF size matches it.
    const qint64 indexEnd = x + 8 + 16 * indexed;
    QCOMPARE(qint64(repaired.size()),
             indexEnd >= bytes.size() ? indexEnd : qMax(qint64(bytes.size()), indexEnd + 8));
    QCOMPARE(qint64(le32(repaired, 4)), qint64(repaired.size()) - 8);
    if (indexEnd < repaired.size())
        QCOMPARE(repaired.mid(int(indexEnd), 4), QByteArray("JUNK"));
    // Per stream number: indexed chunks and audio samples.
    quint32 chunks[4] = {0, 0, 0, 0};
    quint32 samples[4] = {0, 0, 0, 0};
    for (int i = 0; i < indexed; ++i) {
        const AviLayout::Chunk& c = layout.chunks.at(i);
        const qint64 entry = x + 8 + 16 * i;
        QCOMPARE(repaired.mid(int(entry), 4), c.id);
        QCOMPARE(le32(repaired, entry + 4), c.key ? 0x10u : 0u);
        QCOMPARE(qint64(le32(repaired, entry + 8)), capture ? c.offset - (d - 4) : c.offset);
        QCOMPARE(le32(repaired, entry + 12), quint32(le32(bytes, c.offset + 4)));
        const int stream = c.id.at(1) - '0';
        ++chunks[stream];
        samples[stream] += le32(bytes, c.offset + 4) / (2 * o.channels);
    }
    quint32 frames = 0;
    const QList<qint64>& strh = layout.streamHeaderDataOffsets;
    for (int i = 0; i < strh.size(); ++i) {
        const QByteArray type = repaired.mid(int(strh.at(i)), 4);
        const quint32 length = le32(repaired, strh.at(i) + 32);
        if (type == "auds")
            QCOMPARE(length, capture ? samples[i] : chunks[i]);
        else
            QCOMPARE(length, chunks[i]);
        if (type == "vids" && (frames == 0 || capture))
            frames += chunks[i];
    }
    QCOMPARE(le32(repaired, 44), le32(bytes, 44)); // avih flags stay
    QCOMPARE(le32(repaired, 48), frames);
    const qint64 firstOffset = le32(repaired, x + 8 + 8);
    QCOMPARE(firstOffset, capture ? qint64(4) : d);
    // Frame rate 10 times the movi size over the frame count.
    QCOMPARE(le32(repaired, 36), quint32(10 * (x - d + 4)) / chunks[0]);
}

void TestRepair::cutAnywhereKeepsEveryRecordedByte_data()
{
    QTest::addColumn<Tweak>("tweak");
    // The cuts fall everywhere in this many chunks at the end of the recording.
    QTest::addColumn<int>("lastChunks");
    const auto small = [](AviOptions& o) {
        o.frames = fakeFrames(20, 40);
        o.sampleRate = 400; // 80-byte sound chunks
    };
    QTest::newRow("camera layout") << Tweak(small) << 4;
    QTest::newRow("capture layout") << Tweak([small](AviOptions& o) {
        small(o);
        o.captureLayout = true;
    }) << 4;
    // The last two pictures of odd sizes (51 and 49 bytes once the writer cuts
    // their start codes to 3 bytes).
    const auto oddPictures = [small](AviOptions::OddSizes layout) {
        return Tweak([small, layout](AviOptions& o) {
            small(o);
            o.withAudio = false;
            o.frames[18] = fakeFrame(false, 52);
            o.frames[19] = fakeFrame(true, 50);
            o.oddSizes = layout;
        });
    };
    QTest::newRow("odd pictures with pad bytes") << oddPictures(AviOptions::OddSizes::PadByte) << 4;
    QTest::newRow("odd pictures without pad bytes") << oddPictures(AviOptions::OddSizes::NoPad)
                                                    << 4;
}

// Wherever the camera stopped writing, the repair keeps every byte it wrote:
// the file as cut is still there after the repair, but for the header fields,
// and the index follows it. A chunk cut short is indexed with its stated size
// once the start of its data is there (a picture's start code); a shorter
// start of a chunk stays in front of the index.
void TestRepair::cutAnywhereKeepsEveryRecordedByte()
{
    QFETCH(Tweak, tweak);
    QFETCH(int, lastChunks);
    AviOptions o = unfinished();
    tweak(o);
    AviLayout layout;
    const QByteArray whole = AviWriter::build(o, &layout);
    const qint64 d = layout.moviDataOffset;
    const QString exitPath = path(exitName);
    const QString rcvrPath = path(rcvrName);
    const int first = layout.chunks.size() - lastChunks;
    for (qint64 cut = layout.chunks.at(first).offset; cut < whole.size(); ++cut) {
        const QByteArray bytes = whole.left(int(cut));
        const QString where = QStringLiteral("cut at %1").arg(cut);
        const AviRepairModel model = AviRepairModel::run(bytes);
        QVERIFY2(model.verdict == AviRepairModel::Repaired, qPrintable(where));
        QVERIFY(writeRecording(exitPath, bytes));
        QString file = exitPath;
        QString movedTo;
        QVERIFY2(KZAVIRepair::repairFile(file, movedTo), qPrintable(where));
        QCOMPARE(movedTo, rcvrPath);
        const QByteArray repaired = readFileBytes(rcvrPath);
        QVERIFY2(repaired.mid(int(d), int(cut - d)) == bytes.mid(int(d)), qPrintable(where));
        QVERIFY2(repaired == model.bytes, qPrintable(where));
        const QString violation = repairRuleViolation(bytes, repaired);
        QVERIFY2(violation.isEmpty(), qPrintable(where + QStringLiteral(": ") + violation));

        // The chunk the cut fell in: indexed with its stated size when its
        // header and the start of its data are there.
        int indexed = first;
        for (; indexed < layout.chunks.size(); ++indexed) {
            const AviLayout::Chunk& c = layout.chunks.at(indexed);
            const qint64 held = cut - c.offset;
            if (held < 8 + qint64(c.size)) {
                const bool video = c.id.endsWith("dc");
                indexed += held >= 8 + (video ? (model.capture ? 4 : 3) : 0) ? 1 : 0;
                break;
            }
        }
        QVERIFY2(model.entries == indexed, qPrintable(where));
        const qint64 lastEntry = model.indexAt + 8 + 16 * qint64(indexed - 1);
        const AviLayout::Chunk& last = layout.chunks.at(indexed - 1);
        QCOMPARE(qint64(le32(repaired, lastEntry + 8)),
                 model.capture ? last.offset - (d - 4) : last.offset);
        QCOMPARE(le32(repaired, lastEntry + 12), last.size);
        quint32 pictures = 0;
        for (int i = 0; i < indexed; ++i)
            pictures += layout.chunks.at(i).id == "00dc" ? 1 : 0;
        QCOMPARE(le32(repaired, layout.streamHeaderDataOffsets.at(0) + 32), pictures);
        QCOMPARE(le32(repaired, 48), pictures);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestRepair::cutPictureIsKeptAndPlayed_data()
{
    QTest::addColumn<bool>("capture");
    QTest::newRow("camera layout") << false;
    QTest::newRow("capture layout") << true;
}

// A recording cut in the middle of its last picture: the picture is indexed
// with its stated size, the header counts it, and FFmpeg plays every picture
// from the index, the cut one included.
void TestRepair::cutPictureIsKeptAndPlayed()
{
    QFETCH(bool, capture);
    AviOptions o = unfinished();
    o.frames = m_clip.frames();
    o.withAudio = false;
    o.withText = false;
    o.captureLayout = capture;
    AviLayout layout;
    QByteArray bytes = AviWriter::build(o, &layout);
    const AviLayout::Chunk& last = layout.chunks.last();
    QCOMPARE(last.id, QByteArray("00dc"));
    QVERIFY(last.size > 40);
    bytes.truncate(int(last.offset + 8 + last.size / 2));
    AviRepairModel model;
    QByteArray repaired;
    repairAndCompare(bytes, &model, &repaired);
    if (QTest::currentTestFailed())
        return;
    const qint64 d = layout.moviDataOffset;
    QVERIFY(repaired.mid(int(d), bytes.size() - int(d)) == bytes.mid(int(d)));
    const qint64 x = last.offset + 8 + last.size;
    QCOMPARE(repaired.mid(int(x), 4), QByteArray("idx1"));
    QCOMPARE(le32(repaired, x + 4), 16u * 20);
    QCOMPARE(le32(repaired, x + 8 + 16 * 19 + 12), last.size);
    QCOMPARE(le32(repaired, 48), 20u);

    const AviDecodeCheck decoded = AviDecodeCheck::run(path(rcvrName));
    QVERIFY(decoded.opened);
    QCOMPARE(decoded.streamFrames, qint64(20));
    QCOMPARE(decoded.indexEntries, 20);
    QCOMPARE(decoded.packets, 20);
    QCOMPARE(decoded.pictures, 20);
}

void TestRepair::keyFrameAndStartCode_data()
{
    QTest::addColumn<bool>("capture");
    QTest::addColumn<QByteArray>("leading");
    // 1 key frame, 0 other frame, -1 a picture the walk cannot index, which
    // the index must not overwrite: the file is left as it is.
    QTest::addColumn<int>("verdict");
    QTest::newRow("camera: 00 00 01 65 is a key frame") << false << QByteArray("\0\0\1\x65", 4) << 1;
    QTest::newRow("camera: 00 00 01 67 is a key frame") << false << QByteArray("\0\0\1\x67", 4) << 1;
    QTest::newRow("camera: 00 00 01 41 is not") << false << QByteArray("\0\0\1\x41", 4) << 0;
    QTest::newRow("camera: 00 00 00 01 67 leaves the file")
        << false << QByteArray("\0\0\0\1\x67", 5) << -1;
    QTest::newRow("camera: 00 01 00 65 leaves the file") << false << QByteArray("\0\1\0\x65", 4) << -1;
    QTest::newRow("capture: 00 00 00 01 67 is a key frame")
        << true << QByteArray("\0\0\0\1\x67", 5) << 1;
    QTest::newRow("capture: 00 00 00 01 65 is not") << true << QByteArray("\0\0\0\1\x65", 5) << 0;
    QTest::newRow("capture: 00 00 01 67 leaves the file") << true << QByteArray("\0\0\1\x67\0", 5)
                                                        << -1;
}

void TestRepair::keyFrameAndStartCode()
{
    QFETCH(bool, capture);
    QFETCH(QByteArray, leading);
    QFETCH(int, verdict);
    AviOptions o = unfinished();
    o.captureLayout = capture;
    o.withAudio = false;
    o.withText = false;
    o.frameCount = 10;
    o.frames = fakeFrames(10);
    AviLayout layout;
    QByteArray bytes = AviWriter::build(o, &layout);
    const AviLayout::Chunk& tested = layout.chunks.at(6);
    bytes.replace(int(tested.offset + 8), leading.size(), leading);
    if (verdict < 0) {
        QCOMPARE(int(AviRepairModel::run(bytes).verdict), int(AviRepairModel::Refused));
        const QString exitPath = path(exitName);
        QVERIFY(writeRecording(exitPath, bytes));
        QString file = exitPath;
        QString newPath;
        QVERIFY(!KZAVIRepair::repairFile(file, newPath));
        QVERIFY(readFileBytes(exitPath) == bytes);
        QVERIFY(!QFile::exists(path(rcvrName)));
        return;
    }

    AviRepairModel model;
    QByteArray repaired;
    repairAndCompare(bytes, &model, &repaired);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(model.entries, 10);
    const qint64 x = layout.chunks.last().offset + 8 + layout.chunks.last().size;
    QCOMPARE(repaired.mid(int(x), 4), QByteArray("idx1"));
    QCOMPARE(le32(repaired, x + 8 + 16 * 0 + 4), 0x10u); // frame 0 is a key frame
    QCOMPARE(le32(repaired, x + 8 + 16 * 1 + 4), 0u);
    QCOMPARE(le32(repaired, x + 8 + 16 * 6 + 4), verdict ? 0x10u : 0u);
}

void TestRepair::captureAudioRate_data()
{
    QTest::addColumn<bool>("capture");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<quint32>("rate");
    QTest::newRow("capture 44100 becomes 44101") << true << 44100 << 44101u;
    QTest::newRow("capture 8000 stays") << true << 8000 << 8000u;
    QTest::newRow("capture 22050 stays") << true << 22050 << 22050u;
    QTest::newRow("capture 11025 stays") << true << 11025 << 11025u;
    QTest::newRow("camera 44100 is not touched") << false << 44100 << 44100u;
}

void TestRepair::captureAudioRate()
{
    QFETCH(bool, capture);
    QFETCH(int, sampleRate);
    QFETCH(quint32, rate);
    AviOptions o = unfinished();
    o.captureLayout = capture;
    o.sampleRate = sampleRate;
    AviLayout layout;
    const QByteArray bytes = AviWriter::build(o, &layout);
    AviRepairModel model;
    QByteArray repaired;
    repairAndCompare(bytes, &model, &repaired);
    if (QTest::currentTestFailed())
        return;
    const qint64 audio = layout.streamHeaderDataOffsets.at(1);
    QCOMPARE(repaired.mid(int(audio), 4), QByteArray("auds"));
    QCOMPARE(le32(repaired, audio + 24), rate);
    // The sample count (capture) or the chunk count.
    QCOMPARE(le32(repaired, audio + 32), capture ? quint32(2 * sampleRate) : 20u);
}

void TestRepair::indexesEveryChunkOfLongRecordings_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("capture");
    // With one audio chunk per frame.
    QTest::newRow("10,000 chunks") << 5000 << false;
    QTest::newRow("20,000 chunks, capture layout") << 10000 << true;
}

// Every chunk of a recording far longer than 8001 chunks is indexed, the index
// follows the last one, and FFmpeg reads the whole duration from the index and
// decodes every picture.
void TestRepair::indexesEveryChunkOfLongRecordings()
{
    QFETCH(int, frames);
    QFETCH(bool, capture);
    AviOptions o = unfinished();
    o.captureLayout = capture;
    o.withText = false;
    o.fps = 30;
    o.frameCount = frames;
    o.frames = m_clip.repeated(frames);
    AviLayout layout;
    const QByteArray bytes = AviWriter::build(o, &layout);
    QCOMPARE(layout.chunks.size(), 2 * frames);
    AviRepairModel model;
    QByteArray repaired;
    repairAndCompare(bytes, &model, &repaired);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(model.entries, 2 * frames);
    // Nothing recorded was overwritten: the file up to its old end is the
    // original but for the header fields.
    QVERIFY(repaired.mid(int(layout.moviDataOffset), bytes.size() - int(layout.moviDataOffset))
            == bytes.mid(int(layout.moviDataOffset)));
    const AviLayout::Chunk& last = layout.chunks.last();
    QCOMPARE(repaired.mid(int(last.offset + 8 + last.size), 4), QByteArray("idx1"));
    QCOMPARE(le32(repaired, 48), quint32(frames));

    const AviDecodeCheck decoded = AviDecodeCheck::run(path(rcvrName));
    QCOMPARE(decoded.streamFrames, qint64(frames));
    QCOMPARE(decoded.indexEntries, frames);
    QCOMPARE(decoded.durationMs, qRound64(frames * 1000 / 30.0));
    QCOMPARE(decoded.pictures, frames);
    QCOMPARE(decoded.errors, 0);
}

void TestRepair::completeFileIsLeftAlone_data()
{
    QTest::addColumn<Tweak>("tweak");
    QTest::addColumn<Damage>("damage");
    QTest::newRow("camera layout") << Tweak() << Damage();
    QTest::newRow("capture layout") << Tweak([](AviOptions& o) { o.captureLayout = true; })
                                    << Damage();
    QTest::newRow("without an index") << Tweak([](AviOptions& o) { o.writeIndex = false; })
                                      << Damage();
    // What a repair leaves after its index, but with the camera's own counts.
    QTest::newRow("JUNK after the camera's index") << Tweak([](AviOptions& o) {
        o.trailingBytes = QByteArray("JUNK\x10\0\0\0", 8) + QByteArray(16, '\0');
    }) << Damage([](QByteArray& b, const AviLayout&) { setLe32(b, 4, quint32(b.size() - 8)); });
}

// A file the camera finished needs nothing and keeps its name, also in the
// recording list's step, which moves a file that a repair finished.
void TestRepair::completeFileIsLeftAlone()
{
    QFETCH(Tweak, tweak);
    QFETCH(Damage, damage);
    AviOptions o = unfinished();
    o.unfinished = false;
    if (tweak)
        tweak(o);
    AviLayout layout;
    QByteArray bytes = AviWriter::build(o, &layout);
    if (damage)
        damage(bytes, layout);
    QCOMPARE(int(AviRepairModel::run(bytes).verdict), int(AviRepairModel::Complete));
    const QString exitPath = path(exitName);
    QVERIFY(writeRecording(exitPath, bytes));
    const QDateTime modified = QFileInfo(exitPath).lastModified();
    QString file = exitPath;
    QString newPath;
    QVERIFY(KZAVIRepair::repairFile(file, newPath));
    QVERIFY(newPath.isNull());
    QCOMPARE(file, exitPath);
    QString movedTo;
    QVERIFY(KZAVIRepair::repairRecording(exitPath, &movedTo));
    QVERIFY(movedTo.isNull());
    QVERIFY(readFileBytes(exitPath) == bytes);
    QCOMPARE(QFileInfo(exitPath).lastModified(), modified);
    QVERIFY(!QFile::exists(path(rcvrName)));
}

void TestRepair::completeExitFileIsToldFromHeaderAndIndex_data()
{
    QTest::addColumn<Tweak>("tweak");
    // Start from the file a repair of the recording leaves (else from the
    // camera's finished file).
    QTest::addColumn<bool>("repaired");
    // Changes the complete file; the RIFF size is set to the new length.
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<bool>("moved");
    const auto capture = [](AviOptions& o) { o.captureLayout = true; };
    // Where index entry k lies: the index follows the movi list.
    const auto entry = [](const QByteArray& b, const AviLayout& l, int k) {
        return l.moviDataOffset - 4 + qint64(le32(b, l.moviDataOffset - 8)) + 8 + 16 * k;
    };
    QTest::newRow("repaired, not moved yet") << Tweak() << true << Damage() << true;
    QTest::newRow("repaired in the capture layout, not moved yet")
        << Tweak(capture) << true << Damage() << true;
    QTest::newRow("pad bytes, repaired, not moved yet") << Tweak([](AviOptions& o) {
        o.frames[7] = fakeFrame(false, 302);
        o.oddSizes = AviOptions::OddSizes::PadByte;
    }) << true << Damage() << true;
    QTest::newRow("finished by the camera") << Tweak() << false << Damage() << false;
    QTest::newRow("finished by the camera, capture layout")
        << Tweak(capture) << false << Damage() << false;
    // Head and index as a repair writes them, chunks that say otherwise: only
    // the walk tells.
    QTest::newRow("index flags a picture the data does not mark as key")
        << Tweak() << true << Damage([entry](QByteArray& b, const AviLayout& l) {
               const qint64 at = entry(b, l, 1);
               QCOMPARE(b.mid(int(at), 4), l.chunks.at(1).id);
               QVERIFY(!l.chunks.at(1).key);
               setLe32(b, at + 4, 0x10);
           }) << false;
    QTest::newRow("index entry for a chunk of another stream")
        << Tweak() << true << Damage([entry](QByteArray& b, const AviLayout& l) {
               const qint64 at = entry(b, l, 0);
               QCOMPARE(b.mid(int(at), 4), QByteArray("00dc"));
               QCOMPARE(l.chunks.at(1).id, QByteArray("01wb"));
               b.replace(int(at), 4, "01wb");
               b.replace(int(entry(b, l, 1)), 4, "00dc");
           }) << false;
    // Head and index that disagree.
    QTest::newRow("video length one more than the index holds")
        << Tweak() << true << Damage([](QByteArray& b, const AviLayout& l) {
               const qint64 at = l.streamHeaderDataOffsets.at(0) + 32;
               setLe32(b, at, le32(b, at) + 1);
           }) << false;
    QTest::newRow("index one entry short, its JUNK one longer")
        << Tweak() << true << Damage([entry](QByteArray& b, const AviLayout& l) {
               const qint64 index = entry(b, l, 0) - 8;
               const quint32 bytes = le32(b, index + 4) - 16;
               setLe32(b, index + 4, bytes);
               b.replace(int(index + 8 + bytes), 8, QByteArray("JUNK\0\0\0\0", 8));
               setLe32(b, index + 8 + bytes + 4, quint32(b.size() - (index + 8 + bytes) - 8));
           }) << false;
    QTest::newRow("index entry out of order")
        << Tweak() << true << Damage([entry](QByteArray& b, const AviLayout& l) {
               const QByteArray second = b.mid(int(entry(b, l, 1)), 16);
               b.replace(int(entry(b, l, 1)), 16, b.mid(int(entry(b, l, 2)), 16));
               b.replace(int(entry(b, l, 2)), 16, second);
           }) << false;
    // Hostile indexes: never trusted, nothing allocated for what they claim.
    QTest::newRow("index entry pointing past the file")
        << Tweak() << true << Damage([entry](QByteArray& b, const AviLayout& l) {
               setLe32(b, entry(b, l, 3) + 8, 0xfffffff0u);
           }) << false;
    QTest::newRow("index entry of a size past the file")
        << Tweak() << true << Damage([entry](QByteArray& b, const AviLayout& l) {
               setLe32(b, entry(b, l, 3) + 12, 0xfffffff0u);
           }) << false;
    QTest::newRow("index that claims more entries than the file holds")
        << Tweak() << true << Damage([entry](QByteArray& b, const AviLayout& l) {
               setLe32(b, entry(b, l, 0) - 4, 0xfffffff0u);
           }) << false;
    QTest::newRow("movi list size that puts the index at its own start")
        << Tweak() << true << Damage([](QByteArray& b, const AviLayout& l) {
               setLe32(b, l.moviDataOffset - 8, 4);
           }) << false;
    QTest::newRow("a recorded chunk after the index")
        << Tweak() << true << Damage([](QByteArray& b, const AviLayout&) {
               b.append(QByteArray("00dc\x08\0\0\0\0\0\1\x41\0\0\0\0", 16));
           }) << false;
}

// A complete file under its "_EXIT" name gets its "_RCVR" name in the list's
// step exactly when a repair finished it; whichever, nothing in it changes.
// A head and an index other than a repair's tell it at once; the walk of the
// chunks only confirms one whose head and index a repair would have written.
void TestRepair::completeExitFileIsToldFromHeaderAndIndex()
{
    QFETCH(Tweak, tweak);
    QFETCH(bool, repaired);
    QFETCH(Damage, damage);
    QFETCH(bool, moved);
    AviOptions o = unfinished();
    o.unfinished = repaired;
    if (tweak)
        tweak(o);
    AviLayout layout;
    QByteArray bytes = AviWriter::build(o, &layout);
    if (repaired) {
        const AviRepairModel model = AviRepairModel::run(bytes);
        QCOMPARE(int(model.verdict), int(AviRepairModel::Repaired));
        bytes = model.bytes;
    }
    if (damage) {
        damage(bytes, layout);
        if (QTest::currentTestFailed())
            return;
        setLe32(bytes, 4, quint32(bytes.size() - 8));
    }
    const QString exitPath = path(exitName);
    QVERIFY(writeRecording(exitPath, bytes));
    QString movedTo;
    QVERIFY(KZAVIRepair::repairRecording(exitPath, &movedTo));
    QCOMPARE(!movedTo.isEmpty(), moved);
    QCOMPARE(QFile::exists(path(rcvrName)), moved);
    QVERIFY(readFileBytes(moved ? path(rcvrName) : exitPath) == bytes);
}

// Whether a complete file under its "_EXIT" name was finished by a repair is
// told from its header list and its index: a recording the camera finished is
// not read through to learn it (from a card, hundreds of megabytes at each
// loading). Read from the disk, the file's pages come into the cache only
// where it was read.
void TestRepair::completeExitFileIsNotReadWhole()
{
    AviOptions o = unfinished();
    o.unfinished = false;
    o.withText = false;
    o.frameCount = 400;
    o.frames = fakeFrames(400, 64 * 1024);
    AviLayout layout;
    const QByteArray bytes = AviWriter::build(o, &layout);
    const QString exitPath = path(exitName);
    QVERIFY(writeRecording(exitPath, bytes));
    {
        WinFile file(exitPath, true);
        QVERIFY(file.isOpen());
        QCOMPARE(::fdatasync(file.descriptor()), 0);
        ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_DONTNEED);
    }
    if (residentShare(exitPath, 0, bytes.size()) != 0)
        QSKIP("the file system keeps this file in memory");

    QString movedTo;
    QVERIFY(KZAVIRepair::repairRecording(exitPath, &movedTo));
    QVERIFY(movedTo.isEmpty());
    // The recorded chunks between the first megabyte of the movi list (the
    // head a copy is compared by, and what the system reads ahead of it) and
    // the last one before the index were not read.
    const qint64 from = layout.moviDataOffset + 1024 * 1024;
    const qint64 to = layout.indexOffset - 1024 * 1024;
    QVERIFY(to - from > 20 * 1024 * 1024);
    const double share = residentShare(exitPath, from, to);
    QVERIFY2(share >= 0 && share < 0.05, qPrintable(QString::number(share)));
    QVERIFY(readFileBytes(exitPath) == bytes);
}

void TestRepair::refusesAndLeavesFileUnchanged_data()
{
    QTest::addColumn<Tweak>("tweak");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QByteArray>("refusal");

    QTest::newRow("4 first-video chunks")
        << Tweak([](AviOptions& o) { o.frameCount = 4; o.frames.resize(4); }) << Damage()
        << QByteArray("fewer than 5 video chunks");
    QTest::newRow("not RIFF") << Tweak([](AviOptions& o) { o.riffId = "RIFX"; }) << Damage()
                              << QByteArray("not RIFF");
    QTest::newRow("shorter than the RIFF header")
        << Tweak() << Damage([](QByteArray& b, const AviLayout&) { b.truncate(6); })
        << QByteArray("not RIFF");
    QTest::newRow("cut inside the header list")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               b.truncate(int(l.streamHeaderDataOffsets.at(1) - 4));
           })
        << QByteArray("no movi list");
    QTest::newRow("empty movi data area")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               b.truncate(int(l.moviDataOffset));
           })
        << QByteArray("empty movi list");
    QTest::newRow("first video chunk without start code")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               b[int(l.chunks.at(0).offset + 10)] = 7;
           })
        << QByteArray("fewer than 5 video chunks");
    QTest::newRow("header list size that loops back")
        << Tweak() << Damage([](QByteArray& b, const AviLayout&) {
               // LIST INFO of size 0xfffffff8: 32-bit arithmetic would step back to itself.
               b.replace(12, 12, QByteArray("LIST\xf8\xff\xff\xffINFO", 12));
           })
        << QByteArray("no movi list");
    QTest::newRow("zero-sized header chunks all the way")
        << Tweak() << Damage([](QByteArray& b, const AviLayout&) {
               b = b.left(12);
               for (int i = 0; i < 1000; ++i)
                   b.append(QByteArray("JUNK\0\0\0\0", 8));
           })
        << QByteArray("no movi list");
    QTest::newRow("complete picture without start code before more chunks")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               QCOMPARE(l.chunks.at(21).id, QByteArray("00dc"));
               b[int(l.chunks.at(21).offset + 10)] = 7;
           })
        << QByteArray("a complete chunk follows the last one that can be indexed");
    QTest::newRow("complete chunk of an unknown stream after the last one")
        << Tweak([](AviOptions& o) { o.trailingBytes = QByteArray("05dc\x04\0\0\0\0\0\1\x65", 12); })
        << Damage() << QByteArray("a complete chunk follows the last one that can be indexed");
    QTest::newRow("zeros, then recorded chunks again")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               const AviLayout::Chunk& c = l.chunks.at(20);
               b.replace(int(c.offset), int(c.size + 8), QByteArray(int(c.size + 8), '\0'));
           })
        << QByteArray("a complete chunk follows the last one that can be indexed");
    QTest::newRow("JUNK, then recorded chunks again")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               b.replace(int(l.chunks.at(20).offset), 4, "JUNK");
           })
        << QByteArray("a complete chunk follows the last one that can be indexed");
    QTest::newRow("movi list where the main header should be")
        << Tweak([](AviOptions& o) { o.withAudio = false; o.withText = false; })
        << Damage([](QByteArray& b, const AviLayout& l) {
               // A 4-byte video stream header, then the movi list at 24: the avih
               // fields at 36 and 48 would land in the chunks.
               b = b.left(12) + QByteArray("strh\4\0\0\0vidsLIST\0\0\0\0movi", 24)
                   + b.mid(int(l.moviDataOffset));
           })
        << QByteArray("header field outside the header area");
    QTest::newRow("stream header too short for its length field")
        << Tweak([](AviOptions& o) { o.withAudio = false; o.withText = false; })
        << Damage([](QByteArray& b, const AviLayout& l) {
               // A text stream header of 8 bytes right before the movi list.
               b.insert(int(l.moviDataOffset - 12), QByteArray("strh\x08\0\0\0txts....", 16));
           })
        << QByteArray("header field outside the header area");
    // The last chunk's bytes are recorded, whatever its size says: the index
    // may not go over them, nor so far past them.
    QTest::newRow("last chunk's size far past the end")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               setLe32(b, l.chunks.last().offset + 4, 0x7ffffff0u);
           })
        << QByteArray("a cut chunk follows the last one that can be indexed");
    QTest::newRow("last chunk's size that would wrap the index offset")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               setLe32(b, l.chunks.last().offset + 4, 0xfffffff8u);
           })
        << QByteArray("a cut chunk follows the last one that can be indexed");
    QTest::newRow("cut chunk header, an old index, then a cut chunk header again")
        << Tweak([](AviOptions& o) {
               o.trailingBytes = QByteArray("01tx") + QByteArray("idx1\x08\0\0\0", 8)
                                 + QByteArray(8, 'i') + QByteArray("13");
           })
        << Damage() << QByteArray("a cut chunk follows the last one that can be indexed");
    QTest::newRow("cut picture without start code")
        << Tweak() << Damage([](QByteArray& b, const AviLayout& l) {
               QCOMPARE(l.chunks.at(30).id, QByteArray("00dc"));
               b[int(l.chunks.at(30).offset + 10)] = 7;
               b.truncate(int(l.chunks.at(30).offset + 8 + 100));
           })
        << QByteArray("a cut chunk follows the last one that can be indexed");
}

void TestRepair::refusesAndLeavesFileUnchanged()
{
    QFETCH(Tweak, tweak);
    QFETCH(Damage, damage);
    QFETCH(QByteArray, refusal);
    AviOptions o = unfinished();
    if (tweak)
        tweak(o);
    AviLayout layout;
    QByteArray bytes = AviWriter::build(o, &layout);
    if (damage)
        damage(bytes, layout);
    QCOMPARE(int(AviRepairModel::run(bytes).verdict), int(AviRepairModel::Refused));

    const QString exitPath = path(exitName);
    QVERIFY(writeRecording(exitPath, bytes));
    {
        WinFile file(exitPath, true);
        const AviRepairPlan plan = AviRepairPlan::scan(file);
        QCOMPARE(int(plan.verdict), int(AviRepairPlan::Refused));
        QCOMPARE(QByteArray(plan.refusal), refusal);
    }
    QString file = exitPath;
    QString newPath;
    QVERIFY(!KZAVIRepair::repairFile(file, newPath));
    QVERIFY(newPath.isNull());
    QVERIFY(readFileBytes(exitPath) == bytes);
    QVERIFY(!QFile::exists(path(rcvrName)));
}

void TestRepair::failedWriteLeavesFileUnchanged_data()
{
    QTest::addColumn<Damage>("damage");
    // Writes fail past this many bytes after the old end of the file, or
    // after the index offset.
    QTest::addColumn<int>("growth");
    QTest::addColumn<bool>("fromIndex");
    const Damage cutShort = [](QByteArray& b, const AviLayout& l) {
        b.truncate(int(l.chunks.last().offset + 8 + 10));
    };
    QTest::newRow("cut short: no room to grow") << cutShort << 0 << false;
    QTest::newRow("cut short: index half written") << cutShort << 20 << true;
    QTest::newRow("index written over JUNK after the last chunk, then no room")
        << Damage([](QByteArray& b, const AviLayout&) {
               b.append(QByteArray("JUNK\x20\0\0\0", 8) + QByteArray(32, 'j'));
           })
        << 0 << false;
}

void TestRepair::failedWriteLeavesFileUnchanged()
{
    QFETCH(Damage, damage);
    QFETCH(int, growth);
    QFETCH(bool, fromIndex);
    AviLayout layout;
    QByteArray bytes = AviWriter::build(unfinished(), &layout);
    damage(bytes, layout);
    const AviRepairModel model = AviRepairModel::run(bytes);
    QCOMPARE(int(model.verdict), int(AviRepairModel::Repaired));
    const QString exitPath = path(exitName);
    QVERIFY(writeRecording(exitPath, bytes));

    // In a process of its own under a file-size limit, with SIGXFSZ left as it
    // is: the write must fail (EFBIG) rather than the signal end the process
    // before the file is put back.
    QString file = exitPath;
    QString newPath;
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        struct rlimit limited;
        getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = rlim_t((fromIndex ? model.indexAt : bytes.size()) + growth);
        setrlimit(RLIMIT_FSIZE, &limited);
        _exit(KZAVIRepair::repairFile(file, newPath) ? 1 : 0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(!WIFSIGNALED(status),
             qPrintable(QStringLiteral("the repair was ended by signal %1").arg(WTERMSIG(status))));
    QVERIFY(WIFEXITED(status));
    const bool repaired = WEXITSTATUS(status) != 0;
    QVERIFY(!repaired);
    QVERIFY(newPath.isNull());
    QVERIFY(readFileBytes(exitPath) == bytes);
    QVERIFY(!QFile::exists(path(rcvrName)));
    // Without the limit the same file is repaired.
    QVERIFY(KZAVIRepair::repairFile(file, newPath));
    QVERIFY(readFileBytes(newPath) == model.bytes);
}

void TestRepair::companionSearch_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QStringList>("expected");
    // The recording itself is written unless it has been moved away.
    const QStringList card = {
        "DCIM/12121530_EXIT.AVI", "DCIM/12121531_EXIT.AVI", "EVENT/12121530_EXIT.AVI",
        "EVENT/12121530_RCVR.AVI", "12121530_EXIT.AVI", "P_EVENT/12121530_EXIT.AVI",
        "PARKING/12121530_EXIT.AVI", "P_NORMAL/12121530_EXIT.AVI"};
    QTest::newRow("normal: event folder, then the card root")
        << "DCIM/12121530_EXIT.AVI" << card
        << QStringList{"EVENT/12121530_EXIT.AVI", "12121530_EXIT.AVI"};
    QTest::newRow("event: normal folder")
        << "EVENT/12121530_EXIT.AVI" << card << QStringList{"DCIM/12121530_EXIT.AVI"};
    QTest::newRow("parking: parking event folder")
        << "PARKING/12121530_EXIT.AVI" << card << QStringList{"P_EVENT/12121530_EXIT.AVI"};
    QTest::newRow("key is the whole AVI base name")
        << "DCIM/12121531_EXIT.AVI" << card << QStringList();
    QTest::newRow("100MEDIA looks beside itself")
        << "EVENT/100MEDIA/12121530_EXIT.AVI"
        << QStringList{"EVENT/DCIM/12121530_EXIT.AVI", "DCIM/12121530_EXIT.AVI"}
        << QStringList{"EVENT/DCIM/12121530_EXIT.AVI"};
    QTest::newRow("letter case of folders and names on disk")
        << "dcim/12121530_exit.avi" << QStringList{"event/12121530_Exit.Avi"}
        << QStringList{"event/12121530_Exit.Avi"};
    QTest::newRow("repaired and moved: type read from the moved file")
        << "DCIM/12121530_EXIT.AVI"
        << QStringList{"DCIM/12121530_RCVR.AVI", "EVENT/12121530_EXIT.AVI"}
        << QStringList{"EVENT/12121530_EXIT.AVI"};
}

void TestRepair::companionSearch()
{
    QFETCH(QString, recording);
    QFETCH(QStringList, others);
    QFETCH(QStringList, expected);
    QTemporaryDir card;
    QVERIFY(card.isValid());
    for (const QString& name : others) {
        QVERIFY(QDir(card.path()).mkpath(QFileInfo(name).path()));
        QVERIFY(writeFileBytes(card.filePath(name), "RIFF"));
    }
    QVERIFY(QDir(card.path()).mkpath(QFileInfo(recording).path()));
    const QString moved = rcvrPathOf(card.filePath(recording));
    if (!QFile::exists(card.filePath(recording)) && !QFile::exists(moved))
        QVERIFY(writeFileBytes(card.filePath(recording), "RIFF"));
    QStringList found;
    findCompanionFiles(card.filePath(recording), &found);
    QStringList expectedPaths;
    for (const QString& name : expected)
        expectedPaths << QDir::cleanPath(card.filePath(name));
    QCOMPARE(found, expectedPaths);
}

// The calling order of the recording list: repair, search with the old name,
// head copy to the first copy found and its move to its "_RCVR" name.
void TestRepair::companionGetsHeadAndName()
{
    QTemporaryDir card;
    QVERIFY(card.isValid());
    QVERIFY(QDir(card.path()).mkpath(QStringLiteral("DCIM")));
    QVERIFY(QDir(card.path()).mkpath(QStringLiteral("EVENT")));
    AviOptions o = unfinished();
    o.frames = fakeFrames(20, 4000);
    const QByteArray bytes = AviWriter::build(o);
    QVERIFY(bytes.size() > 2 * KZAVIRepair::headCopyBytes);
    const QString recording = card.filePath(QStringLiteral("DCIM/") + exitName);
    const QString copy = card.filePath(QStringLiteral("EVENT/") + exitName);
    QVERIFY(writeFileBytes(recording, bytes));
    QVERIFY(writeFileBytes(copy, bytes));

    QString file = recording;
    QString newPath;
    QVERIFY(KZAVIRepair::repairFile(file, newPath));
    QCOMPARE(newPath, card.filePath(QStringLiteral("DCIM/") + rcvrName));
    QStringList companions;
    findCompanionFiles(recording, &companions);
    QCOMPARE(companions, QStringList{copy});
    QVERIFY(KZAVIRepair::copyFileHead(companions.first(), newPath));
    QVERIFY(KZAVIRepair::moveFile(companions.first(), rcvrPathOf(companions.first())));

    const QString movedCopy = card.filePath(QStringLiteral("EVENT/") + rcvrName);
    QVERIFY(!QFile::exists(copy));
    const QByteArray repaired = readFileBytes(newPath);
    const QByteArray copied = readFileBytes(movedCopy);
    QCOMPARE(copied.size(), bytes.size());
    QVERIFY(copied.left(KZAVIRepair::headCopyBytes) == repaired.left(KZAVIRepair::headCopyBytes));
    QVERIFY(copied.mid(KZAVIRepair::headCopyBytes) == bytes.mid(KZAVIRepair::headCopyBytes));
}

void TestRepair::headCopy_data()
{
    QTest::addColumn<int>("sourceSize");
    QTest::addColumn<int>("destSize"); // -1: no file
    QTest::addColumn<int>("written");
    QTest::newRow("30,000-byte source") << 30000 << 100000 << 30000;
    QTest::newRow("1 MB source") << 1000000 << 100000 << 51200;
    QTest::newRow("shorter destination grows") << 1000000 << 1000 << 51200;
    QTest::newRow("missing destination is made") << 30000 << -1 << 30000;
    QTest::newRow("empty source") << 0 << 1000 << 0;
}

void TestRepair::headCopy()
{
    QFETCH(int, sourceSize);
    QFETCH(int, destSize);
    QFETCH(int, written);
    QByteArray source(sourceSize, Qt::Uninitialized);
    for (int i = 0; i < sourceSize; ++i)
        source[i] = char(i * 7 + i / 251);
    const QByteArray dest(qMax(0, destSize), 'd');
    const QString src = path(QStringLiteral("head-src.avi"));
    const QString dst = path(QStringLiteral("head-dst.avi"));
    QFile::remove(dst);
    QVERIFY(writeFileBytes(src, source));
    if (destSize >= 0)
        QVERIFY(writeFileBytes(dst, dest));
    QVERIFY(KZAVIRepair::copyFileHead(dst, src));
    const QByteArray result = readFileBytes(dst);
    QCOMPARE(result.size(), qMax(written, qMax(0, destSize)));
    QVERIFY(result.left(written) == source.left(written));
    QVERIFY(result.mid(written) == dest.mid(written));
}

void TestRepair::moveNeverReplaces()
{
    const QString src = path(QStringLiteral("move-src.avi"));
    const QString dst = path(QStringLiteral("move-dst.avi"));
    QVERIFY(writeFileBytes(src, "source"));
    QVERIFY(writeFileBytes(dst, "destination"));
    QTest::ignoreMessage(QtInfoMsg, "GetLastError(): 17");
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("filePath: ") + src));
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("destPath: ") + dst));
    QVERIFY(KZAVIRepair::moveFile(src, dst));
    QCOMPARE(readFileBytes(src), QByteArray("source"));
    QCOMPARE(readFileBytes(dst), QByteArray("destination"));

    QVERIFY(QFile::remove(dst));
    QVERIFY(KZAVIRepair::moveFile(src, dst));
    QVERIFY(!QFile::exists(src));
    QCOMPARE(readFileBytes(dst), QByteArray("source"));
}

// A read-only recording (an event) is not rewritten, even by root.
void TestRepair::readOnlyMarkRefusesWriting()
{
    const QString exitPath = path(exitName);
    QFile::remove(exitPath);
    const QByteArray bytes = AviWriter::build(unfinished());
    QVERIFY(writeFileBytes(exitPath, bytes));
    QVERIFY(makeReadOnly(exitPath));
    QVERIFY(WinFile(exitPath, true).isOpen());
    QVERIFY(!WinFile(exitPath, false).isOpen());
    QString file = exitPath;
    QString newPath;
    QVERIFY(!KZAVIRepair::repairFile(file, newPath));
    QVERIFY(readFileBytes(exitPath) == bytes);
    QVERIFY(writeFileBytes(path(QStringLiteral("head-src.avi")), "head"));
    QVERIFY(!KZAVIRepair::copyFileHead(exitPath, path(QStringLiteral("head-src.avi"))));
    QVERIFY(readFileBytes(exitPath) == bytes);
    QVERIFY(QFile::remove(exitPath));

    // A missing recording is not created by the repair; the head copy makes its target.
    QVERIFY(!KZAVIRepair::repairFile(file, newPath));
    QVERIFY(!QFile::exists(exitPath));
    WinFile created(exitPath, false);
    QVERIFY(created.isOpen());
    QCOMPARE(created.size(), qint64(0));
    QVERIFY(!WinFile(path(QStringLiteral("missing.avi")), true).isOpen());
    QVERIFY(!WinFile(path(QStringLiteral("missing.avi")), false, false).isOpen());
    QVERIFY(!WinFile(m_dir.path(), false).isOpen());
}

enum class StreamChange { None, ShrinkAfterFirstRead };
Q_DECLARE_METATYPE(StreamChange)

void TestRepair::blockStreamServesTheBytesTheFileHolds_data()
{
    constexpr qint64 block = BlockStream::blockBytes;
    QTest::addColumn<qint64>("fileSize");
    // Recorded bytes at [0, dataEnd) and at [farData, farData + block); a hole
    // (zeros) between them when farData is set.
    QTest::addColumn<qint64>("dataEnd");
    QTest::addColumn<qint64>("farData");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<StreamChange>("change");
    QTest::addColumn<Offsets>("reads");
    // Per read: the bytes it gives from the file, -1 when the caller must read itself.
    QTest::addColumn<Offsets>("served");

    QTest::newRow("chunk headers across block boundaries")
        << 3 * block + block / 2 << 3 * block + block / 2 << qint64(-1) << qint64(100)
        << StreamChange::None << Offsets{100, block - 6, 2 * block - 1, 3 * block - 13, 3 * block + 5}
        << Offsets{13, 13, 13, 13, 13};
    QTest::newRow("file ending inside a block and inside a read")
        << 2 * block + 7 << 2 * block + 7 << qint64(-1) << qint64(0) << StreamChange::None
        << Offsets{block - 3, 2 * block + 1, 2 * block + 7, 3 * block} << Offsets{13, 6, 0, 0};
    QTest::newRow("file shrinking while it is streamed")
        << 8 * block << 8 * block << qint64(-1) << qint64(0) << StreamChange::ShrinkAfterFirstRead
        << Offsets{10, 5 * block, 6 * block + 3} << Offsets{13, -1, -1};
    // The first read comes before the thread has read a block: the blocks it
    // then reads in front of the wanted one must not be served for it.
    QTest::newRow("reads a few blocks ahead of the thread, one across two blocks")
        << 6 * block << 6 * block << qint64(-1) << qint64(0) << StreamChange::None
        << Offsets{3 * block + block / 2, 4 * block - 6, 5 * block + 1} << Offsets{13, 13, 13};
    QTest::newRow("zero-sized file") << qint64(0) << qint64(0) << qint64(-1) << qint64(0)
                                     << StreamChange::None << Offsets{0, 5} << Offsets{-1, -1};
    QTest::newRow("sparse file, the walk jumping far over a hole")
        << 64 * block << block << 40 * block << qint64(0) << StreamChange::None
        << Offsets{0, block - 4, 20 * block, 40 * block + 3, 41 * block - 5}
        << Offsets{13, 13, 13, 13, 13};
    QTest::newRow("reads behind the blocks or before the stretch")
        << 3 * block << 3 * block << qint64(-1) << block + 5 << StreamChange::None
        << Offsets{block, 3 * block - 100, block + 5, 10} << Offsets{-1, 13, -1, -1};
}

// The stream serves each read with the bytes the file holds there, zeros past
// its end, or refuses it; it never makes bytes up, and it leaves no
// descriptor open behind it.
void TestRepair::blockStreamServesTheBytesTheFileHolds()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, dataEnd);
    QFETCH(qint64, farData);
    QFETCH(qint64, from);
    QFETCH(StreamChange, change);
    QFETCH(Offsets, reads);
    QFETCH(Offsets, served);
    const QString name = path(QStringLiteral("streamed.bin"));
    QFile::remove(name);
    // Bytes that differ from block to block, so that a block served for
    // another one shows.
    QRandomGenerator random(quint32(fileSize + from));
    const auto randomBytes = [&random](qint64 count) {
        QByteArray bytes(int(count), Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), int(count / 4));
        return bytes;
    };
    QByteArray head = randomBytes(dataEnd);
    QByteArray far = farData >= 0 ? randomBytes(BlockStream::blockBytes) : QByteArray();
    {
        QFile out(name);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(head), qint64(head.size()));
        if (farData >= 0) {
            QVERIFY(out.seek(farData));
            QCOMPARE(out.write(far), qint64(far.size()));
        }
        QVERIFY(out.resize(fileSize));
    }
    const auto expected = [&](qint64 at, qint64 count) {
        QByteArray bytes(int(count), '\0');
        for (qint64 i = 0; i < count; ++i) {
            const qint64 p = at + i;
            if (p < head.size())
                bytes[int(i)] = head[int(p)];
            else if (farData >= 0 && p >= farData && p < farData + far.size())
                bytes[int(i)] = far[int(p - farData)];
        }
        return bytes;
    };

    const int descriptors = openDescriptors();
    {
        WinFile file(name, true);
        QVERIFY(file.isOpen());
        BlockStream stream(file, from, file.size());
        QCOMPARE(stream.isRunning(), fileSize > from);
        checkReads([&stream](qint64 at, void* out, qint64 count) {
                       return stream.readAt(at, out, count);
                   },
                   reads, served, expected, [&] {
                       if (change == StreamChange::ShrinkAfterFirstRead)
                           QVERIFY(QFile::resize(name, 2 * BlockStream::blockBytes));
                   });
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(openDescriptors(), descriptors);
}

// A stream whose thread cannot start (here: a process limit of no further
// threads for the user) serves nothing and holds no descriptor; the walk then
// reads the file itself.
void TestRepair::blockStreamWithoutItsThreadLeavesNothingOpen()
{
    const QString name = path(QStringLiteral("nothread.bin"));
    QVERIFY(writeFileBytes(name, QByteArray(4 * 1024 * 1024, '\x11')));
    WinFile file(name, true);
    QVERIFY(file.isOpen());
    const pid_t child = fork();
    if (child == 0) {
        // The limit binds no privileged user: the child gives its privileges up.
        const rlimit none{0, 0};
        if ((geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            || setrlimit(RLIMIT_NPROC, &none) != 0)
            _exit(3);
        const int before = openDescriptors();
        char byte = 0;
        int outcome = 0;
        {
            BlockStream stream(file, 0, file.size());
            if (stream.isRunning())
                outcome = 2;
            else if (stream.readAt(0, &byte, 1) != -1)
                outcome = 4;
        }
        _exit(outcome != 0 ? outcome : openDescriptors() == before ? 0 : 1);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        QSKIP("the thread limit cannot be set here");
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestRepair::mappingServesTheBytesTheFileHolds_data()
{
    constexpr qint64 window = MappedFile::windowBytes;
    QTest::addColumn<qint64>("fileSize");
    // Recorded bytes at [0, dataEnd); zeros (a hole) after them.
    QTest::addColumn<qint64>("dataEnd");
    QTest::addColumn<qint64>("shrinkTo"); // after the first read; -1: the file stays
    QTest::addColumn<Offsets>("reads");
    // Per read: the bytes it gives from the file, -1 when the caller must read itself.
    QTest::addColumn<Offsets>("served");

    QTest::newRow("chunk headers across windows, forwards and back")
        << 3 * window + 100 << 3 * window + 100 << qint64(-1)
        << Offsets{0, window - 6, 2 * window - 1, window + 5, 3 * window + 90, 17}
        << Offsets{13, 13, 13, 13, 10, 13};
    QTest::newRow("file ending inside a read and before one")
        << window + 7 << window + 7 << qint64(-1) << Offsets{window - 3, window + 1, window + 7}
        << Offsets{10, 6, 0};
    QTest::newRow("file shrinking under the mapping")
        << 4 * 1024 * 1024LL << 4 * 1024 * 1024LL << 1024 * 1024LL
        << Offsets{10, 3 * 1024 * 1024, 20} << Offsets{13, -1, -1};
    QTest::newRow("zero-sized file") << qint64(0) << qint64(0) << qint64(-1) << Offsets{0, 5}
                                     << Offsets{0, 0};
    QTest::newRow("sparse file") << 5 * window << qint64(4096) << qint64(-1)
                                 << Offsets{4090, 2 * window, 5 * window - 13}
                                 << Offsets{13, 13, 13};
    QTest::newRow("negative offset") << qint64(4096) << qint64(4096) << qint64(-1)
                                     << Offsets{-1, 0} << Offsets{-1, 13};
    // Windows start on 2 MiB boundaries: a read that runs past a window's end
    // is served from the window that starts at the boundary before it.
    constexpr qint64 large = 2 * 1024 * 1024;
    QTest::newRow("headers across the ends of windows that start on large pages")
        << 3 * window + 3 * large + 100 << 3 * window + 3 * large + 100 << qint64(-1)
        << Offsets{0, window - 6, window + large - 1, large + 5, 2 * window - 7,
                   3 * window + 3 * large + 90, 3 * window - 1}
        << Offsets{13, 13, 13, 13, 13, 10, 13};
    QTest::newRow("file shrinking below a window not mapped yet")
        << 3 * window << 3 * window << large + 5 << Offsets{10, 2 * window + 7, 20}
        << Offsets{13, -1, -1};
}

// The mapping serves each read with the bytes the file holds there and zeros
// past its end; a file that shrank under it makes it refuse (the fault of
// the lost bytes is caught), never crash or make bytes up. Gone, it leaves
// nothing mapped.
void TestRepair::mappingServesTheBytesTheFileHolds()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, dataEnd);
    QFETCH(qint64, shrinkTo);
    QFETCH(Offsets, reads);
    QFETCH(Offsets, served);
    const QString name = path(QStringLiteral("mapped.bin"));
    QFile::remove(name);
    QRandomGenerator random(quint32(fileSize + dataEnd));
    QByteArray head(int(dataEnd), Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(head.data()), int(dataEnd / 4));
    {
        QFile out(name);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(head), qint64(head.size()));
        QVERIFY(out.resize(fileSize));
    }
    const auto expected = [&](qint64 at, qint64 count) {
        QByteArray bytes(int(count), '\0');
        for (qint64 i = 0; i < count; ++i) {
            if (at + i < head.size())
                bytes[int(i)] = head[int(at + i)];
        }
        return bytes;
    };
    const int descriptors = openDescriptors();
    const int areas = mappedAreas(name);
    {
        WinFile file(name, true);
        QVERIFY(file.isOpen());
        MappedFile mapping(file.descriptor(), file.size());
        checkReads([&mapping](qint64 at, void* out, qint64 count) {
                       return mapping.readAt(at, out, count);
                   },
                   reads, served, expected, [&] {
                       if (shrinkTo >= 0)
                           QVERIFY(QFile::resize(name, shrinkTo));
                   });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(mapping.shrank(), shrinkTo >= 0);
    }
    QCOMPARE(openDescriptors(), descriptors);
    // Nothing of the windows stays mapped or reserved.
    QCOMPARE(mappedAreas(name), areas);
}

void TestRepair::mappingBringsInTheWindowOfTheWalk_data()
{
    constexpr qint64 mib = 1024 * 1024;
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<Offsets>("reads");
    // The window of the last read: what must be in memory right after it.
    QTest::addColumn<qint64>("windowFrom");
    QTest::addColumn<qint64>("windowTo");

    QTest::newRow("header inside a large page") << 24 * mib << Offsets{3 * mib + mib / 2}
                                                << 2 * mib << 10 * mib;
    QTest::newRow("header near the end of the file")
        << 12 * mib + 100 << Offsets{11 * mib + 5} << 10 * mib << 12 * mib + 100;
    QTest::newRow("walk into the next window") << 24 * mib << Offsets{mib, 11 * mib + mib / 2 + 7}
                                               << 10 * mib << 18 * mib;
}

// From the disk, the walk finds the window it reads from in memory as a
// whole, from the large-page boundary before the header to the window's end
// well ahead of it: brought in with large reads, not a few pages around each
// header as the walk reaches it, each of them waited for.
void TestRepair::mappingBringsInTheWindowOfTheWalk()
{
    QFETCH(qint64, fileSize);
    QFETCH(Offsets, reads);
    QFETCH(qint64, windowFrom);
    QFETCH(qint64, windowTo);
    const QString name = path(QStringLiteral("window.bin"));
    QFile::remove(name);
    QByteArray bytes(int(fileSize), Qt::Uninitialized);
    QRandomGenerator(quint32(fileSize)).fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                                  int(fileSize / 4));
    QVERIFY(writeFileBytes(name, bytes));
    WinFile file(name, true);
    QVERIFY(file.isOpen());
    QCOMPARE(::fdatasync(file.descriptor()), 0);
    ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_DONTNEED);
    if (residentShare(name, 0, fileSize) != 0)
        QSKIP("the file system keeps this file in memory");

    MappedFile mapping(file.descriptor(), file.size());
    for (const qint64 at : reads) {
        char header[13];
        QCOMPARE(mapping.readAt(at, header, sizeof header), qint64(sizeof header));
        QCOMPARE(QByteArray(header, sizeof header), bytes.mid(int(at), sizeof header));
    }
    // A machine that reclaims memory on its own may let a few pages go at once.
    const double window = residentShare(name, windowFrom, windowTo);
    QVERIFY2(window > 0.99, qPrintable(QStringLiteral("%1 of the window in memory").arg(window)));
}

// The read calls this process has made so far.
static qint64 readCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// A camera's recording holds a chunk every few kilobytes: the viewer's walk
// (cached here) reads their headers without a read call for each, where one
// read each cost more than reading the whole file once. It still indexes
// every chunk.
void TestRepair::walkOfSmallChunksReadsNoHeaderAlone()
{
    WalkReadModes::restoreDefault();
    constexpr int frames = 4000;
    AviOptions o = unfinished();
    o.withText = false;
    o.frameCount = frames;
    o.frames = fakeFrames(frames, 8 * 1024);
    AviLayout layout;
    const QByteArray bytes = AviWriter::build(o, &layout);
    const QString exitPath = path(exitName);
    QVERIFY(writeRecording(exitPath, bytes));
    QVERIFY(layout.chunks.size() >= 2 * frames);
    WinFile file(exitPath, true);
    QVERIFY(file.isOpen());
    const qint64 before = readCalls();
    if (before < 0)
        QSKIP("the system does not count read calls here");
    const AviRepairPlan plan = AviRepairPlan::scan(file);
    const qint64 calls = readCalls() - before;
    QCOMPARE(int(plan.verdict), int(AviRepairPlan::Repairable));
    QCOMPARE(int(plan.entries.size()), layout.chunks.size());
    QVERIFY2(calls < layout.chunks.size() / 20,
             qPrintable(QStringLiteral("%1 read calls for %2 chunks")
                            .arg(calls)
                            .arg(layout.chunks.size())));
}

// Looking whether a page is cached must not bring it in: the walk decides on
// that look whether to stream the rest, and a look that fetches the page finds
// it cached the next time (or, on a busy machine, already the first time).
void TestRepair::cacheCheckFetchesNothing()
{
    const QString name = path(QStringLiteral("cachecheck.bin"));
    constexpr qint64 size = 8 * 1024 * 1024;
    constexpr qint64 at = 4 * 1024 * 1024;
    QVERIFY(writeFileBytes(name, QByteArray(size, '\x22')));
    WinFile file(name, true);
    QVERIFY(file.isOpen());
    QCOMPARE(::fdatasync(file.descriptor()), 0);
    ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_DONTNEED);
    if (residentShare(name, 0, size) != 0)
        QSKIP("the file system keeps this file in memory");

    QVERIFY(!file.isCached(at));
    QVERIFY2(!QTest::qWaitFor([&] { return residentShare(name, at, at + 1) > 0; }, 1000),
             "the look fetched the page");
    QVERIFY(!file.isCached(at));
    char byte = 0;
    QCOMPARE(file.readAt(at, &byte, 1), qint64(1));
    QVERIFY(file.isCached(at));
}

// A recording whose start is cached (it was played a moment ago) and whose
// rest is not: the walk, reading the cached start itself, finds the rest
// uncached and streams it; it does not wait on the disk for each of its
// thousand chunk headers. The rest is then in the cache as a whole, where the
// walk alone would have fetched only the pages of the headers.
void TestRepair::uncachedRestOfRecordingIsStreamed()
{
    AviRepairPlan::setStreamUse(AviRepairPlan::StreamWhenUncached);
    AviOptions o = unfinished();
    o.withText = false;
    o.frameCount = 1000;
    o.frames = fakeFrames(1000, 64 * 1024);
    AviLayout layout;
    const QByteArray bytes = AviWriter::build(o, &layout);
    const QString exitPath = path(exitName);
    QVERIFY(writeRecording(exitPath, bytes));
    constexpr qint64 cachedStart = 16 * 1024 * 1024;
    const qint64 restFrom = layout.moviDataOffset + 34 * 1024 * 1024;
    QVERIFY(bytes.size() > restFrom + 16 * 1024 * 1024);
    // The kernel's read-ahead for the walk's own reads leaves the pages right
    // after where the walk looks again (every 32 MiB) in the cache as well.
    constexpr qint64 pageBytes = 4096;
    const qint64 lookAgain = (layout.moviDataOffset + 32 * 1024 * 1024) / pageBytes * pageBytes;
    constexpr qint64 readAhead = 8 * 1024 * 1024;
    {
        WinFile file(exitPath, true);
        QVERIFY(file.isOpen());
        QCOMPARE(::fdatasync(file.descriptor()), 0);
        // Page by page, without read-ahead of these reads' own.
        ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_RANDOM);
        ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_DONTNEED);
        char page[pageBytes];
        const auto cache = [&](qint64 from, qint64 to) {
            for (qint64 at = from; at < to; at += pageBytes)
                if (file.readAt(at, page, pageBytes) != pageBytes)
                    return false;
            return true;
        };
        QVERIFY(cache(0, cachedStart));
        QVERIFY(cache(lookAgain, lookAgain + readAhead));
    }
    // Only where the file system lets the pages go can the test say anything.
    if (residentShare(exitPath, cachedStart, lookAgain) != 0
        || residentShare(exitPath, lookAgain + readAhead, bytes.size()) != 0)
        QSKIP("the file system keeps this file in memory");
    // A machine that reclaims memory on its own may already have let a few of
    // the start's pages go again; the walk looks at single pages of it only.
    const double start = residentShare(exitPath, 0, cachedStart);
    QVERIFY2(start > 0.95, qPrintable(QStringLiteral("%1 of the start cached").arg(start)));

    WinFile file(exitPath, true);
    const AviRepairPlan plan = AviRepairPlan::scan(file);
    QCOMPARE(int(plan.verdict), int(AviRepairPlan::Repairable));
    QCOMPARE(int(plan.entries.size()), layout.chunks.size());
    const double rest = residentShare(exitPath, restFrom, bytes.size());
    QVERIFY2(rest > 0.9, qPrintable(QStringLiteral("%1 of the rest cached").arg(rest)));
}

void TestRepair::recoveredPathNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exit tag") << "/card/DCIM/12121530_EXIT.AVI" << "/card/DCIM/12121530_RCVR.AVI";
    QTest::newRow("any letter case") << "/card/DCIM/12121530_exit.avi"
                                     << "/card/DCIM/12121530_RCVR.avi";
    QTest::newRow("every tag") << "/card/a_EXIT_Exit.AVI" << "/card/a_RCVR_RCVR.AVI";
    QTest::newRow("no tag") << "/card/DCIM/12121530.AVI" << "/card/DCIM/12121530.AVI";
    QTest::newRow("first and last dot parts") << "/card/12_EXIT.x.AVI" << "/card/12_RCVR.AVI";
}

void TestRepair::recoveredPathNames()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(KZAVIRepair::recoveredPath(path, QStringLiteral("_EXIT"), QStringLiteral("_RCVR")),
             expected);
}

void TestRepair::ffmpegPlaysRepairedFile_data()
{
    QTest::addColumn<Tweak>("tweak");
    QTest::addColumn<bool>("cut");
    QTest::newRow("camera layout") << Tweak() << false;
    QTest::newRow("capture layout") << Tweak([](AviOptions& o) { o.captureLayout = true; })
                                    << false;
    QTest::newRow("INFO list, cut inside the last audio chunk")
        << Tweak([](AviOptions& o) { o.infoList = true; }) << true;
}

// FFmpeg opens the repaired file, takes its index (one entry per video chunk,
// key frames marked) and decodes every indexed picture.
void TestRepair::ffmpegPlaysRepairedFile()
{
    QFETCH(Tweak, tweak);
    QFETCH(bool, cut);
    AviOptions o = unfinished();
    o.frames = m_clip.frames();
    o.withText = false;
    if (tweak)
        tweak(o);
    AviLayout layout;
    QByteArray bytes = AviWriter::build(o, &layout);
    QCOMPARE(layout.chunks.last().id, QByteArray("01wb"));
    if (cut)
        bytes.truncate(int(layout.chunks.last().offset + 8 + 100));
    AviRepairModel model;
    QByteArray repaired;
    repairAndCompare(bytes, &model, &repaired);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(model.v0, 20u);

    const AviDecodeCheck decoded = AviDecodeCheck::run(path(rcvrName));
    QVERIFY(decoded.opened);
    QCOMPARE(decoded.streamFrames, qint64(20));
    QCOMPARE(decoded.indexEntries, 20);
    QVector<bool> keys;
    for (const EncodedFrame& frame : m_clip.frames())
        keys.append(frame.key);
    QCOMPARE(keys.count(true), 4);
    QCOMPARE(decoded.indexKeys, keys);
    QCOMPARE(decoded.errors, 0);
    QCOMPARE(decoded.packets, 20);
    QCOMPARE(decoded.pictures, 20);
}

QTEST_GUILESS_MAIN(TestRepair)
#include "tst_repair.moc"
