/*
 * Defines the loading log category, where messages below warning are off by default.
 */
#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(lcLoading, "kz.ui.loading", QtWarningMsg)
