/*
 * Opens a recording with FFmpeg, picks its best video stream, notes the frame count and duration
 * it declares and the key flags of its index entries, then sends every packet of that stream to a
 * decoder and counts packets, pictures and errors. Each failed step returns the check as filled so
 * far, and opened stays false until the decoder opens.
 */
#include "AviDecodeCheck.h"

#include <QFile>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

AviDecodeCheck AviDecodeCheck::run(const QString& path)
{
    AviDecodeCheck check;
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) != 0)
        return check;
    // The guard holds the address of format because avformat_close_input takes a pointer to the
    // pointer; it closes the input on every later return.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> formatGuard(
        &format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return check;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return check;
    AVStream* stream = format->streams[video];
    check.streamFrames = stream->nb_frames;
    // Rescales from the stream's time base to milliseconds: 90000 ticks at 1/90000 give 1000.
    check.durationMs = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    check.indexEntries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < check.indexEntries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        check.indexKeys.append(entry && (entry->flags & AVINDEX_KEYFRAME));
    }

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return check;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0
        || avcodec_open2(context.get(), codec, nullptr) != 0)
        return check;
    check.opened = true;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every picture the decoder has ready; one with decode error flags set also counts as an
    // error.
    const auto receive = [&]() {
        while (avcodec_receive_frame(context.get(), frame) == 0) {
            ++check.pictures;
            check.errors += frame->decode_error_flags != 0 ? 1 : 0;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            ++check.packets;
            check.errors += avcodec_send_packet(context.get(), packet) < 0 ? 1 : 0;
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet drains the decoder, so the last receive counts the pictures it still held.
    avcodec_send_packet(context.get(), nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return check;
}
