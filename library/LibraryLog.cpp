/*
 * Defines the library's logging categories; only warnings and above pass by default.
 */
#include "library/LibraryLog.h"

Q_LOGGING_CATEGORY(lcAviReader, "kz.library.avi", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMp4Reader, "kz.library.mp4", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRepair, "kz.library.repair", QtWarningMsg)
