/*
 * Builds a text track for an MP4 or MOV moov. The constructor lays out the samples and records
 * each one's size and absolute file offset, and trak() turns those into sample tables wrapped in
 * tkhd, mdia, minf and stbl boxes. The caller must write sampleData() at exactly the dataOffset
 * given to the constructor, since the stco offsets are fixed from it.
 */
#include "Mp4TextTrack.h"

namespace {

// Media time is in milliseconds and each sample lasts one second, so n sentences give a media
// duration of n times 1000.
constexpr quint32 mediaTimeScale = 1000;
constexpr quint32 sampleDuration = 1000; // one sentence a second

QByteArray fullBox(quint32 versionAndFlags = 0)
{
    QByteArray p;
    appendBe32(p, versionAndFlags);
    return p;
}

} // namespace

Mp4TextTrack::Mp4TextTrack(const Settings& settings, qint64 dataOffset)
    : m_settings(settings)
{
    for (const QString& sentence : settings.sentences) {
        QByteArray sample;
        // The 16-bit length prefix is the byte count of the Latin-1 text.
        const QByteArray text = sentence.toLatin1();
        appendBe16(sample, quint16(text.size()));
        sample.append(text);
        // With a common size, each sample is cut or zero-padded to it, length prefix included.
        // With size 8, "ABCDEFGH" (10 bytes) keeps its first 8 bytes and "AB" (4 bytes) gets four
        // zeros.
        if (settings.sampleSize != 0) {
            sample = sample.left(int(settings.sampleSize));
            sample.append(int(settings.sampleSize) - sample.size(), '\0');
        }
        // Offsets are absolute: the sentences "ABC" and "DE" give samples of 5 and 4 bytes at
        // dataOffset and dataOffset + 5.
        m_offsets.append(quint32(dataOffset + m_data.size()));
        m_sizes.append(quint32(sample.size()));
        m_data.append(sample);
    }
}

Mp4Box Mp4TextTrack::trak() const
{
    const quint32 count = quint32(m_sizes.size());
    const quint32 mediaDuration = count * sampleDuration;

    QByteArray tkhd = fullBox(0x000003); // enabled, in movie
    appendBe32(tkhd, 0);
    appendBe32(tkhd, 0);
    appendBe32(tkhd, m_settings.trackId);
    appendBe32(tkhd, 0);
    // The track duration is in movie units: 3 samples are 3000 ms, which is 1800 with a movie time
    // scale of 600.
    appendBe32(tkhd, quint32(quint64(mediaDuration) * m_settings.movieTimeScale / mediaTimeScale));
    tkhd.append(8, '\0');
    appendBe16(tkhd, 0); // layer
    appendBe16(tkhd, 0); // alternate group
    appendBe16(tkhd, 0); // volume
    appendBe16(tkhd, 0);
    const quint32 matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (quint32 v : matrix)
        appendBe32(tkhd, v);
    appendBe32(tkhd, 0); // width
    appendBe32(tkhd, 0); // height

    QByteArray mdhd = fullBox();
    appendBe32(mdhd, 0);
    appendBe32(mdhd, 0);
    appendBe32(mdhd, mediaTimeScale);
    appendBe32(mdhd, mediaDuration);
    appendBe16(mdhd, 0x55c4); // "und"
    appendBe16(mdhd, 0);

    QByteArray hdlr = fullBox();
    // QuickTime handlers name their component type; MP4 leaves those four bytes zero.
    hdlr.append(m_settings.mov ? QByteArray("mhlr") : QByteArray(4, '\0'));
    hdlr.append("text");
    hdlr.append(12, '\0');
    if (m_settings.mov)
        hdlr.append(char(3)).append("GPS"); // QuickTime names are Pascal strings
    else
        hdlr.append("GPS").append('\0');

    QByteArray gmin = fullBox();
    appendBe16(gmin, 0x0040); // graphics mode: copy
    for (int i = 0; i < 3; ++i)
        appendBe16(gmin, 0x8000);
    appendBe16(gmin, 0); // balance
    appendBe16(gmin, 0);

    QByteArray dref = fullBox();
    appendBe32(dref, 1);
    appendBe32(dref, 12);
    dref.append("url ");
    appendBe32(dref, 1); // data in this file

    QByteArray entry;
    entry.append(6, '\0');
    appendBe16(entry, 1);    // data reference index
    appendBe32(entry, 0);    // display flags
    appendBe32(entry, 0);    // justification
    entry.append(6, '\0');   // background colour
    entry.append(8, '\0');   // default text box
    entry.append(8, '\0');
    appendBe16(entry, 0);    // font number
    appendBe16(entry, 0);    // font face
    entry.append(3, '\0');
    entry.append(6, '\0');   // foreground colour
    entry.append('\0');      // empty font name
    QByteArray stsd = fullBox();
    appendBe32(stsd, 1);
    appendBe32(stsd, quint32(8 + entry.size()));
    stsd.append(m_settings.format.leftJustified(4, ' ', true));
    stsd.append(entry);

    QByteArray stts = fullBox();
    // One stts entry covers all samples since they share a duration; with no samples the table is
    // empty.
    appendBe32(stts, count == 0 ? 0 : 1);
    if (count != 0) {
        appendBe32(stts, count);
        appendBe32(stts, sampleDuration);
    }

    QByteArray stsc = fullBox();
    // One stsc entry from chunk 1 onward means every chunk holds one sample, so stco below needs
    // one offset per sample.
    appendBe32(stsc, 1);
    appendBe32(stsc, 1); // first chunk
    appendBe32(stsc, 1); // samples per chunk
    appendBe32(stsc, 1); // sample description

    QByteArray stsz = fullBox();
    // A nonzero size here means every sample has that size, and no per-sample table follows.
    appendBe32(stsz, m_settings.sampleSize);
    appendBe32(stsz, count);
    if (m_settings.sampleSize == 0) {
        for (quint32 size : m_sizes)
            appendBe32(stsz, size);
    }

    QByteArray stco = fullBox();
    appendBe32(stco, count);
    for (quint32 offset : m_offsets)
        appendBe32(stco, offset);

    QList<Mp4Box> tables{Mp4Box::leaf("stsd", stsd), Mp4Box::leaf("stts", stts),
                         Mp4Box::leaf("stsc", stsc), Mp4Box::leaf("stsz", stsz),
                         Mp4Box::leaf("stco", stco)};
    if (m_settings.stsdNotFirst)
        tables.swapItemsAt(0, 1);

    const Mp4Box minf = Mp4Box::container(
        "minf", {Mp4Box::container("gmhd", {Mp4Box::leaf("gmin", gmin)}),
                 Mp4Box::container("dinf", {Mp4Box::leaf("dref", dref)}),
                 Mp4Box::container("stbl", tables)});
    const Mp4Box mdia = Mp4Box::container(
        "mdia", {Mp4Box::leaf("mdhd", mdhd), Mp4Box::leaf("hdlr", hdlr), minf});
    return Mp4Box::container("trak", {Mp4Box::leaf("tkhd", tkhd), mdia});
}
