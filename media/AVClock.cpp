/*
 * Keeps the clock as a base value in ms plus the time-source reading taken at that base. While
 * running, the value is the base plus the elapsed nanoseconds scaled by the speed. Each change of
 * state, speed or source first reads the current value, then rebases on it, so the value does not
 * jump. The accessors take m_mutex and call the Locked helpers, which expect it held.
 */
#include "media/AVClock.h"

#include <chrono>
#include <cmath>

namespace media {

namespace {
qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

AVClock::AVClock(ClockType type, QObject* parent)
    : QObject(parent), m_type(type), m_now(&steadyNowNs)
{
}

AVClock::AVClock(QObject* parent) : AVClock(AudioClock, parent) {}

void AVClock::setTimeSource(TimeSource source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read with the old source before switching: two sources need not count from the same zero, so
    // the base is retaken from the new one.
    const double ms = currentMsLocked();
    m_now = source ? std::move(source) : TimeSource(&steadyNowNs);
    rebaseLocked(ms);
}

void AVClock::setClockType(ClockType type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = type;
}

AVClock::ClockType AVClock::clockType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_type;
}

void AVClock::setClockAuto(bool automatic)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_auto = automatic;
}

bool AVClock::isClockAuto() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_auto;
}

void AVClock::setSpeed(qreal speed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (speed <= 0 || !std::isfinite(speed))
        return;
    // Rebasing first keeps the time run so far at the old speed. E.g. base 1000 ms, 2 s elapsed at
    // 1x, then 2x: the value restarts from 3000 ms and gains 2 ms per ms.
    rebaseLocked(currentMsLocked());
    m_speed = speed;
}

qreal AVClock::speed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speed;
}

double AVClock::value() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return currentMsLocked() / 1000.0;
}

qint64 AVClock::valueMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Rounded like frame times, so a clock set to a frame reads that frame's time.
    return qint64(std::llround(currentMsLocked()));
}

void AVClock::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read before m_started changes: a stopped clock reads m_baseMs, so start() goes on from a
    // stored value such as one set by updateValue.
    const double ms = currentMsLocked();
    m_started = true;
    m_paused = false;
    rebaseLocked(ms);
}

void AVClock::pause(bool p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (p == m_paused)
        return;
    // The value where it stands, then the new state from now on: a resumed clock
    // goes on from the paused value, not from where it would be without the pause.
    const double ms = currentMsLocked();
    m_paused = p;
    rebaseLocked(ms);
}

bool AVClock::isPaused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_paused;
}

void AVClock::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
    m_paused = false;
    // m_baseNs stays stale; start() rebases it before it is used.
    m_baseMs = 0;
}

bool AVClock::isActive() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started && !m_paused;
}

void AVClock::updateExternalClock(qint64 msecs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_type != ExternalClock)
        return;
    rebaseLocked(double(msecs));
}

void AVClock::updateExternalClock(const AVClock& clock)
{
    // Locking its own mutex twice would deadlock.
    if (&clock == this)
        return;
    double ms;
    qreal speed;
    {
        std::lock_guard<std::mutex> other(clock.m_mutex);
        ms = clock.currentMsLocked();
        speed = clock.m_speed;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_type != ExternalClock)
        return;
    m_speed = speed;
    rebaseLocked(ms);
}

void AVClock::updateValue(double seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    rebaseLocked(seconds * 1000.0);
}

bool AVClock::updateValue(double seconds, int serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An equal serial is accepted, so repeated updates within one seek all apply.
    if (serial < m_serial)
        return false;
    m_serial = serial;
    rebaseLocked(seconds * 1000.0);
    return true;
}

int AVClock::serial() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serial;
}

double AVClock::currentMsLocked() const
{
    if (!runningLocked())
        return m_baseMs;
    // E.g. base 5000 ms, 250,000,000 ns elapsed, speed 2: 5000 + 250 * 2 = 5500 ms.
    return m_baseMs + double(m_now() - m_baseNs) / 1e6 * m_speed;
}

void AVClock::rebaseLocked(double ms)
{
    m_baseMs = ms;
    m_baseNs = m_now();
}

} // namespace media
