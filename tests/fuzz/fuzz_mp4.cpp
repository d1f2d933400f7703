// Feeds arbitrary bytes to the MP4/MOV readers: the acceptance walk, the text
// track and the udat box. The acceptance walk reads each box once; it must
// give what the plain walk gives that visits every box as often as the child
// ranges reach it (whenever that walk ends within the same number of steps).
#include "library/ByteReader.h"
#include "library/GpsTrack.h"
#include "library/MOVFormat.h"
#include "library/Mp4Text.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <climits>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// The acceptance walk as the camera's readers made it: every box visited each
// time a range reaches it, the model text read at each visit.
class RevisitingWalk
{
public:
    explicit RevisitingWalk(FILE* file) : m_reader(file) { walk(0, m_reader.size(), 0); }

    bool gaveUp = false;
    int result() const { return supportedModel ? durationMs : 0; }

private:
    static bool isOneOf(quint32 type, std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            if (readBe32(name) == type)
                return true;
        }
        return false;
    }

    void walk(qint64 offset, qint64 length, int depth)
    {
        const qint64 end = offset + length;
        for (qint64 pos = offset; pos < end && !gaveUp;) {
            if (++m_steps > MOVFormat::maxBoxesRead) {
                gaveUp = true;
                return;
            }
            const quint32 size = m_reader.be32At(pos);
            if (size == 0 || pos + 4 == end)
                return;
            const quint32 type = m_reader.be32At(pos + 4);
            if (type == readBe32("mvhd")) {
                unsigned char mvhd[20];
                m_reader.readAt(pos + 8, mvhd, sizeof(mvhd));
                const quint32 scale = readBe32(mvhd + 12);
                const double ms = scale == 0 ? 0.0 : readBe32(mvhd + 16) * 1000.0 / scale;
                durationMs = ms >= double(INT_MAX) ? INT_MAX : int(ms);
                durationFound = true;
            } else if (isOneOf(type, {"EMTO", "udat"})) {
                QByteArray text(1024, '\0');
                const qint64 count = size < 8 ? 0 : qMin<qint64>(qint64(size) - 8, 1024);
                m_reader.readAt(pos + 8, text.data(), count);
                text.truncate(int(count));
                if (text.contains('\0'))
                    text.truncate(text.indexOf('\0'));
                const QString model = QString::fromUtf8(text);
                for (const char* word : {"DORVEL", "TESKAN", "BLOR", "TOVK", "VANTE", "PRENO",
                                         "WIRTUS", "QUILAN", "KelmaS", "JuvoS", "MIRDON"}) {
                    if (model.contains(QLatin1String(word), Qt::CaseInsensitive))
                        supportedModel = true;
                }
                if (durationFound)
                    return;
            }
            if (depth < MOVFormat::maxDepth
                && isOneOf(type, {"moov", "trak", "udta", "tref", "imap", "mdia", "minf", "stbl",
                                  "edts", "mdra", "rmra", "imag", "vnrp", "dinf"}))
                walk(pos + 8, size, depth + 1);
            pos += size;
        }
    }

    ByteReader m_reader;
    qint64 m_steps = 0;
    int durationMs = 0;
    bool durationFound = false;
    bool supportedModel = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(dropMessages), true);
    Q_UNUSED(quiet);
    // fmemopen refuses an empty buffer; an empty file is one byte short of this.
    static const uint8_t empty = 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(size ? data : &empty), size ? size : 1, "rb");
    if (!file)
        return 0;

    const int durationMs = MOVFormat::supportedDuration(file);
    const RevisitingWalk plain(file);
    if (!plain.gaveUp && plain.result() != durationMs)
        __builtin_trap();

    QList<char*> samples;
    readTextTrackSamples(file, samples);
    for (char* sample : samples)
        free(sample);

    char* payload = nullptr;
    int payloadSize = 0;
    if (readUdatBox(file, &payload, &payloadSize)) {
        // The payload read is part of the file and no larger than the track's limit.
        if (payloadSize < 8 || payloadSize - 8 > qint64(size)
            || payloadSize - 8 > GpsTrack::maxTrackText)
            __builtin_trap();
        free(payload);
    }

    fclose(file);
    return 0;
}
