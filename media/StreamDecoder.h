#pragma once

#include "media/PlaybackControl.h"

#include <deque>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace media {

class PacketQueue;

// The decoding half that the audio and video threads share: the codec context
// of one stream fed from that stream's packet queue. Packets carry the serial of
// the seek they belong to; stale ones (an older serial than the queue's, or than
// a seek the stream still has to finish) are dropped, and the first packet of a
// new serial flushes the codec first, so no frame from before a seek comes out
// after it. Decode thread only; one object per thread, reused for every playback.
//
// With a quick start, a second codec on one thread decodes the start of each
// serial (a playback's start, a key-frame seek): the frame threads of the main
// codec give their first picture only once every thread has a packet, which
// makes a seek wait for many pictures' work. Once the caller has its picture it
// hands over with leaveQuickStart(): the main codec is fed again from the last
// key packet, and the pictures the quick codec gave already are not given twice.
class StreamDecoder
{
public:
    // What feed() did with the next packet.
    enum class Feed {
        Empty, // no packet before the time-out, or aborted
        Dropped, // stale, or after the end marker of its serial
        Sent,
        Refused, // the codec refused the packet; it is skipped
        EndOfStream, // the end marker reached the codec
    };

    StreamDecoder(PlaybackControl* control, PlaybackControl::Stream stream);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Opens the codec of the stream; configure sets what the stream needs before
    // the codec opens. Reports a failure to open through the control's errors.
    bool open(const AVStream* stream, const std::function<void(AVCodecContext*)>& configure,
              bool quickStart = false);
    void close();

    // Called when a packet of a new serial arrives, after the codec is flushed.
    void setOnSerialChange(std::function<void()> onSerialChange);

    // avcodec_receive_frame on the codec that decodes now.
    int receiveFrame(AVFrame* frame);
    // True while the quick codec decodes.
    bool isQuickStart() const { return m_quick && m_useQuick; }
    // Hands the decoding over to the main codec; false while it cannot yet (no
    // key packet kept, or the end of the serial already sent); try again later.
    bool leaveQuickStart();
    // Waits up to timeoutMs for the next packet and hands it to the codec.
    Feed feed(int timeoutMs);

    // True when frames of this serial belong to the past: the queue moved on, or
    // a seek the stream has still to finish has another serial.
    bool isStale(int serial) const;
    // The same against a look at the stream's seek the caller took already.
    bool isStale(int serial, const PlaybackControl::SeekState& seek) const;
    // The end of the current serial has come out of the codec and is not yet
    // reported, with no seek of the stream outstanding (seekActive).
    bool endPending(bool seekActive) const;
    // Reports the end of the current serial to the control, once.
    void reportEnd();

    int serial() const { return m_serial; }
    AVCodecContext* codec() const { return m_codec; }
    double secondsPerTick() const { return m_secondsPerTick; }

private:
    PacketQueue& queue() const;
    void startSerial(int serial);
    void keep(const AVPacket* packet);
    void clearKept();
    AVCodecContext* current() const { return m_useQuick ? m_quick : m_codec; }

    PlaybackControl* m_control;
    PlaybackControl::Stream m_stream;
    // Decode thread only, from here on.
    std::function<void()> m_onSerialChange;
    AVCodecContext* m_codec = nullptr;
    double m_secondsPerTick = 0;
    int m_serial = -1; // serial of the packets the codec holds
    bool m_flushSent = false; // end of stream sent to the codec for m_serial
    bool m_endReported = false;
    AVCodecContext* m_quick = nullptr; // single-threaded, for the start of a serial
    bool m_useQuick = false; // the quick codec decodes m_serial
    bool m_mainStale = false; // the main codec still holds packets of an older serial
    // The packets the quick codec got since the last key packet (or the serial's
    // first), in order; valid while m_keptValid.
    std::deque<AVPacket*> m_kept;
    qint64 m_keptBytes = 0;
    bool m_keptValid = false;
    std::deque<AVPacket*> m_resend; // kept packets still to go to the main codec
    qint64 m_lastQuickTicks; // time of the quick codec's last picture
    qint64 m_dropUpToTicks; // the main codec's pictures up to here came already
};

} // namespace media
