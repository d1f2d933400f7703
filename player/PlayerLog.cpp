/*
 * Defines the player's log category; only warnings and worse show by default.
 */
#include "player/PlayerLog.h"

Q_LOGGING_CATEGORY(lcPlayer, "kz.player", QtWarningMsg)
