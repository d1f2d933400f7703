#pragma once

#include <QLoggingCategory>

// The main window's traces of a loading of the list ("kz.ui.loading", debug):
// off unless asked with QT_LOGGING_RULES="kz.ui.loading.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLoading)
