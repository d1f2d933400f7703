#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Where the writer puts one of the camera's extra boxes.
enum class Mp4Place {
    TopBeforeMoov, // top level, right before moov
    TopAfterMoov,  // top level, after moov (the camera's usual place for udat)
    MoovStart,     // first child of moov, before its mvhd
    MoovEnd,       // last child of moov
    UdtaStart,     // first child of moov/udta
    UdtaEnd,       // last child of moov/udta
};

// Everything a camera MP4 or MOV file can vary in. The defaults give a file the
// camera writes: H.264 video, moov/udta/EMTO naming a supported model, a text
// track of RMC sentences and no udat box.
struct Mp4WriterOptions
{
    bool mov = false;
    int width = 320;
    int height = 180;
    int frameCount = 25;
    int fps = 25;
    // The picture: H264Frames text when a label or caption is given, else bands.
    QString label;
    std::function<QString(int index)> caption;
    int textPixelSize = 0;
    // An AAC track of a tone.
    bool withAudio = false;
    int sampleRate = 22050;

    // mvhd of the muxed movie; 0 keeps what the muxer wrote.
    quint32 mvhdTimeScale = 0;
    quint32 mvhdDuration = 0;
    struct ExtraMvhd
    {
        quint32 timeScale;
        quint32 duration;
        Mp4Place place;
    };
    // Further version-0 mvhd boxes, inserted in list order.
    QList<ExtraMvhd> extraMvhd;

    // The EMTO model box; its payload is modelText followed by one NUL when
    // modelNulTerminated.
    bool modelBox = true;
    QByteArray modelText = "DORVEL DR-900";
    bool modelNulTerminated = true;
    Mp4Place modelPlace = Mp4Place::UdtaEnd;
    // Moves moov/udta (with the model box) before mvhd.
    bool udtaFirstInMoov = false;

    struct Udat
    {
        QByteArray payload; // see Mp4Writer::udatPayload
        Mp4Place place;
    };
    // udat boxes, inserted in list order.
    QList<Udat> udat;

    // The QuickTime text track.
    bool textTrack = true;
    QStringList textSentences;
    QByteArray textFormat = "text"; // stsd format of its one sample entry
    // 0: an stsz size table of each sample's real size; otherwise a common
    // sample size, every sample padded with NULs or cut to it.
    quint32 textSampleSize = 0;
    // Puts stts before stsd in the text track's stbl.
    bool textStsdNotFirst = false;
};

// Writes camera MP4 and MOV files: libavformat muxes the H.264 track, then the
// camera's boxes are added to the tree (moov stays last but for top-level boxes
// placed after it, so the video's chunk offsets keep their meaning).
class Mp4Writer
{
public:
    // The camera's udat payload: cameraText padded with NULs (or cut) to 8 bytes,
    // then the sentences, each ended by "\r\n".
    static QByteArray udatPayload(const QByteArray& cameraText, const QStringList& sentences);

    // The file's bytes, or empty with *error set.
    static QByteArray build(const Mp4WriterOptions& options, QString* error);
    // Writes build() to path; false with *error set on failure.
    static bool write(const QString& path, const Mp4WriterOptions& options, QString* error);
};
