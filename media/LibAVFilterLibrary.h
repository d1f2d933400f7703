#pragma once

#include <cstdint> // UINT64_C, which the FFmpeg headers need

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <QString>

namespace media {

// libavfilter, opened when the first filter graph is built rather than with the
// program: it brings some thirty libraries of its own (speech synthesis, linear
// algebra, shaders), which would all be loaded and bound before the viewer's
// window could paint. Opened in a scope of its own, so that its libraries do
// not take part in the symbol look-ups of the rest of the process. The
// functions have the types of the headers this is built against, and the
// library must be of their major version.
class LibAVFilterLibrary
{
public:
    // The library's functions; null when it cannot be opened, with the reason in
    // *error. Opened once, at the first call, from any thread; never closed.
    static const LibAVFilterLibrary* instance(QString* error = nullptr);

    decltype(&avfilter_graph_alloc) graphAlloc = nullptr;
    decltype(&avfilter_graph_free) graphFree = nullptr;
    decltype(&avfilter_graph_create_filter) graphCreateFilter = nullptr;
    decltype(&avfilter_graph_parse_ptr) graphParse = nullptr;
    decltype(&avfilter_graph_config) graphConfig = nullptr;
    decltype(&avfilter_get_by_name) getByName = nullptr;
    decltype(&avfilter_inout_alloc) inOutAlloc = nullptr;
    decltype(&avfilter_inout_free) inOutFree = nullptr;
    decltype(&av_buffersrc_add_frame_flags) sourceAddFrame = nullptr;
    decltype(&av_buffersink_get_frame) sinkGetFrame = nullptr;

private:
    LibAVFilterLibrary() = default;
    // Opens the library and fills in the functions; false with *error set.
    bool open(QString* error);
};

} // namespace media
