#pragma once

#include <QLoggingCategory>

// The map panel's failures: a web view module that cannot be loaded, a page
// request refused. Warnings, shown by default.
Q_DECLARE_LOGGING_CATEGORY(lcMap) // "kz.map"
