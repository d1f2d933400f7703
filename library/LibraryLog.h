#pragma once

#include <QLoggingCategory>

// The readers' traces: each model text a reader meets, at info level. Off unless
// asked, e.g. QT_LOGGING_RULES="kz.library.*=true"; a folder of recordings gives
// hundreds of them.
Q_DECLARE_LOGGING_CATEGORY(lcAviReader) // "kz.library.avi"
Q_DECLARE_LOGGING_CATEGORY(lcMp4Reader) // "kz.library.mp4"
// Why a repair left an interrupted recording as it was (locked, read-only, no
// space, ...), at info level; off unless asked ("kz.library.repair"). The probe
// tool gives the same reason in its output.
Q_DECLARE_LOGGING_CATEGORY(lcRepair) // "kz.library.repair"
