#pragma once

#include "media/StreamDecoder.h"
#include "media/WorkerThread.h"


#include <vector>

struct AVFrame;
struct SwrContext;

namespace media {

class PlaybackControl;

// Decodes the audio queue, converts to the output's float format and writes it
// to the player's AudioOutput, which paces the thread. In AudioClock mode it
// sets the master clock from what the device has played; otherwise it follows
// the clock, dropping late sound and waiting for early sound.
class AudioThread : public WorkerThread
{
public:
    explicit AudioThread(PlaybackControl* control);
    ~AudioThread() override;

protected:
    void run() override;

private:
    bool openDecoder();
    bool openResampler(const AVFrame* frame);
    void closeDecoder();
    // Converts and writes one frame; false when aborted.
    bool play(const AVFrame* frame, double startSeconds);

    PlaybackControl* m_control;
    // Audio thread only, from here on.
    StreamDecoder m_decoder;
    SwrContext* m_swr = nullptr;
    int m_swrFormat = -1;
    int m_swrRate = 0;
    int m_swrChannels = 0;
    double m_nextSeconds = 0; // time of the sample after the last frame
    std::vector<float> m_buffer;
};

} // namespace media
