#pragma once

#include "media/VideoFilter.h"

#include <QString>

#include <mutex>

struct AVFilterContext;
struct AVFilterGraph;

namespace media {

// Runs each frame through an FFmpeg filter graph given as text, e.g.
// "format=pix_fmts=rgb24,crop=960:540:480:270". An empty text passes frames on
// as they are. A text FFmpeg refuses, or a graph that fails on a frame, leaves
// the frames unfiltered and writes one warning per text and frame geometry.
class LibAVFilterVideo : public VideoFilter
{
    Q_OBJECT
public:
    explicit LibAVFilterVideo(QObject* parent = nullptr);
    ~LibAVFilterVideo() override;

    // Any thread; the video thread builds the new graph at its next frame.
    void setOptions(const QString& options);
    QString options() const;

    void process(VideoFrame* frame) override;

private:
    // The input a graph was built for; another input needs a new graph.
    struct Input {
        quint64 generation = 0;
        int width = 0;
        int height = 0;
        int format = -1;
        int sarNum = 0;
        int sarDen = 0;
        int serial = 0; // a seek starts the time line anew

        bool operator==(const Input& o) const
        {
            return generation == o.generation && width == o.width && height == o.height
                   && format == o.format && sarNum == o.sarNum && sarDen == o.sarDen
                   && serial == o.serial;
        }
    };

    bool buildGraph(const QString& options, const Input& input);
    void freeGraph();
    void reportFailure(const QString& options, const char* what, int error);

    mutable std::mutex m_mutex;
    QString m_options; // guarded by m_mutex
    quint64 m_generation = 1; // guarded by m_mutex; raised by every setOptions

    // Video thread only.
    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_source = nullptr;
    AVFilterContext* m_sink = nullptr;
    Input m_input; // what m_graph was built for (or failed on)
    bool m_failed = false; // frames of m_input pass unfiltered
};

} // namespace media
