/*
 * Loads libavfilter at run time and binds the functions the filter graphs use. instance() opens
 * the library once, through open(), and keeps the result and the reason for any failure for every
 * later call. open() first checks that the library's major version matches the headers', then
 * binds each function by name. The handle is local to this library and is never closed.
 */
#include "media/LibAVFilterLibrary.h"

extern "C" {
#include <libavfilter/version.h>
#include <libavutil/macros.h>
}

#include <dlfcn.h>

namespace media {

namespace {

// For headers of major version N this is "libavfilter.so.N", so only a library of that major
// version is ever opened.
constexpr const char* kSoname = "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);

template <typename Function>
bool resolve(void* handle, const char* name, Function* function, QString* error)
{
    *function = reinterpret_cast<Function>(dlsym(handle, name));
    // The pointer is stored even when null; the error names the library and the first symbol it
    // lacks.
    if (!*function)
        *error = QStringLiteral("%1 has no %2").arg(QLatin1String(kSoname), QLatin1String(name));
    return *function != nullptr;
}

} // namespace

const LibAVFilterLibrary* LibAVFilterLibrary::instance(QString* error)
{
    // Written once, by the initialiser below, and handed to every later caller that asks for the
    // reason.
    static QString failure;
    // A function-local static is initialised once even when threads call at the same time, so the
    // library is opened at most once and a failure is never retried.
    static const LibAVFilterLibrary* const library = [] {
        auto* opened = new LibAVFilterLibrary;
        if (opened->open(&failure))
            return static_cast<const LibAVFilterLibrary*>(opened);
        // A half-filled object is dropped: callers get either every function or none.
        delete opened;
        return static_cast<const LibAVFilterLibrary*>(nullptr);
    }();
    // error may be null; callers that have just built a graph call without it.
    if (!library && error)
        *error = failure;
    return library;
}

bool LibAVFilterLibrary::open(QString* error)
{
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QString::fromLocal8Bit(dlerror());
        return false;
    }
    decltype(&avfilter_version) version = nullptr;
    if (!resolve(handle, "avfilter_version", &version, error))
        return false;
    // The packed version's major part must equal the headers', since the pointer types come from
    // those headers.
    if (AV_VERSION_MAJOR(version()) != LIBAVFILTER_VERSION_MAJOR) {
        *error = QStringLiteral("%1 is of version %2, not %3")
                     .arg(QLatin1String(kSoname))
                     .arg(AV_VERSION_MAJOR(version()))
                     .arg(LIBAVFILTER_VERSION_MAJOR);
        return false;
    }
    // && stops at the first missing symbol, so *error names that one and the functions after it
    // stay null.
    return resolve(handle, "avfilter_graph_alloc", &graphAlloc, error)
           && resolve(handle, "avfilter_graph_free", &graphFree, error)
           && resolve(handle, "avfilter_graph_create_filter", &graphCreateFilter, error)
           && resolve(handle, "avfilter_graph_parse_ptr", &graphParse, error)
           && resolve(handle, "avfilter_graph_config", &graphConfig, error)
           && resolve(handle, "avfilter_get_by_name", &getByName, error)
           && resolve(handle, "avfilter_inout_alloc", &inOutAlloc, error)
           && resolve(handle, "avfilter_inout_free", &inOutFree, error)
           && resolve(handle, "av_buffersrc_add_frame_flags", &sourceAddFrame, error)
           && resolve(handle, "av_buffersink_get_frame", &sinkGetFrame, error);
}

} // namespace media
