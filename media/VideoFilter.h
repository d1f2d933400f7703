#pragma once

#include <QObject>

namespace media {

class AVPlayer;
class VideoFrame;

// A step of the video thread between decoding and presentation. Every decoded
// frame that passes the seek check runs through the installed filters in order,
// also frames that are then dropped for lateness. process() runs on the video
// thread; a filter guards its own settings.
class VideoFilter : public QObject
{
    Q_OBJECT
public:
    explicit VideoFilter(QObject* parent = nullptr);
    ~VideoFilter() override;

    // Appends the filter to the player's chain (GUI thread).
    bool installTo(AVPlayer* player);
    // Removes it from the player it was installed to (GUI thread).
    bool uninstall();
    AVPlayer* player() const { return m_player; }

    // Replaces *frame with the filtered picture; an invalid frame drops it.
    // Subclasses call uninstall() first in their destructor, so that the video
    // thread never reaches a half-destroyed filter.
    virtual void process(VideoFrame* frame) = 0;

private:
    friend class AVPlayer;
    AVPlayer* m_player = nullptr; // GUI thread only
};

} // namespace media
