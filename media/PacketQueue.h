#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

struct AVPacket;

namespace media {

// Packets of one stream from the demux thread to its decode thread. Each packet
// carries the serial of the seek it belongs to; flush() drops everything and
// moves to a new serial so that consumers can drop what is stale. A null packet
// marks the end of the stream. The queue itself never blocks the producer: the
// demux thread checks isFull()-style figures and waits on its own.
class PacketQueue
{
public:
    struct Item {
        AVPacket* packet = nullptr; // owned by the receiver of take(); null = end of stream
        int serial = 0;
    };

    PacketQueue() = default;
    ~PacketQueue();
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Takes ownership of the packet (null: end-of-stream marker).
    void put(AVPacket* packet);
    // Waits up to timeoutMs for an item; false on time-out or abort.
    bool take(Item* item, int timeoutMs);
    // Drops all packets and switches to the given serial.
    void flush(int serial);
    // The same, handing the dropped packets to the caller (who frees them).
    void flush(int serial, std::vector<AVPacket*>* dropped);
    void abort(); // wakes every waiter; take() fails until start()
    // Makes the taker's current or next take() return false at once, so that it
    // looks at a seek; one wake serves one take().
    void wakeTaker();
    void start(int serial);

    int serial() const { return m_serial.load(); }
    int count() const;
    qint64 bytes() const;
    // Sum of packet durations in milliseconds (0 for packets without one).
    double durationMs() const;
    // Enough buffered to stop reading for this stream: a second and 25 packets.
    bool hasEnough() const;

    void setTimeBase(double secondsPerTick) { m_secondsPerTick = secondsPerTick; }

private:
    void clearLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_cond; // signalled under m_mutex
    std::deque<Item> m_items; // guarded by m_mutex (and the three figures below)
    qint64 m_bytes = 0;
    qint64 m_durationTicks = 0;
    bool m_aborted = true;
    bool m_wakePending = false;
    std::atomic<int> m_serial{0}; // written under m_mutex, read anywhere
    double m_secondsPerTick = 0; // set before the threads start
};

} // namespace media
