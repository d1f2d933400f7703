#pragma once

#include "media/WorkerThread.h"

namespace media {

class PlaybackControl;

// Reads packets ahead into the bounded video and audio queues, and carries out
// the seek tasks when no video plays (the video thread does otherwise). At the
// end of the file it waits for a seek or the abort, so a seek after the end
// plays on. Reading waits while a key-frame seek holds it. A seek that the video
// thread carries out without a hold wakes it at once: the flushed queues wait
// for it.
class DemuxThread : public WorkerThread
{
public:
    explicit DemuxThread(PlaybackControl* control);
    ~DemuxThread() override;

    // Test seams, for every demux thread of the process. The longest sleep
    // between two looks at the queues' room, the end and a hold (0: the
    // defaults); a long one leaves the thread to its wakes alone.
    static void setIdleWaitMs(int ms);
    // How many demux threads sleep now with nothing to read (queues full or
    // the end read) and no wake has reached since; a hold is not counted.
    static int idleCount();

protected:
    void run() override;

private:
    bool queuesFull() const;

    PlaybackControl* m_control;
};

} // namespace media
