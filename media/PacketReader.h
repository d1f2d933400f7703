#pragma once

#include "media/MediaGlobal.h"

#include <QtGlobal>

#include <mutex>
#include <vector>

struct AVPacket;

namespace media {

class Demuxer;
class PlaybackControl;

// Every use of the demuxer during a playback, under one lock: reading a packet
// and queueing it to its stream is one step, and a seek with the flush of both
// queues is another, so a packet read before a seek never lands in a queue after
// it. The demux thread reads ahead through it; the video thread carries out
// key-frame seeks through it and reads the packets its first picture needs.
//
// A key-frame seek holds the read-ahead until its picture is shown: the decoder
// gets the key packet first, without the demux thread reading beside it.
class PacketReader
{
public:
    // What read() did.
    enum class Read {
        Video, // a video packet went to the video queue
        Other, // a packet of another stream (queued or dropped)
        Again, // nothing this time; try again
        End, // the end of the file or a read error: both queues got their end marker
    };

    explicit PacketReader(PlaybackControl* control);
    ~PacketReader();
    PacketReader(const PacketReader&) = delete;
    PacketReader& operator=(const PacketReader&) = delete;

    // GUI thread, before the playback's threads start: the streams that play.
    void start();
    // Reads one packet and queues it to its stream; at the end, marks the queues.
    Read read();
    // Moves to the key frame at or before targetMs and flushes both queues to
    // serial; the read-ahead is held for serial from then on when holdReadAhead,
    // else an older hold ends and the demux thread is woken to read. Reports a
    // failed seek through the control's errors; false then.
    bool seek(qint64 targetMs, int serial, bool holdReadAhead = false);
    // The end of the file was read, with no seek since.
    bool atEnd() const;

    // Ends the hold of serial (a later hold stays) and wakes the demux thread.
    void release(int serial);
    // True while a seek holds the read-ahead; its holder reads what it needs itself.
    bool isHeld() const;
    // Frees the packets that seeks flushed from the queues: the demux thread
    // does it before it sleeps, so the seeking thread goes on to its picture.
    void freeDropped();

private:
    PlaybackControl* m_control;
    mutable std::mutex m_mutex;
    AVPacket* m_packet = nullptr; // guarded by m_mutex (and the three below)
    int m_video = -1; // stream indexes that play; set in start()
    int m_audio = -1;
    bool m_atEnd = false;
    int m_heldFor = -1; // serial of the seek holding the read-ahead, -1: none
    std::vector<AVPacket*> m_dropped; // flushed by seeks, still to be freed
};

} // namespace media
