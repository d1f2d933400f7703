#pragma once

#include <QObject>

#include <vector>

namespace media {
class VideoRenderer;
}

// When the renderer's widget paints, on the GUI thread, and which seek the frame
// it paints belongs to. A paint is on the screen once the repaint that holds it
// has flushed the window: a zero timer started in the paint fires after that.
// An OpenGL widget says itself when its window's composition is swapped to the
// screen (as the plain OpenGL window's repaint returns), which comes before the
// timer. Install it as the renderer widget's event filter.
class PaintWatch : public QObject
{
public:
    struct Paint {
        quint64 id;
        int serial;
        qint64 atUs; // the paint event
        qint64 shownUs; // the repaint flushed; -1 until then
    };

    explicit PaintWatch(media::VideoRenderer* renderer);

    // When the first paint of the frame id was flushed; -1 before. (A paint may
    // come before a watcher that polls the renderer has seen its frame, so
    // paints are matched by frame, not by time.)
    qint64 shownOfFrame(quint64 id) const;
    // When the first paint of a frame of a seek after serial was flushed; -1 before.
    qint64 firstShownAbove(int serial) const;
    // When that paint began; -1 before.
    qint64 firstPaintAbove(int serial) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    media::VideoRenderer* m_renderer;
    std::vector<Paint> m_paints;
};
