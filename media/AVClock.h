#pragma once

#include <QObject>

#include <functional>
#include <mutex>

namespace media {

// A playback clock in milliseconds of the media's time line. In ExternalClock
// mode it runs by itself from a steady timer at speed(); in AudioClock mode the
// audio thread sets it from the samples the device has played. The video thread
// shows each frame when the clock reaches the frame's time, so a clock at 4x
// plays the picture at 4x. Thread-safe: every member is guarded by m_mutex.
class AVClock : public QObject
{
    Q_OBJECT
public:
    enum ClockType { AudioClock, ExternalClock, VideoClock };
    Q_ENUM(ClockType)

    explicit AVClock(ClockType type = AudioClock, QObject* parent = nullptr);
    explicit AVClock(QObject* parent);

    // Where a running clock reads the time: a steady count of nanoseconds.
    using TimeSource = std::function<qint64()>;
    // Null: the process's steady clock. Tests hand in a time they move by hand.
    void setTimeSource(TimeSource source);

    void setClockType(ClockType type);
    ClockType clockType() const;
    // Auto: the player picks AudioClock when the media has sound, else ExternalClock.
    void setClockAuto(bool automatic);
    bool isClockAuto() const;

    void setSpeed(qreal speed);
    qreal speed() const;

    // Current value in seconds.
    double value() const;
    qint64 valueMs() const;

    // Every operation below keeps the value continuous: it goes on from where it
    // stood, and only reset() and the setters of a value move it.
    // Starts running from the current value (a running clock just keeps running).
    void start();
    // Freezes (true) or resumes (false) the value.
    void pause(bool p);
    bool isPaused() const;
    // Back to 0, stopped; the type, auto flag, speed and serial stay.
    void reset();
    // True from start() until reset(), except while paused.
    bool isActive() const;

    // Set the value (ms); only in ExternalClock mode, like a reference clock.
    void updateExternalClock(qint64 msecs);
    // Take another clock's value and speed; only in ExternalClock mode.
    void updateExternalClock(const AVClock& clock);
    // Set the value (seconds) whatever the type, keeping the serial.
    void updateValue(double seconds);
    // Set the value (seconds) whatever the type for the playback or seek with
    // this serial: used by the player when it starts or seeks, by the audio
    // thread in AudioClock mode and by the video thread after a seek or a frame
    // step. A value for an older serial than the clock's was measured before a
    // seek moved the clock and is refused, so it cannot undo the seek; a newer
    // serial becomes the clock's. True when the value was taken.
    bool updateValue(double seconds, int serial);
    // The serial of the playback or seek the value belongs to.
    int serial() const;

private:
    double currentMsLocked() const;
    bool runningLocked() const { return m_started && !m_paused; }
    // The value becomes ms from now on; call it after changing m_started or m_paused.
    void rebaseLocked(double ms);

    mutable std::mutex m_mutex;
    ClockType m_type; // guarded by m_mutex (all members below too)
    bool m_auto = true;
    qreal m_speed = 1.0;
    bool m_started = false;
    bool m_paused = false;
    double m_baseMs = 0; // value at m_baseNs
    qint64 m_baseNs = 0; // time source reading at the last rebase
    TimeSource m_now;
    int m_serial = 0;
};

} // namespace media
