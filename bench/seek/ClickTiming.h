#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class DirectSeek;
class KZSlider;
class PaintWatch;
class PlainSeekWindow;
class PressWatch;
class QRandomGenerator;
class ScreenWatch;
class SerialFilter;
class XTestPointer;

// Clicks through the X server, each timed from the click to the first look at
// the X server's pixels that shows the clicked picture: on the viewer's position
// bar and, at the same place, on each yardstick's plain bar.
class ClickTiming
{
public:
    static constexpr int kClicks = 50; // of each kind, paused and playing

    // One way from a click to a picture on the screen: the viewer's position
    // bar, or a yardstick's plain bar.
    struct Side
    {
        QString name;
        // Where to click for a target time (screen coordinates), and the time
        // that point gives.
        std::function<QPoint(int targetMs, qint64* clickedMs)> pointFor;
        QRect area; // the picture's area on the screen, its edges left out
        std::vector<double> shownMs; // click to the picture in the X server's pixels
        std::vector<double> distances; // of the matched looks
        std::vector<double> before; // of the last look before the click
        int lost = 0;
    };

    // The viewer's own times inside its process for its clicks.
    struct ViewerSplit
    {
        std::vector<double> toPress; // click to the bar's press event
        std::vector<double> toHandOver; // press event to the picture handed to the renderer
        std::vector<double> toPaint; // hand-over to the start of its paint
        std::vector<double> paintToFlush; // paint to the repaint flushed
        std::vector<double> flushToSeen; // flush to the picture seen in the X server's pixels
    };

    // What the clicks are made and timed with; the viewer's bar is slider,
    // the yardsticks' windows are plains; oracle decodes the expected pictures.
    struct Instruments
    {
        XTestPointer& pointer;
        ScreenWatch& screen;
        DirectSeek& oracle;
        SerialFilter& decoded;
        PaintWatch& painted;
        PressWatch& pressed;
        KZSlider* slider;
        std::vector<PlainSeekWindow*> plains;
        qint64 durationMs;
    };

    explicit ClickTiming(const Instruments& instruments) : m_with(instruments) {}

    // kClicks clicks at random places, on every side in turn (the order turning
    // with each click, so that none gets the warmer caches every time); the
    // viewer's side comes first in sides. Accurate (paused) clicks seek to a
    // place between two key frames (one a second) beside an accurate direct seek.
    void measure(const std::vector<Side*>& sides, ViewerSplit& split, QRandomGenerator& random,
                 bool accurate);
    // The figures and ratio lines of one kind of click.
    static void print(const char* renderer, const char* kind, const std::vector<Side*>& sides,
                      const ViewerSplit& split, const ScreenWatch& screen);

private:
    // The pictures a click at clickedMs may show first: the one at that time
    // (accurate), or the key frame at or before it and the few played on after it.
    std::vector<QImage> expectedPictures(qint64 clickedMs, bool accurate);

    Instruments m_with;
};
