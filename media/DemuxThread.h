#pragma once

#include "media/WorkerThread.h"

namespace media {

class PlaybackControl;

// Reads packets ahead into the bounded video and audio queues, and carries out
// the seek tasks when no video plays (the video thread does otherwise). At the
// end of the file it waits for a seek or the abort, so a seek after the end
// plays on. Reading waits while a key-frame seek holds it.
class DemuxThread : public WorkerThread
{
public:
    explicit DemuxThread(PlaybackControl* control);
    ~DemuxThread() override;

protected:
    void run() override;

private:
    bool queuesFull() const;

    PlaybackControl* m_control;
};

} // namespace media
