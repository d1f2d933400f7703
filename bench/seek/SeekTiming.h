#pragma once

#include <QElapsedTimer>

#include <vector>

// The clock and the statistics that the seek figures share.
class SeekTiming
{
public:
    // Longest wait for a picture before a run counts as lost.
    static constexpr int kFrameWaitMs = 3000;

    // The one clock of every time stamp, started at its first use.
    static const QElapsedTimer& clock();
    static qint64 nowUs();
    // The value at p (0 to 1) of the sorted values; 0 for none.
    static double percentile(std::vector<double> values, double p);
};
