/*
 * Records each paint event of the renderer's widget together with the frame the renderer holds at
 * that moment, and marks when that paint reached the screen: by the widget's frameSwapped if it is
 * an OpenGL widget, otherwise by a zero timer queued from the paint. The lookups scan paints in
 * arrival order and return the first match.
 */
#include "PaintWatch.h"

#include "media/VideoFrame.h"
#include "media/VideoRenderer.h"

#include "SeekTiming.h"

#include <QEvent>
#include <QOpenGLWidget>
#include <QTimer>

PaintWatch::PaintWatch(media::VideoRenderer* renderer) : m_renderer(renderer)
{
    if (auto* gl = qobject_cast<QOpenGLWidget*>(renderer->widget())) {
        connect(gl, &QOpenGLWidget::frameSwapped, this, [this] {
            const qint64 now = SeekTiming::nowUs();
            // A swap shows every paint since the previous one, so this walks back from the newest
            // paint and stops at the first already marked.
            for (auto it = m_paints.rbegin(); it != m_paints.rend() && it->shownUs < 0; ++it)
                it->shownUs = now;
        });
    }
}

qint64 PaintWatch::shownOfFrame(quint64 id) const
{
    for (const Paint& p : m_paints) {
        if (p.id == id)
            return p.shownUs;
    }
    return -1;
}

qint64 PaintWatch::firstShownAbove(int serial) const
{
    for (const Paint& p : m_paints) {
        if (p.serial > serial)
            return p.shownUs;
    }
    return -1;
}

qint64 PaintWatch::firstPaintAbove(int serial) const
{
    for (const Paint& p : m_paints) {
        if (p.serial > serial)
            return p.atUs;
    }
    return -1;
}

bool PaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        const media::VideoFrame frame = m_renderer->currentFrame();
        m_paints.push_back(
            {frame.id(), frame.isValid() ? frame.serial() : -1, SeekTiming::nowUs(), -1});
        const size_t index = m_paints.size() - 1;
        // The timer keeps an index rather than a reference, because later push_backs can
        // reallocate the vector; it keeps an earlier frameSwapped time.
        QTimer::singleShot(0, this, [this, index] {
            if (m_paints[index].shownUs < 0)
                m_paints[index].shownUs = SeekTiming::nowUs();
        });
    }
    return QObject::eventFilter(watched, event);
}
