/*
 * Times clicks made through the X server on several sides, each measured from the click to the
 * first screen look whose pixels match a picture the click may show. measure picks random targets,
 * uses the oracle's direct seek to decode the pictures each click may show, parks the pointer,
 * reads the area before the click, clicks, and waits for a matching look. For the viewer's side it
 * also splits that time into in-process stages, using the serial recorded before the click. print
 * turns the collected vectors into percentiles and viewer-to-yardstick ratios, so it runs after
 * measure has filled them.
 */
#include "ClickTiming.h"

#include "ui/KZSlider.h"

#include "DecodedSignature.h"
#include "DirectSeek.h"
#include "EventWait.h"
#include "MachineLoad.h"
#include "PaintWatch.h"
#include "PictureSignature.h"
#include "PlainSeekWindow.h"
#include "PressWatch.h"
#include "ScreenWatch.h"
#include "SeekTiming.h"
#include "SerialFilter.h"
#include "XTestPointer.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A picture counts as the clicked one on the screen once the X server's pixels
// of the picture area lie this close to its decoded picture (mean difference of
// the signatures' cells per channel, 0 to 255), and at most half as far as the
// picture before the click: scaling and colour conversion leave a few units.
constexpr double kMatchTolerance = 8;
// The clicked picture differs at least this much from the one clicked before
// (the recording's colour comes round every 51 frames, its bar every 216), so
// that the click's picture can be told from the last.
constexpr double kDistinctPictures = 25;
// After a key-frame seek while playing, the pictures that may be the first on
// the screen: the key frame and the next few, played on while the screen is read.
constexpr int kPlayedOnFrames = 5;

} // namespace

std::vector<QImage> ClickTiming::expectedPictures(qint64 clickedMs, bool accurate)
{
    // One signature object is reused: each seek overwrites it, and the copy pushed into the vector
    // keeps that seek's picture.
    DecodedSignature signature;
    std::vector<QImage> expected;
    m_with.oracle.seek(clickedMs, {&signature}, accurate);
    expected.push_back(signature.signature());
    if (accurate)
        return expected;
    // After a non-accurate seek this is the time of the picture the oracle landed on, the key
    // frame at or before the click.
    const qint64 keyMs = m_with.oracle.lastPictureMs();
    for (int k = 1; k <= kPlayedOnFrames; ++k) {
        // Each offset is whole milliseconds after the key frame (k=1 gives 3000/60 = 50 ms, k=5
        // gives 11000/60 = 183 ms by integer division), and an accurate seek there returns the
        // picture whose span holds it.
        m_with.oracle.seek(keyMs + (2 * k + 1) * 1000 / 60, {&signature}, true);
        expected.push_back(signature.signature());
    }
    return expected;
}

void ClickTiming::measure(const std::vector<Side*>& sides, ViewerSplit& split,
                          QRandomGenerator& random, bool accurate)
{
    // The plain windows are switched to this round's accurate flag before any click.
    for (PlainSeekWindow* plain : m_with.plains)
        plain->setAccurate(accurate);
    XTestPointer& pointer = m_with.pointer;
    ScreenWatch& screen = m_with.screen;
    KZSlider* slider = m_with.slider;
    const qint64 duration = m_with.durationMs;
    // The first target is also kept away from the picture already shown at the slider's current
    // value.
    int last = slider->value();
    std::vector<QImage> lastPictures = expectedPictures(last, accurate);
    // Least distance from a picture to any of a set; an empty set gives 255.
    const auto nearest = [](const std::vector<QImage>& some, const QImage& picture) {
        double least = 255;
        for (const QImage& one : some)
            least = std::min(least, PictureSignature::distance(one, picture));
        return least;
    };
    for (int i = 0; i < kClicks; ++i) {
        int target;
        std::vector<QImage> pictures;
        do {
            pictures.clear();
            // bounded gives 0 to duration-8001, so targets lie from 2000 up to duration-6001 ms. A
            // target is redrawn when it is within 4000 ms of the last one or within 100 ms of a
            // whole second: 12050 and 12950 are redrawn, 12500 is kept. continue skips to the loop
            // test, where the empty vector forces another draw.
            target = 2000 + int(random.bounded(quint32(duration - 8000)));
            if (qAbs(target - last) < 4000 || target % 1000 < 100 || target % 1000 > 900)
                continue;
            pictures = expectedPictures(target, accurate);
        } while (pictures.empty() || nearest(lastPictures, pictures.front()) < kDistinctPictures);
        last = target;
        lastPictures = pictures;
        for (size_t n = 0; n < sides.size(); ++n) {
            // The order turns with each click: with two sides, odd clicks start on sides[1].
            Side* side = sides[(n + size_t(i)) % sides.size()];
            // The viewer is always the first entry of sides, whatever order the clicks take.
            const bool viewer = side == sides.front();
            qint64 clickedMs = 0;
            // The point may land on a time other than the target, so the expected pictures come
            // from clickedMs.
            const QPoint at = side->pointFor(target, &clickedMs);
            const std::vector<QImage> expected = expectedPictures(clickedMs, accurate);
            pointer.moveTo(at);
            screen.setArea(side->area);
            EventWait::forMs(100); // the pointer's arrival repainted, a look of the area taken
            // Clearing and then waiting for a fresh look makes before the area as it stands just
            // before this click.
            screen.clear();
            EventWait::until([&] { return screen.latest().seenUs >= 0; },
                             SeekTiming::kFrameWaitMs);
            const double before = nearest(expected, screen.latest().signature);
            side->before.push_back(before);
            // A match must lie within 8 and within half the distance before the click: before 12
            // gives 6, before 30 gives 8.
            const double tolerance = std::min(kMatchTolerance, before / 2);
            // Serials above this one belong to this click, so the viewer's stage times below
            // ignore earlier seeks.
            const int serialBefore = m_with.decoded.highest();
            const qint64 startUs = SeekTiming::nowUs();
            pointer.click();
            ScreenWatch::Look look{};
            double distance = 0;
            const bool seen = EventWait::until(
                [&] { return screen.firstMatch(expected, startUs, tolerance, &look, &distance); },
                SeekTiming::kFrameWaitMs);
            // For the viewer, a match also counts as lost when the slider did not end on the
            // clicked time.
            if (!seen || (viewer && slider->value() != clickedMs)) {
                ++side->lost;
            } else {
                side->shownMs.push_back(double(look.seenUs - startUs) / 1000.0);
                side->distances.push_back(distance);
            }
            if (viewer && seen) {
                // Waits for the flush to be recorded so all four stage times can be read.
                EventWait::until(
                    [&] { return m_with.painted.firstShownAbove(serialBefore) >= 0; },
                    SeekTiming::kFrameWaitMs);
                const qint64 pressUs = m_with.pressed.firstPressAfter(startUs);
                const qint64 answerUs = m_with.decoded.firstAbove(serialBefore);
                const qint64 paintUs = m_with.painted.firstPaintAbove(serialBefore);
                const qint64 flushUs = m_with.painted.firstShownAbove(serialBefore);
                // Stages are stored only when all four times were found, so the split vectors stay
                // the same length, possibly shorter than shownMs.
                if (pressUs >= 0 && answerUs >= 0 && paintUs >= 0 && flushUs >= 0) {
                    split.toPress.push_back(double(pressUs - startUs) / 1000.0);
                    split.toHandOver.push_back(double(answerUs - pressUs) / 1000.0);
                    split.toPaint.push_back(double(paintUs - answerUs) / 1000.0);
                    split.paintToFlush.push_back(double(flushUs - paintUs) / 1000.0);
                    split.flushToSeen.push_back(double(look.seenUs - flushUs) / 1000.0);
                }
            }
            // A pause between clicks before the next side or target.
            EventWait::forMs(300);
        }
    }
    // An empty area ends the screen watch's reading of this round's area.
    screen.setArea(QRect());
}

void ClickTiming::print(const char* renderer, const char* kind, const std::vector<Side*>& sides,
                        const ViewerSplit& split, const ScreenWatch& screen)
{
    const auto at = [](const std::vector<double>& values, double p) {
        return SeekTiming::percentile(values, p);
    };
    const Side& viewer = *sides.front();
    // The viewer's median and worst are the numerators of every ratio below; for example, a median
    // of 60 ms against 50 ms gives 1.20.
    const double median = at(viewer.shownMs, 0.5);
    const double worst = at(viewer.shownMs, 1.0);
    for (const Side* side : sides) {
        std::printf("click %s, %s renderer: %s: click through the X server to the clicked "
                    "picture in its pixels: median %.1f ms, p90 %.1f ms, worst %.1f ms; %zu "
                    "clicks, %d lost or another picture; distance to the clicked picture: "
                    "matched median %.1f, worst %.1f (at most %.0f allowed), before the click "
                    "median %.1f, least %.1f\n",
                    kind, renderer, qPrintable(side->name), at(side->shownMs, 0.5),
                    at(side->shownMs, 0.9), at(side->shownMs, 1.0), side->shownMs.size(),
                    side->lost, at(side->distances, 0.5), at(side->distances, 1.0),
                    kMatchTolerance, at(side->before, 0.5), at(side->before, 0.0));
    }
    std::printf("click %s, %s renderer, the viewer inside its process: click to the bar's press "
                "event median %.1f ms; press to the picture handed to the renderer median %.1f "
                "ms, p90 %.1f ms; to the start of its paint median %.1f ms, p90 %.1f ms; paint "
                "to flush median %.1f ms, p90 %.1f ms; flush to the X server's pixels seen "
                "median %.1f ms (the screen looked at every %.1f ms)\n",
                kind, renderer, at(split.toPress, 0.5), at(split.toHandOver, 0.5),
                at(split.toHandOver, 0.9), at(split.toPaint, 0.5), at(split.toPaint, 0.9),
                at(split.paintToFlush, 0.5), at(split.paintToFlush, 0.9),
                at(split.flushToSeen, 0.5), screen.medianPeriodMs());
    // The note about sound is added only when kind is exactly "playing".
    const bool playing = std::strcmp(kind, "playing") == 0;
    for (size_t n = 1; n < sides.size(); ++n) {
        const double yardMedian = at(sides[n]->shownMs, 0.5);
        const double yardWorst = at(sides[n]->shownMs, 1.0);
        // A side without a positive median or worst, or a viewer without one, gets no ratio line,
        // which keeps the division away from zero.
        if (yardMedian <= 0 || yardWorst <= 0 || median <= 0)
            continue;
        std::printf("ratio: click through the X server to the picture in its pixels %s, main "
                    "window on the %s renderer/%s median %.2f, worst %.2f (target median <= "
                    "1.10, worst <= 1.50; %sload average %s)\n",
                    kind, renderer, qPrintable(sides[n]->name), median / yardMedian,
                    worst / yardWorst,
                    playing ? "the yardstick does not play before or after its click, the "
                              "viewer plays on with sound; "
                            : "",
                    MachineLoad::describe().constData());
    }
    std::fflush(stdout);
}

