/*
 * Keeps one encoded clip in memory for fixtures. encode stores the shape and the frames from
 * H264Frames. rotate, repeated and avi all work from that stored list, so encode must succeed
 * first. With an empty list rotate does nothing, repeated returns no frames, and avi returns
 * options without frames.
 */
#include "TinyH264.h"

#include <algorithm>

bool TinyH264::encode(const Shape& shape, QString* error)
{
    m_shape = shape;
    H264Frames::Options options;
    options.width = shape.width;
    options.height = shape.height;
    options.fps = shape.fps;
    options.count = shape.count;
    options.keyInterval = shape.keyInterval;
    QString why;
    m_frames = H264Frames::encode(options, &why);
    // The clip is kept only with exactly count frames and a key frame first.
    if (m_frames.size() == size_t(shape.count) && !m_frames.empty() && m_frames.front().key)
        return true;
    if (error) {
        *error = !why.isEmpty() ? why
                                : QStringLiteral("%1 of %2 frames encoded, or no key frame first")
                                      .arg(m_frames.size())
                                      .arg(shape.count);
    }
    // On failure the list is cleared, so a partial clip is never handed out by the other methods.
    m_frames.clear();
    return false;
}

void TinyH264::rotate(int by)
{
    if (m_frames.empty())
        return;
    // by % size keeps the split point inside the list: with 10 frames, rotate(13) moves the first
    // 3 frames to the end.
    std::rotate(m_frames.begin(), m_frames.begin() + by % int(m_frames.size()), m_frames.end());
}

std::vector<EncodedFrame> TinyH264::repeated(int frameCount) const
{
    std::vector<EncodedFrame> frames;
    if (m_frames.empty())
        return frames;
    frames.reserve(size_t(qMax(0, frameCount)));
    // Frames cycle through the clip: with 10 frames, repeated(25) gives frames 0 to 9, 0 to 9,
    // then 0 to 4.
    for (int i = 0; i < frameCount; ++i)
        frames.push_back(m_frames[size_t(i) % m_frames.size()]);
    return frames;
}

AviOptions TinyH264::avi(int frameCount) const
{
    AviOptions o;
    o.width = m_shape.width;
    o.height = m_shape.height;
    o.fps = m_shape.fps;
    o.keyInterval = m_shape.keyInterval;
    // A frameCount of 0 or less means the clip once.
    o.frameCount = frameCount > 0 ? frameCount : int(m_frames.size());
    o.frames = repeated(o.frameCount);
    return o;
}
