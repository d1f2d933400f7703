#pragma once

#include "media/VideoRenderer.h"

namespace media {

// Takes frames and shows nothing: for measurements of the pipeline itself.
// receivedCount() and currentFrame() tell what arrived.
class NullRenderer : public VideoRenderer
{
public:
    NullRenderer() = default;
    ~NullRenderer() override;

    VideoRendererId id() const override { return VideoRendererId_Null; }

protected:
    bool receiveFrame(const VideoFrame&) override { return true; }
};

} // namespace media
