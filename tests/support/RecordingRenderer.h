#pragma once

#include "media/VideoRenderer.h"

#include <QList>

#include <mutex>

// A renderer that remembers the time and seek serial of every frame it gets.
class RecordingRenderer : public media::VideoRenderer
{
public:
    struct Entry {
        qint64 ms;
        int serial;
        QSize size;
    };

    RecordingRenderer() = default;
    ~RecordingRenderer() override;

    media::VideoRendererId id() const override { return 1000; }

    QList<Entry> frames() const;
    int count() const;
    // Time of the last frame, -1 before the first.
    qint64 lastMs() const;
    void clear();

protected:
    bool receiveFrame(const media::VideoFrame& frame) override;

private:
    mutable std::mutex m_mutex;
    QList<Entry> m_frames; // guarded by m_mutex
};
