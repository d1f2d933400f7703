#pragma once

#include "AviWriter.h"
#include "H264Frames.h"

#include <QString>

#include <vector>

// A tiny H.264 clip, encoded once by a test program, for the recordings whose
// pictures must decode but need not be looked at: every fixture of the clip
// takes its frames (repeated when it wants more) instead of encoding again.
class TinyH264
{
public:
    struct Shape
    {
        int width = 64;
        int height = 36;
        int fps = 10;
        int count = 10;
        // Frames from one key frame to the next.
        int keyInterval = 5;
    };

    // Encodes the clip; false, with the reason in *error, unless all count
    // frames came out and the first is a key frame.
    bool encode(const Shape& shape, QString* error);

    const Shape& shape() const { return m_shape; }
    const std::vector<EncodedFrame>& frames() const { return m_frames; }
    // Moves the clip's first `by` frames to its end: the same settings, other
    // pictures (a recording that differs from another in its data alone).
    void rotate(int by);

    // frameCount frames of the clip, from its first, repeated as often as needed.
    std::vector<EncodedFrame> repeated(int frameCount) const;
    // Writer options for a recording of the clip's size and rate holding
    // frameCount of its frames (the clip once when 0).
    AviOptions avi(int frameCount = 0) const;

private:
    Shape m_shape;
    std::vector<EncodedFrame> m_frames;
};
