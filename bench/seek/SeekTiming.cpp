/*
 * One process-wide elapsed timer, started on first use, gives every microsecond stamp; percentile
 * picks by nearest rank from a sorted copy.
 */
#include "SeekTiming.h"

#include <algorithm>

const QElapsedTimer& SeekTiming::clock()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started;
}

qint64 SeekTiming::nowUs()
{
    return clock().nsecsElapsed() / 1000;
}

double SeekTiming::percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Rounds to the nearest index: p 0.9 of 5 values gives 3.6 + 0.5, so index 4.
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}
