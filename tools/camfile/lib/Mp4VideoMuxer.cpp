/*
 * Produces a complete MP4 or MOV file in memory, with libavformat writing through custom AVIO
 * callbacks into a growing QByteArray. mux() opens the container, an H.264 encoder and, when
 * asked, an AAC encoder, then writes the header. For each picture it encodes the frame, drains the
 * packets into the muxer and encodes audio up to the same instant; it finally flushes both
 * encoders and writes the trailer. All FFmpeg objects live in one Resources value, so every early
 * return frees them.
 */
#include "Mp4VideoMuxer.h"

#include "H264Frames.h"
#include "PcmTone.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace {

// A seekable in-memory output, since the muxers rewrite sizes once they know them.
struct MemoryOutput
{
    QByteArray data;
    qint64 pos = 0;
};

int writePacket(void* opaque, uint8_t* buf, int size)
{
    auto* out = static_cast<MemoryOutput*>(opaque);
    // Writes at the current position and grows the buffer only when the write ends past it, so the
    // muxer can seek back and overwrite a size it has since learned.
    const qint64 end = out->pos + size;
    if (end > out->data.size())
        out->data.resize(int(end));
    memcpy(out->data.data() + out->pos, buf, size_t(size));
    out->pos = end;
    return size;
}

int64_t seekOutput(void* opaque, int64_t offset, int whence)
{
    auto* out = static_cast<MemoryOutput*>(opaque);
    // AVSEEK_FORCE is masked off, and AVSEEK_SIZE reports the length instead of moving. A seek
    // past the end only moves pos; the bytes appear with the next write's resize.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return out->data.size();
    case SEEK_SET:
        out->pos = offset;
        break;
    case SEEK_CUR:
        out->pos += offset;
        break;
    case SEEK_END:
        out->pos = out->data.size() + offset;
        break;
    default:
        return -1;
    }
    return out->pos;
}

QString ffmpegText(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(text));
}

// Owns every FFmpeg object that mux() allocates and frees them in the destructor, whichever return
// mux() takes.
struct Resources
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVCodecContext* audioCodec = nullptr;
    AVIOContext* io = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;

    ~Resources()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&audioFrame);
        av_frame_free(&frame);
        avcodec_free_context(&audioCodec);
        avcodec_free_context(&codec);
        // The AVIO buffer is not freed by avio_context_free, so it is released through io first.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        avformat_free_context(format);
    }
};

// Moving diagonal bands, so that every frame differs and P frames carry data.
void paintFrame(AVFrame* frame, int index)
{
    // Luma is (x + y + 4 * index) mod 256, so the bands move four steps each frame: at index 10,
    // pixel (0, 0) is 40.
    for (int y = 0; y < frame->height; ++y) {
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x)
            row[x] = uint8_t((x + y + index * 4) & 0xff);
    }
    // The chroma planes are half size each way for 4:2:0. U alternates between 128 and 168 every 8
    // columns, and V falls by one each frame and wraps below 0.
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < frame->height / 2; ++y) {
            uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
            for (int x = 0; x < frame->width / 2; ++x)
                row[x] = uint8_t(plane == 1 ? 128 + ((x / 8) & 1) * 40 : 128 - index);
        }
    }
}

int drainPackets(Resources& r, AVCodecContext* codec, AVStream* stream)
{
    for (;;) {
        // EAGAIN means the encoder needs more input, and EOF means a flush is complete; both end
        // the drain as success.
        int ret = avcodec_receive_packet(codec, r.packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return ret;
        // Without a duration the muxer's edit list would end before the last frame.
        if (r.packet->duration == 0)
            r.packet->duration = 1;
        // Packets arrive in the codec's time base, and the stream's time base may differ once the
        // muxer has written its header.
        av_packet_rescale_ts(r.packet, codec->time_base, stream->time_base);
        r.packet->stream_index = stream->index;
        ret = av_interleaved_write_frame(r.format, r.packet);
        if (ret < 0)
            return ret;
    }
}

// The picture of frame index: the labelled H264Frames picture, or the bands.
void fillFrame(Resources& r, const Mp4VideoMuxer::Settings& settings, int index)
{
    // Without a label or caption, the band pattern is drawn straight into the YUV planes and the
    // scaler is not used.
    if (settings.label.isEmpty() && !settings.caption) {
        paintFrame(r.frame, index);
        return;
    }
    H264Frames::Options picture;
    picture.width = settings.width;
    picture.height = settings.height;
    picture.fps = settings.fps;
    picture.label = settings.label;
    picture.caption = settings.caption;
    picture.textPixelSize = settings.textPixelSize;
    // The scaler made in mux() for this size converts the RGB32 picture into the frame's YUV420P
    // planes.
    const QImage image = H264Frames::picture(picture, index);
    const uint8_t* source[1] = {image.constBits()};
    const int sourceStride[1] = {int(image.bytesPerLine())};
    sws_scale(r.scaler, source, sourceStride, 0, settings.height, r.frame->data,
              r.frame->linesize);
}

int openAudio(Resources& r, const Mp4VideoMuxer::Settings& settings, AVStream** stream,
              QString* error)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) {
        *error = QStringLiteral("no AAC encoder in this FFmpeg");
        return AVERROR_ENCODER_NOT_FOUND;
    }
    r.audioCodec = avcodec_alloc_context3(encoder);
    // Mono planar float at the given rate; with a time base of one sample, the pts values below
    // count samples.
    r.audioCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    r.audioCodec->sample_rate = settings.sampleRate;
    av_channel_layout_default(&r.audioCodec->ch_layout, 1);
    r.audioCodec->bit_rate = 48000;
    r.audioCodec->time_base = AVRational{1, settings.sampleRate};
    r.audioCodec->flags |= AV_CODEC_FLAG_BITEXACT;
    // Containers that carry codec headers out of band, such as MP4 and MOV, get them in extradata.
    if (r.format->oformat->flags & AVFMT_GLOBALHEADER)
        r.audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(r.audioCodec, encoder, nullptr);
    if (ret < 0) {
        *error = ffmpegText("AAC encoder", ret);
        return ret;
    }
    *stream = avformat_new_stream(r.format, nullptr);
    avcodec_parameters_from_context((*stream)->codecpar, r.audioCodec);
    (*stream)->time_base = r.audioCodec->time_base;
    r.audioFrame = av_frame_alloc();
    r.audioFrame->format = AV_SAMPLE_FMT_FLTP;
    r.audioFrame->sample_rate = settings.sampleRate;
    av_channel_layout_copy(&r.audioFrame->ch_layout, &r.audioCodec->ch_layout);
    // frame_size is known only after avcodec_open2, so the frame buffer is sized here.
    r.audioFrame->nb_samples = r.audioCodec->frame_size;
    ret = av_frame_get_buffer(r.audioFrame, 0);
    if (ret < 0)
        *error = ffmpegText("audio frame", ret);
    return ret;
}

// Encodes the tone's samples from *done up to until in whole encoder frames;
// with last, the rest goes into a short final frame.
int encodeAudio(Resources& r, AVStream* stream, qint64* done, qint64 until, bool last)
{
    const int frameSize = r.audioCodec->frame_size;
    // Example at 22050 Hz, 25 fps and 1024-sample frames: after picture 1, until is 882, so
    // nothing is encoded. After picture 2 it is 1764, so one frame covers samples 0 to 1023 and
    // *done becomes 1024.
    while (until - *done >= frameSize || (last && *done < until)) {
        const int count = int(qMin<qint64>(frameSize, until - *done));
        int ret = av_frame_make_writable(r.audioFrame);
        if (ret < 0)
            return ret;
        // The tone is read as 16-bit samples starting at *done, so the sound continues across
        // calls. Each sample is scaled into the range -1.0 to just under 1.0.
        const QByteArray pcm =
            PcmTone::samples(r.audioCodec->sample_rate, 1, *done, count);
        const auto* in = reinterpret_cast<const qint16*>(pcm.constData());
        auto* out = reinterpret_cast<float*>(r.audioFrame->data[0]);
        for (int i = 0; i < count; ++i)
            out[i] = in[i] / 32768.0f;
        r.audioFrame->nb_samples = count;
        // pts is the index of the frame's first sample, in the 1/sampleRate time base.
        r.audioFrame->pts = *done;
        *done += count;
        ret = avcodec_send_frame(r.audioCodec, r.audioFrame);
        if (ret >= 0)
            ret = drainPackets(r, r.audioCodec, stream);
        if (ret < 0)
            return ret;
    }
    return 0;
}

} // namespace

QByteArray Mp4VideoMuxer::mux(const Settings& settings, QString* error)
{
    Resources r;
    MemoryOutput output;
    const char* formatName = settings.mov ? "mov" : "mp4";
    int ret = avformat_alloc_output_context2(&r.format, nullptr, formatName, nullptr);
    if (ret < 0) {
        *error = ffmpegText("output format", ret);
        return {};
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!encoder) {
        *error = QStringLiteral("no H.264 encoder in this FFmpeg");
        return {};
    }
    r.codec = avcodec_alloc_context3(encoder);
    r.codec->width = settings.width;
    r.codec->height = settings.height;
    r.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    r.codec->time_base = AVRational{1, settings.fps};
    r.codec->framerate = AVRational{settings.fps, 1};
    // A key frame each second and no B-frames, so decoding order equals display order.
    r.codec->gop_size = settings.fps;
    r.codec->max_b_frames = 0;
    r.codec->thread_count = 1;
    r.codec->flags |= AV_CODEC_FLAG_BITEXACT;
    if (r.format->oformat->flags & AVFMT_GLOBALHEADER)
        r.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The return value is not checked, so an encoder without a preset option is still opened.
    av_opt_set(r.codec->priv_data, "preset", "ultrafast", 0);
    ret = avcodec_open2(r.codec, encoder, nullptr);
    if (ret < 0) {
        *error = ffmpegText("H.264 encoder", ret);
        return {};
    }

    AVStream* stream = avformat_new_stream(r.format, nullptr);
    avcodec_parameters_from_context(stream->codecpar, r.codec);
    // The stream starts in the codec's time base; drainPackets rescales to whatever the muxer
    // settles on.
    stream->time_base = r.codec->time_base;
    AVStream* audioStream = nullptr;
    if (settings.withAudio && openAudio(r, settings, &audioStream, error) < 0)
        return {};

    constexpr int ioBufferSize = 64 * 1024;
    // The buffer passes to r.io and is freed through it in Resources. No read callback is given,
    // since this context only writes.
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    r.io = avio_alloc_context(ioBuffer, ioBufferSize, 1, &output, nullptr, writePacket,
                              seekOutput);
    r.format->pb = r.io;
    r.format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    // The moov box is written later by av_write_trailer, after the media data.
    ret = avformat_write_header(r.format, nullptr);
    if (ret < 0) {
        *error = ffmpegText("container header", ret);
        return {};
    }

    r.frame = av_frame_alloc();
    r.packet = av_packet_alloc();
    r.frame->format = AV_PIX_FMT_YUV420P;
    r.frame->width = settings.width;
    r.frame->height = settings.height;
    // A failure here or in creating the scaler leaves ret negative, which skips the loop and the
    // flushes and reports "encoding".
    ret = av_frame_get_buffer(r.frame, 0);
    r.scaler = sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGB32, settings.width,
                              settings.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                              nullptr, nullptr);
    if (!r.scaler)
        ret = AVERROR(ENOMEM);
    qint64 audioDone = 0;
    // The final picture passes last, so the remaining samples go out in a short frame. A
    // frameCount of 0 writes no pictures and, since only this loop encodes audio, no audio samples
    // either.
    for (int i = 0; ret >= 0 && i < settings.frameCount; ++i) {
        ret = av_frame_make_writable(r.frame);
        if (ret < 0)
            break;
        fillFrame(r, settings, i);
        r.frame->pts = i;
        ret = avcodec_send_frame(r.codec, r.frame);
        if (ret >= 0)
            ret = drainPackets(r, r.codec, stream);
        // The tone keeps pace with the pictures, so the muxer interleaves them.
        if (ret >= 0 && audioStream)
            ret = encodeAudio(r, audioStream, &audioDone,
                              qint64(i + 1) * settings.sampleRate / settings.fps,
                              i + 1 == settings.frameCount);
    }
    // Sending nullptr puts the encoder into flush mode, and the drain then collects the packets it
    // still holds until it reports EOF.
    if (ret >= 0)
        ret = avcodec_send_frame(r.codec, nullptr);
    if (ret >= 0)
        ret = drainPackets(r, r.codec, stream);
    if (ret >= 0 && audioStream)
        ret = avcodec_send_frame(r.audioCodec, nullptr);
    if (ret >= 0 && audioStream)
        ret = drainPackets(r, r.audioCodec, audioStream);
    if (ret >= 0)
        ret = av_write_trailer(r.format);
    if (ret < 0) {
        *error = ffmpegText("encoding", ret);
        return {};
    }
    // Moves any bytes still in the AVIO buffer into output.data before it is returned.
    avio_flush(r.io);
    return output.data;
}
