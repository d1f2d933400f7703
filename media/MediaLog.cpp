#include "media/MediaLog.h"

Q_LOGGING_CATEGORY(lcMedia, "kz.media", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAudio, "kz.media.audio", QtWarningMsg)
