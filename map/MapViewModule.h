#pragma once

#include <QString>
#include <QStringList>

class MapViewFactory;

// Finds and loads the web view module (kzmapview.so) that makes the map panel's
// views. It is looked for beside the program, then in the build folder the
// program came from, so that the viewer, the tests and the benchmarks run from
// the build folder as they are. Once loaded, the module stays until the end of
// the process. GUI thread only.
class MapViewModule
{
public:
    static constexpr const char* kFileName = "kzmapview.so";

    // The module's factory, loaded at the first call; null when the module cannot
    // be loaded, with the reason in *error.
    static MapViewFactory* factory(QString* error = nullptr);
    // The files looked at, in order.
    static QStringList candidates();
    // Looks at this file alone from now on (empty: the usual places again).
    static void setFileName(const QString& fileName);
};
