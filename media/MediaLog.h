#pragma once

#include <QLoggingCategory>

// The media framework's failures ("kz.media", warnings shown by default); what
// the sound libraries say while PortAudio probes the devices ("kz.media.audio",
// debug: ALSA and JACK report every device they do not find); and FFmpeg's own
// log ("kz.media.ffmpeg", debug: it reports each stream it cannot decode, such
// as a camera's data stream). The debug ones are off unless asked.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
Q_DECLARE_LOGGING_CATEGORY(lcFFmpeg)

namespace media {

// Sends FFmpeg's log to lcFFmpeg instead of standard error, at FFmpeg's own
// level (av_log_set_level); the first call does it, later ones nothing.
void routeFFmpegLog();

} // namespace media
