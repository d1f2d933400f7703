/*
 * Runs each frame through a filter graph built from text, on the video thread. setOptions() may
 * run on any thread and raises a generation under the mutex. process() copies the text and
 * generation under that lock and adds the frame's size, format, aspect and serial. When any of
 * these differ from the input of the last graph, it rebuilds. It then pushes a reference to the
 * frame into the buffer source and keeps the newest frame from the sink. After a failure, frames
 * pass unfiltered until the text, size or format changes.
 */
#include "media/LibAVFilterVideo.h"

#include "media/LibAVFilterLibrary.h"
#include "media/MediaLog.h"
#include "media/VideoFrame.h"

#include <QtGlobal>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace media {

namespace {
QString errorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return QString::fromLocal8Bit(text);
}
} // namespace

LibAVFilterVideo::LibAVFilterVideo(QObject* parent) : VideoFilter(parent) {}

LibAVFilterVideo::~LibAVFilterVideo()
{
    uninstall();
    freeGraph();
}

void LibAVFilterVideo::setOptions(const QString& options)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unchanged text keeps its generation, so the graph is neither rebuilt nor retried.
    if (options == m_options)
        return;
    m_options = options;
    // The new generation makes the next frame's Input differ and bypasses the failed-text check,
    // so the new text is always tried.
    ++m_generation;
}

QString LibAVFilterVideo::options() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options;
}

void LibAVFilterVideo::freeGraph()
{
    // A graph was built with the library, so it is there.
    if (m_graph)
        LibAVFilterLibrary::instance()->graphFree(&m_graph);
    // The source and sink contexts belong to the graph and go with it; nulling them leaves no
    // dangling pointers.
    m_source = nullptr;
    m_sink = nullptr;
}

void LibAVFilterVideo::reportFailure(const QString& options, const char* what, int error)
{
    qCWarning(lcMedia, "LibAVFilterVideo: %s \"%s\" failed (%s); frames pass unfiltered", what,
              qPrintable(options), qPrintable(errorText(error)));
}

bool LibAVFilterVideo::buildGraph(const QString& options, const Input& input)
{
    // Any earlier graph goes first, so after every failure below m_graph is null.
    freeGraph();
    QString notLoaded;
    const LibAVFilterLibrary* av = LibAVFilterLibrary::instance(&notLoaded);
    if (!av) {
        qCWarning(lcMedia,
                  "LibAVFilterVideo: \"%s\" needs libavfilter, which cannot be loaded (%s); "
                  "frames pass unfiltered",
                  qPrintable(options), qPrintable(notLoaded));
        return false;
    }
    m_graph = av->graphAlloc();
    if (!m_graph) {
        reportFailure(options, "allocating the filter graph", AVERROR(ENOMEM));
        return false;
    }
    // The same scaling as the renderers', so a zoomed picture looks like the rest.
    m_graph->scale_sws_opts = av_strdup("flags=bilinear");

    // For a 1920x1080 frame of format 0 with aspect 0/0 this gives
    // "video_size=1920x1080:pix_fmt=0:time_base=1/1000:pixel_aspect=0/1". The denominator is
    // raised to 1 so it is never zero. The millisecond time base matches the pts that process()
    // sets.
    const QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/1000:"
                                           "pixel_aspect=%4/%5")
                                .arg(input.width)
                                .arg(input.height)
                                .arg(input.format)
                                .arg(input.sarNum)
                                .arg(qMax(1, input.sarDen))
                                .toLatin1();
    int ret = av->graphCreateFilter(&m_source, av->getByName("buffer"), "in", args.constData(),
                                    nullptr, m_graph);
    // The sink is made only if the source was, so ret holds the first error.
    if (ret >= 0)
        ret = av->graphCreateFilter(&m_sink, av->getByName("buffersink"), "out", nullptr, nullptr,
                                    m_graph);
    if (ret < 0) {
        reportFailure(options, "setting up the filter graph for", ret);
        freeGraph();
        return false;
    }

    // The text's unlabelled input is fed by "in", its output goes to "out".
    AVFilterInOut* outputs = av->inOutAlloc();
    AVFilterInOut* inputs = av->inOutAlloc();
    if (outputs && inputs) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_source;
        outputs->pad_idx = 0;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = m_sink;
        inputs->pad_idx = 0;
        const QByteArray text = options.toUtf8();
        // The parser may consume entries of both lists; what is left is freed below, whether
        // parsing succeeded or not.
        ret = av->graphParse(m_graph, text.constData(), &inputs, &outputs, nullptr);
        if (ret >= 0)
            ret = av->graphConfig(m_graph, nullptr);
    } else {
        ret = AVERROR(ENOMEM);
    }
    // Also reached when only one of the two allocations succeeded.
    av->inOutFree(&inputs);
    av->inOutFree(&outputs);
    if (ret < 0) {
        reportFailure(options, "the filter options", ret);
        freeGraph();
        return false;
    }
    return true;
}

void LibAVFilterVideo::process(VideoFrame* frame)
{
    if (!frame->isValid())
        return;
    QString options;
    Input input;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        options = m_options;
        input.generation = m_generation;
    }
    // An empty text drops the graph and forgets any failure; the frame passes as it is.
    if (options.isEmpty()) {
        freeGraph();
        m_failed = false;
        return;
    }
    const AVFrame* source = frame->avFrame();
    input.width = source->width;
    input.height = source->height;
    input.format = source->format;
    input.sarNum = source->sample_aspect_ratio.num;
    input.sarDen = source->sample_aspect_ratio.den;
    // A seek gives a new serial, so the graph, and its time line, are built anew.
    input.serial = frame->serial();
    if (!(input == m_input)) {
        const bool sameText = input.generation == m_input.generation;
        // A text that failed is not tried again for every seek.
        if (m_failed && sameText && input.width == m_input.width
            && input.height == m_input.height && input.format == m_input.format) {
            // Only the new serial or aspect is recorded; the failed text is not retried and warns
            // no more.
            m_input = input;
            return;
        }
        m_input = input;
        // m_input is updated before the build, so a failure is charged to this input.
        m_failed = !buildGraph(options, input);
    }
    if (m_failed)
        return;

    // A new reference to the same buffers; the original stays untouched and is what passes on if
    // filtering fails.
    AVFrame* in = av_frame_clone(source);
    if (!in)
        return;
    in->pts = frame->timestampMs();
    // The renderers read unmarked HD pictures as BT.709; so must the filters.
    if (in->colorspace == AVCOL_SPC_UNSPECIFIED && in->height > 576)
        in->colorspace = AVCOL_SPC_BT709;
    // The graph was built, so the library is there.
    const LibAVFilterLibrary* av = LibAVFilterLibrary::instance();
    // Without AV_BUFFERSRC_FLAG_KEEP_REF the source takes over the reference, and av_frame_free
    // then frees only the emptied shell.
    int ret = av->sourceAddFrame(m_source, in, 0);
    av_frame_free(&in);
    AVFrame* out = av_frame_alloc();
    if (ret >= 0 && out) {
        // One frame in, usually one out; of several the newest is shown.
        AVFrame* next = av_frame_alloc();
        // The sink is drained until it has nothing more. Each frame drops the one held before, so
        // if two come out, the second is shown.
        while (next && (ret = av->sinkGetFrame(m_sink, next)) >= 0) {
            av_frame_unref(out);
            av_frame_move_ref(out, next);
        }
        av_frame_free(&next);
        // EAGAIN (nothing more for now) and EOF end the draining normally and are not failures.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            ret = 0;
    }
    // A failing graph is freed and marked failed; this frame and the following ones of the same
    // input pass unfiltered.
    if (ret < 0 || !out) {
        reportFailure(options, "filtering with", out ? ret : AVERROR(ENOMEM));
        freeGraph();
        m_failed = true;
        av_frame_free(&out);
        return;
    }
    // No frame out: the graph holds or drops this one (e.g. a frame-rate filter).
    *frame = out->buf[0] ? VideoFrame(out, frame->timestamp(), frame->serial()) : VideoFrame();
    av_frame_free(&out);
}

} // namespace media
