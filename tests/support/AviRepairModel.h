#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QtEndian>
#include <QtGlobal>

// A plain model of the AVI repair for the tests: the whole file in one
// buffer, walked step by step the obvious way, patched and given back as the
// bytes the repaired file must hold. It shares no code with the repair, which
// reads only chunk headers, so the two check each other. The rule that no
// recorded chunk is lost is checked apart from it (RepairRule).
struct AviRepairModel
{
    enum Verdict { Refused, Complete, Repaired };

    Verdict verdict = Refused;
    // The repaired file's bytes (the input's when not repaired).
    QByteArray bytes;
    qint64 moviData = 0;
    qint64 indexAt = 0;
    // The payload size of the JUNK chunk that covers what remains after the
    // index; -1 when nothing remains.
    qint64 junk = -1;
    int entries = 0;
    bool capture = false;
    // Odd chunks are followed by pad bytes.
    bool padded = false;
    quint32 v0 = 0, v1 = 0, audio = 0, samples = 0, text = 0;

    static AviRepairModel run(const QByteArray& file)
    {
        AviRepairModel m;
        m.bytes = file;
        const qint64 size = file.size();
        const char* f = file.constData();
        auto has = [size](qint64 at, qint64 n) { return at >= 0 && at + n <= size; };
        auto u32 = [](const char* at) { return qFromLittleEndian<quint32>(at); };
        auto refuse = [&m, &file]() {
            m.verdict = Refused;
            m.bytes = file;
            return m;
        };

        if (size > 0xffffffffLL || !has(0, 8) || file.left(4) != "RIFF")
            return refuse();
        if (size == qint64(u32(f + 4)) + 8) {
            m.verdict = Complete;
            return m;
        }

        qint64 slot[4] = {0, 0, 0, 0};
        int counter = 0, vid0 = -1, vid1 = -1, aud = -1, txt = -1;
        quint32 rate = 0;
        quint32 shift = 1;
        qint64 p = 12;
        for (int n = 0;; ++n) {
            if (n == 100000 || !has(p, 8))
                return refuse();
            const QByteArray id = file.mid(int(p), 4);
            const quint32 sz = u32(f + p + 4);
            p += 8;
            if (id == "LIST") {
                if (!has(p, 4))
                    return refuse();
                const QByteArray type = file.mid(int(p), 4);
                p += 4;
                if (type == "movi")
                    break;
                if (type != "hdrl" && type != "strl")
                    p += qint64(sz) - 4;
                continue;
            }
            if (id == "strh") {
                if (!has(p, 4))
                    return refuse();
                const QByteArray type = file.mid(int(p), 4);
                const bool known = type == "vids" || type == "auds" || type == "txts";
                if (known && counter < 4) {
                    if (type == "vids" && vid0 == -1) {
                        if (!has(p + 20, 8))
                            return refuse();
                        if (u32(f + p + 20) != 0)
                            rate = u32(f + p + 24) / u32(f + p + 20);
                        vid0 = counter;
                    } else if (type == "vids") {
                        vid1 = counter;
                    } else if (type == "auds") {
                        aud = counter;
                        if (m.capture) {
                            if (!has(p + 66, 2))
                                return refuse();
                            shift = qFromLittleEndian<quint16>(f + p + 66);
                        }
                    } else {
                        txt = counter;
                    }
                    slot[counter] = p;
                    ++counter;
                }
            } else if (id == "strd") {
                m.capture = true;
            } else if (id == "avih") {
                if (!has(p + 12, 4))
                    return refuse();
                m.capture = u32(f + p + 12) == 0x10010;
            }
            p += sz;
        }
        const qint64 d = p;
        m.moviData = d;
        const qint64 l = size - d;
        if (l <= 0)
            return refuse();

        // The movi data area in one buffer, as the camera's platform reads it.
        const QByteArray movi = file.mid(int(d));
        const char* b = movi.constData();
        QByteArray index;
        // Whether the chunk at w (from d) is one the walk indexes; its key flag
        // and whether it is a picture.
        auto accept = [&](qint64 w, quint32* flags, bool* video) {
            *flags = 0;
            *video = false;
            if (w + 8 > l)
                return false;
            const char* id = b + w;
            if (id[0] != '0')
                return false;
            auto match = [id](int stream, const char* tail) {
                return stream != -1 && id[1] == '0' + stream && id[2] == tail[0]
                       && id[3] == tail[1];
            };
            if (match(vid0, "dc") || match(vid1, "dc")) {
                *video = true;
                // The start code and the byte after it; only a picture cut
                // short may lack the latter.
                const QByteArray code = m.capture ? QByteArray("\0\0\0\1", 4)
                                                  : QByteArray("\0\0\1", 3);
                const QByteArray data = movi.mid(int(w + 8), code.size() + 1);
                const bool cut = w + 8 + qint64(u32(b + w + 4)) > l;
                if (data.size() < code.size() + (cut ? 0 : 1) || !data.startsWith(code))
                    return false;
                const char nal = data.size() > code.size() ? data.at(code.size()) : 0;
                if (nal == 0x67 || (!m.capture && nal == 0x65))
                    *flags = 0x10;
                return true;
            }
            return match(aud, "wb") || match(txt, "tx");
        };
        // Fewer than 13 bytes at w that begin a stream chunk and do not hold
        // all of it, up to the end or to an index: how many, or 0.
        auto cutHeader = [&](qint64 w) {
            for (qint64 k = 1; k < 13 && w + k <= l; ++k) {
                const char c = movi.at(int(w + k - 1));
                if (k <= 2 ? !(c >= '0' && c <= '9') : k <= 4 && !(c >= 'a' && c <= 'z'))
                    return qint64(0);
                if (k >= 8 && 8 + qint64(u32(b + w + 4)) <= k)
                    return qint64(0);
                if (w + k == l || movi.mid(int(w + k), 4) == "idx1")
                    return k;
            }
            return qint64(0);
        };
        // Whether nothing recorded lies from w to the end: zeros to the end,
        // JUNK or old indexes, a few bytes that are no chunk header.
        auto spareTail = [&](qint64 w) {
            for (int step = 0; step < 64; ++step) {
                if (l - w < 8)
                    return cutHeader(w) == 0;
                if (movi.mid(int(w), 8) == QByteArray(8, '\0'))
                    return movi.mid(int(w)).count('\0') == int(l - w);
                const QByteArray id = movi.mid(int(w), 4);
                const quint32 sz = u32(b + w + 4);
                const bool spare = id == "JUNK" || id == "idx1";
                if (w + 8 + qint64(sz) > l)
                    return spare;
                if (!spare)
                    return false;
                w += 8 + qint64(sz) + (sz & 1);
            }
            return false;
        };

        qint64 w = 0;
        qint64 lastEnd = -1;
        bool lastOdd = false;
        bool grows = false;
        while (w + 8 <= l) {
            quint32 flags = 0;
            bool video = false;
            bool ok = accept(w, &flags, &video);
            if (!ok && lastOdd && accept(w + 1, &flags, &video)) {
                ok = true;
                ++w;
                m.padded = true;
            }
            if (!ok)
                break;
            const char* id = b + w;
            const quint32 sz = u32(b + w + 4);
            const qint64 end = w + 8 + qint64(sz);
            // A cut chunk is kept and the file grows, unless its size is broken.
            if (end - l > 16 * 1024 * 1024)
                break;
            if (video && id[1] == '0' + vid0)
                ++m.v0;
            else if (video)
                ++m.v1;
            else if (id[2] == 'w') {
                ++m.audio;
                m.samples += shift >= 32 ? 0 : sz >> shift;
            } else {
                ++m.text;
            }
            char entry[16];
            memcpy(entry, id, 4);
            qToLittleEndian<quint32>(flags, entry + 4);
            qToLittleEndian<quint32>(quint32(m.capture ? w + 4 : d + w), entry + 8);
            qToLittleEndian<quint32>(sz, entry + 12);
            index.append(entry, 16);
            ++m.entries;
            lastEnd = end;
            lastOdd = (sz & 1) != 0;
            w = end;
            if (end > l) {
                grows = true;
                break;
            }
        }
        if (m.v0 < 5)
            return refuse();
        const bool afterPad = lastOdd && w == lastEnd;
        qint64 kept = grows ? 0 : cutHeader(w);
        qint64 keptAt = w;
        if (!grows && kept == 0 && afterPad) {
            keptAt = w + 1;
            kept = cutHeader(keptAt);
        }
        if (!grows && kept == 0 && !spareTail(w) && !(afterPad && spareTail(w + 1)))
            return refuse();
        if (kept > 0 && !spareTail(keptAt + kept))
            return refuse();

        // A zero after the last odd chunk is its pad byte.
        const bool zeroAfter = lastEnd < l && b[lastEnd] == 0;
        const bool padBefore = kept == 0 && lastOdd && (m.padded || zeroAfter);
        const qint64 x = d + (kept > 0 ? keptAt + kept : lastEnd + (padBefore ? 1 : 0));
        const qint64 indexEnd = x + 8 + 16 * qint64(m.entries);
        const qint64 junk = indexEnd < size ? qMax<qint64>(0, size - indexEnd - 8) : -1;
        const qint64 end = junk >= 0 ? indexEnd + 8 + junk : indexEnd;
        if (end > 0xffffffffLL)
            return refuse();
        const quint32 mSize = quint32(x - d + 4);
        m.indexAt = x;
        m.junk = junk;

        QByteArray head = file.left(int(d));
        bool inside = true;
        auto put = [&head, &inside](qint64 at, quint32 value) {
            if (at < 0 || at + 4 > head.size()) {
                inside = false;
                return;
            }
            qToLittleEndian<quint32>(value, head.data() + at);
        };
        auto get = [&head](qint64 at) { return qFromLittleEndian<quint32>(head.constData() + at); };
        put(4, quint32(end - 8));
        put(36, quint32(rate * mSize) / m.v0);
        put(48, m.capture ? m.v0 + m.v1 : m.v0);
        put(d - 8, mSize);
        if (vid0 != -1 && slot[vid0])
            put(slot[vid0] + 32, m.v0);
        if (vid1 != -1 && slot[vid1])
            put(slot[vid1] + 32, m.v1);
        if (aud != -1 && slot[aud]) {
            put(slot[aud] + 32, m.capture ? m.samples : m.audio);
            if (m.capture) {
                if (slot[aud] + 72 > d)
                    return refuse();
                const quint32 r = get(slot[aud] + 68) * get(slot[aud] + 20);
                put(slot[aud] + 24, r + (r % 1000) / 100);
            }
        }
        if (txt != -1 && slot[txt])
            put(slot[txt] + 32, m.text);
        if (!inside)
            return refuse();

        QByteArray out = file;
        out.replace(0, int(d), head);
        if (out.size() < end)
            out.append(QByteArray(int(end - out.size()), '\0'));
        QByteArray chunk("idx1");
        char sizeBytes[4];
        qToLittleEndian<quint32>(quint32(index.size()), sizeBytes);
        chunk.append(sizeBytes, 4);
        chunk.append(index);
        if (junk >= 0) {
            chunk.append("JUNK");
            qToLittleEndian<quint32>(quint32(junk), sizeBytes);
            chunk.append(sizeBytes, 4);
        }
        if (padBefore)
            out[int(x - 1)] = '\0';
        out.replace(int(x), chunk.size(), chunk);
        m.bytes = out;
        m.verdict = Repaired;
        return m;
    }
};
