#include "media/AVClock.h"

#include <cmath>

namespace media {

AVClock::AVClock(ClockType type, QObject* parent) : QObject(parent), m_type(type) {}

AVClock::AVClock(QObject* parent) : AVClock(AudioClock, parent) {}

void AVClock::setClockType(ClockType type)
{
    QMutexLocker lock(&m_mutex);
    m_type = type;
}

AVClock::ClockType AVClock::clockType() const
{
    QMutexLocker lock(&m_mutex);
    return m_type;
}

void AVClock::setClockAuto(bool automatic)
{
    QMutexLocker lock(&m_mutex);
    m_auto = automatic;
}

bool AVClock::isClockAuto() const
{
    QMutexLocker lock(&m_mutex);
    return m_auto;
}

void AVClock::setSpeed(qreal speed)
{
    QMutexLocker lock(&m_mutex);
    if (speed <= 0 || !std::isfinite(speed))
        return;
    rebaseLocked(currentMsLocked());
    m_speed = speed;
}

qreal AVClock::speed() const
{
    QMutexLocker lock(&m_mutex);
    return m_speed;
}

double AVClock::value() const
{
    QMutexLocker lock(&m_mutex);
    return currentMsLocked() / 1000.0;
}

qint64 AVClock::valueMs() const
{
    QMutexLocker lock(&m_mutex);
    // Rounded like frame times, so a clock set to a frame reads that frame's time.
    return qint64(std::llround(currentMsLocked()));
}

void AVClock::start()
{
    QMutexLocker lock(&m_mutex);
    m_started = true;
    m_paused = false;
    m_timer.start();
}

void AVClock::pause(bool p)
{
    QMutexLocker lock(&m_mutex);
    if (p == m_paused)
        return;
    rebaseLocked(currentMsLocked());
    m_paused = p;
}

bool AVClock::isPaused() const
{
    QMutexLocker lock(&m_mutex);
    return m_paused;
}

void AVClock::reset()
{
    QMutexLocker lock(&m_mutex);
    m_started = false;
    m_paused = false;
    m_baseMs = 0;
    m_timer.invalidate();
}

bool AVClock::isActive() const
{
    QMutexLocker lock(&m_mutex);
    return m_started && !m_paused;
}

void AVClock::updateExternalClock(qint64 msecs)
{
    QMutexLocker lock(&m_mutex);
    if (m_type != ExternalClock)
        return;
    rebaseLocked(double(msecs));
}

void AVClock::updateExternalClock(const AVClock& clock)
{
    if (&clock == this)
        return;
    double ms;
    qreal speed;
    {
        QMutexLocker other(&clock.m_mutex);
        ms = clock.currentMsLocked();
        speed = clock.m_speed;
    }
    QMutexLocker lock(&m_mutex);
    if (m_type != ExternalClock)
        return;
    m_speed = speed;
    rebaseLocked(ms);
}

void AVClock::updateValue(double seconds)
{
    QMutexLocker lock(&m_mutex);
    rebaseLocked(seconds * 1000.0);
}

double AVClock::currentMsLocked() const
{
    if (!m_started || m_paused || !m_timer.isValid())
        return m_baseMs;
    return m_baseMs + double(m_timer.nsecsElapsed()) / 1e6 * m_speed;
}

void AVClock::rebaseLocked(double ms)
{
    m_baseMs = ms;
    if (m_started && !m_paused)
        m_timer.start();
}

} // namespace media
