#pragma once

#include "media/VideoRenderer.h"

#include <QList>
#include <QTimer>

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

    // Whether and how the renderer tells the player that a picture is on the
    // screen, as a widget renderer does after its paint.
    enum class Shown {
        NotReported, // the player does not wait for it
        FromGui, // from the GUI thread's event loop, the newest frame
        Never, // the player waits for a report that does not come
    };

    explicit RecordingRenderer(Shown shown = Shown::NotReported);
    ~RecordingRenderer() override;

    media::VideoRendererId id() const override { return 1000; }
    bool reportsShown() const override { return m_shown != Shown::NotReported; }

    QList<Entry> frames() const;
    int count() const;
    // Time of the last frame, -1 before the first.
    qint64 lastMs() const;
    void clear();

protected:
    bool receiveFrame(const media::VideoFrame& frame) override;

private:
    const Shown m_shown;
    // Reports the newest frame on the GUI thread while it turns its event loop.
    QTimer m_reporter;
    quint64 m_reportedId = 0; // GUI thread only
    mutable std::mutex m_mutex;
    quint64 m_lastId = 0; // guarded by m_mutex
    QList<Entry> m_frames; // guarded by m_mutex
};
