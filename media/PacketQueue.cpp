/*
 * Keeps a mutex-guarded deque of packets with running byte and duration totals, and stamps each
 * packet with the serial current when it was put. put() and take() move items between threads,
 * flush() and start() empty the queue under a new serial, and abort() and wakeTaker() make a
 * waiting take() return false. hasEnough() turns the totals into a stop signal for the reading
 * side.
 */
#include "media/PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace media {

namespace {
// Reading stops once a stream holds this much (together with the count below);
// enough to ride over a slow disk without holding many seconds of 1080p.
constexpr double kEnoughMs = 1000.0;
constexpr int kEnoughPackets = 25;
} // namespace

PacketQueue::~PacketQueue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLocked();
}

void PacketQueue::put(AVPacket* packet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The queue starts aborted, so a packet put before start() or after abort() is freed here
    // instead of being queued.
    if (m_aborted) {
        av_packet_free(&packet);
        return;
    }
    Item item;
    item.packet = packet;
    // Read under the same lock that flush() holds when it changes the serial, so an item put after
    // a flush always carries the new serial.
    item.serial = m_serial.load();
    if (packet) {
        m_bytes += packet->size;
        m_durationTicks += packet->duration;
    }
    m_items.push_back(item);
    m_cond.notify_all();
}

bool PacketQueue::take(Item* item, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // One wait: a flush, an abort or wakeTaker() wakes the taker to look again.
    if (m_items.empty() && !m_aborted && !m_wakePending)
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs));
    const bool woken = m_wakePending;
    m_wakePending = false;
    // A pending wake is used up even when items wait, and an abort wins over queued items; a
    // wake-up on a still empty queue also gives false.
    if (m_aborted || woken || m_items.empty())
        return false;
    *item = m_items.front();
    m_items.pop_front();
    if (item->packet) {
        m_bytes -= item->packet->size;
        m_durationTicks -= item->packet->duration;
    }
    return true;
}

void PacketQueue::flush(int serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLocked();
    m_serial.store(serial);
    m_cond.notify_all();
}

void PacketQueue::flush(int serial, std::vector<AVPacket*>* dropped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Item& item : m_items) {
        if (item.packet)
            dropped->push_back(item.packet);
    }
    m_items.clear();
    m_bytes = 0;
    m_durationTicks = 0;
    m_serial.store(serial);
    m_cond.notify_all();
}

void PacketQueue::abort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    m_cond.notify_all();
}

void PacketQueue::wakeTaker()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakePending = true;
    m_cond.notify_all();
}

void PacketQueue::start(int serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLocked();
    m_aborted = false;
    m_wakePending = false;
    m_serial.store(serial);
}

int PacketQueue::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_items.size());
}

qint64 PacketQueue::bytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

double PacketQueue::durationMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Example: with a time base of 1/90000, 45000 ticks give 500 ms; before setTimeBase() this is
    // 0.
    return double(m_durationTicks) * m_secondsPerTick * 1000.0;
}

bool PacketQueue::hasEnough() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const double ms = double(m_durationTicks) * m_secondsPerTick * 1000.0;
    // More than 25 items, and more than a second when durations are known: 30 packets over 1.2 s
    // are enough, but 30 over 0.8 s or 20 over 5 s are not; with no durations or no time base, the
    // count alone decides.
    return m_items.size() > size_t(kEnoughPackets) && (ms <= 0 || ms > kEnoughMs);
}

void PacketQueue::clearLocked()
{
    for (Item& item : m_items)
        av_packet_free(&item.packet);
    m_items.clear();
    m_bytes = 0;
    m_durationTicks = 0;
}

} // namespace media
