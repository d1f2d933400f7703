#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QRect>

#include <atomic>
#include <thread>
#include <vector>

// Looks at an area of the screen as the X server holds it, again and again from
// a thread and a connection of its own, so that a picture counts as shown only
// once it is in the server's own pixels, whichever process or path drew it.
class ScreenWatch
{
public:
    struct Look {
        qint64 askedUs; // the request for the pixels went out (clock)
        qint64 seenUs; // their reply was in (clock)
        QImage signature; // PictureSignature of the area
    };

    // Times are microseconds of clock, which must run as long as the watch does.
    explicit ScreenWatch(const QElapsedTimer& clock);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Starts looking at the area set by setArea, on the screen of $DISPLAY;
    // false without a server or on a screen that is not 24 bits deep.
    bool start();
    // The area looked at from the next look on, in screen coordinates; an
    // empty one stops the looks until another is set.
    void setArea(const QRect& area);
    // Forgets the looks so far.
    void clear();
    // The first look asked for at or after afterUs whose picture lies within
    // tolerance of any of expected; its look with the distance in *found.
    bool firstMatch(const std::vector<QImage>& expected, qint64 afterUs, double tolerance,
                    Look* found, double* distance = nullptr) const;
    // The last look; a null signature before any.
    Look latest() const;
    // Median time between the requests of two looks, ms.
    double medianPeriodMs() const;

private:
    void run();

    const QElapsedTimer& m_clock;
    std::atomic_bool m_stop{false};
    mutable QMutex m_mutex;
    QRect m_area; // guarded by m_mutex
    std::vector<Look> m_looks; // guarded by m_mutex
    std::vector<double> m_periodsMs; // guarded by m_mutex
    std::thread m_thread;
};
