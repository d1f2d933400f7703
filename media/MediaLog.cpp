#include "media/MediaLog.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

Q_LOGGING_CATEGORY(lcMedia, "kz.media", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAudio, "kz.media.audio", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFFmpeg, "kz.media.ffmpeg", QtWarningMsg)

namespace {

void ffmpegMessage(void* context, int level, const char* format, va_list args)
{
    if (level > av_log_get_level() || !lcFFmpeg().isDebugEnabled())
        return;
    // FFmpeg may write a line in pieces; the prefix ("[avi @ 0x...]") only
    // starts one. Each thread writes its own lines.
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
    if (length > 0)
        qCDebug(lcFFmpeg, "%s", line);
}

} // namespace

namespace media {

void routeFFmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegMessage); });
}

} // namespace media
