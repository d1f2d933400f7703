/*
 * start checks, on a connection of its own, that an X server is reachable and that the setup's
 * first screen is 24 bits deep, then runs run() on a thread. That thread reads the set area of the
 * root window with GetImage again and again, reduces each reply to a PictureSignature and stores
 * it with its request and reply times. The other side sets the area and queries the looks; every
 * one of these accesses takes m_mutex.
 */
#include "ScreenWatch.h"

#include "PictureSignature.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {
// Between two looks the thread yields a little, so that it does not take a
// processor from the work it times.
constexpr unsigned long kPauseUs = 500;
} // namespace

ScreenWatch::ScreenWatch(const QElapsedTimer& clock) : m_clock(clock) {}

ScreenWatch::~ScreenWatch()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool ScreenWatch::start()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = !xcb_connection_has_error(c)
                    && xcb_setup_roots_iterator(xcb_get_setup(c)).data->root_depth == 24;
    xcb_disconnect(c);
    // A second start while the thread runs only checks the server again and starts no other
    // thread.
    if (!ok || m_thread.joinable())
        return ok;
    m_thread = std::thread([this] { run(); });
    return true;
}

void ScreenWatch::setArea(const QRect& area)
{
    QMutexLocker lock(&m_mutex);
    m_area = area;
}

void ScreenWatch::clear()
{
    QMutexLocker lock(&m_mutex);
    m_looks.clear();
}

bool ScreenWatch::firstMatch(const std::vector<QImage>& expected, qint64 afterUs,
                             double tolerance, Look* found, double* distance) const
{
    QMutexLocker lock(&m_mutex);
    for (const Look& look : m_looks) {
        // Looks are stored in request order, so the first one passing both tests is the earliest
        // match.
        if (look.askedUs < afterUs)
            continue;
        for (const QImage& picture : expected) {
            const double d = PictureSignature::distance(look.signature, picture);
            if (d <= tolerance) {
                *found = look;
                if (distance)
                    *distance = d;
                return true;
            }
        }
    }
    return false;
}

ScreenWatch::Look ScreenWatch::latest() const
{
    QMutexLocker lock(&m_mutex);
    return m_looks.empty() ? Look{-1, -1, QImage()} : m_looks.back();
}

double ScreenWatch::medianPeriodMs() const
{
    QMutexLocker lock(&m_mutex);
    if (m_periodsMs.empty())
        return 0;
    std::vector<double> periods = m_periodsMs;
    // nth_element on a copy picks the upper median: among four periods it is the third smallest.
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    return periods[periods.size() / 2];
}

void ScreenWatch::run()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    qint64 lastAskedUs = -1;
    while (!m_stop.load()) {
        QRect area;
        {
            QMutexLocker lock(&m_mutex);
            area = m_area;
        }
        if (area.isEmpty()) {
            // Resetting here keeps the time spent without an area out of the periods.
            lastAskedUs = -1;
            QThread::usleep(kPauseUs);
            continue;
        }
        // askedUs is taken before the request and seenUs after its blocking reply, so the look's
        // pixels were read somewhere between them.
        const qint64 askedUs = m_clock.nsecsElapsed() / 1000;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(area.x()), qint16(area.y()),
                          quint16(area.width()), quint16(area.height()), ~0u),
            nullptr);
        const qint64 seenUs = m_clock.nsecsElapsed() / 1000;
        // A 24-bit screen: 32 bits a pixel.
        if (reply
            && xcb_get_image_data_length(reply) == area.width() * area.height() * 4) {
            // The QImage wraps the reply's buffer without copying, so the signature is made here,
            // before the reply is freed.
            const QImage pixels(xcb_get_image_data(reply), area.width(), area.height(),
                                area.width() * 4, QImage::Format_RGB32);
            const QImage signature = PictureSignature::of(pixels);
            QMutexLocker lock(&m_mutex);
            m_looks.push_back({askedUs, seenUs, signature});
            if (lastAskedUs >= 0)
                m_periodsMs.push_back(double(askedUs - lastAskedUs) / 1000.0);
        }
        // A failed look still counts as a request, so the periods measure requests rather than
        // stored looks.
        lastAskedUs = askedUs;
        std::free(reply);
        QThread::usleep(kPauseUs);
    }
    xcb_disconnect(c);
}
