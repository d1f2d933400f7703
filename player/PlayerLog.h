#pragma once

#include <QLoggingCategory>

// The playback controller's traces ("kz.player", debug): each recording it
// starts. Off unless asked with QT_LOGGING_RULES="kz.player.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)
