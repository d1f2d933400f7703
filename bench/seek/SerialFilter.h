#pragma once

#include "media/VideoFilter.h"

#include <QMutex>

#include <map>

// The seek serials of the frames that were decoded (they pass the filters), and
// when the first frame of each came: the filters run on the video thread right
// before the frame goes to the renderer, so no polling delays the time.
class SerialFilter : public media::VideoFilter
{
public:
    ~SerialFilter() override;
    void process(media::VideoFrame* frame) override;
    // How many serials above serial had frames.
    int countAbove(int serial) const;
    // The highest serial that had a frame; 0 before any.
    int highest() const;
    // When the first frame of a serial above serial came; -1 when none did.
    qint64 firstAbove(int serial) const;

private:
    mutable QMutex m_mutex;
    std::map<int, qint64> m_firstUs; // guarded by m_mutex
};
