#pragma once

#include <QByteArray>

class QMainWindow;

// The window geometry as the settings keep it: the toolkit's saveGeometry()
// layout of version 2 (magic, version, frame and normal geometry, screen
// number, maximized and full-screen flags, screen width), 50 bytes, always
// describing a normal window.
class WindowGeometry
{
public:
    static constexpr quint32 kMagic = 0x1D9D0CB;
    static constexpr int kStoredSize = 50;

    // The blob with the maximized and full-screen flags and the screen width
    // cleared, so that restoring it gives a normal window at its normal
    // geometry on any screen; empty for a blob that is too short, has another
    // magic or a major version above 2.
    static QByteArray normalizeGeometry(const QByteArray& blob);

    // Qt 5.12 and later write major version 3, which appends the widget's
    // geometry to the version 2 fields. The same blob as version 2: the major
    // version lowered and the appended field dropped; a restore then places the
    // window at its normal geometry. Other blobs are returned as they are.
    static QByteArray asVersion2(const QByteArray& blob);

    // Restores the window from the settings "geometry" and "windowState";
    // without them the window gets its default size.
    static void restoreWindowGeometry(QMainWindow* window);
    // Resizes the window to its default size (800 x 600, which its minimum size
    // bounds) and gives its saveGeometry().
    static QByteArray defaultGeometry(QMainWindow* window);
    // Stores the window's normal geometry and its state in the settings. A
    // window that is not normal (maximized or full screen) stores
    // normalGeometry, its saveGeometry() from before it left the normal state,
    // or its default geometry when that is missing.
    static void store(QMainWindow* window, bool normal, const QByteArray& normalGeometry);
};
