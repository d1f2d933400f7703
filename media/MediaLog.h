#pragma once

#include <QLoggingCategory>

// The media framework's failures ("kz.media", warnings shown by default) and what
// the sound libraries say while PortAudio probes the devices ("kz.media.audio",
// debug, off unless asked: ALSA and JACK report every device they do not find).
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
