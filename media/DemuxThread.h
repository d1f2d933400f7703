#pragma once

#include "media/WorkerThread.h"

namespace media {

class PlaybackControl;

// Reads packets into the bounded video and audio queues and carries out seek
// tasks. At the end of the file it marks the queues and waits for a seek or the
// abort, so a seek after the end plays on.
class DemuxThread : public WorkerThread
{
public:
    explicit DemuxThread(PlaybackControl* control);
    ~DemuxThread() override;

    // Seek to the start before reading (a replay of media read before).
    void setRewind(bool rewind) { m_rewind = rewind; }

protected:
    void run() override;

private:
    bool queuesFull() const;

    PlaybackControl* m_control;
    bool m_rewind = false; // set before start()
};

} // namespace media
