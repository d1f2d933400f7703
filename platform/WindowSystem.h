#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The top-level windows of the desktop and the processes that own them: what
// the second start needs to find the running instance's window, restore it and
// bring it to the front, or ask it to close.
class WindowSystem
{
public:
    using WindowId = quint64;

    virtual ~WindowSystem() = default;

    // Every top-level window, in stacking order (bottom first).
    virtual QList<WindowId> topLevelWindows() = 0;
    virtual bool isVisible(WindowId window) = 0;
    virtual QString title(WindowId window) = 0;
    // Id of the owning process; 0 when unknown.
    virtual qint64 processId(WindowId window) = 0;
    // Image path of a process; empty when it cannot be read.
    virtual QString processImagePath(qint64 processId) = 0;
    virtual bool isMinimized(WindowId window) = 0;
    virtual void showNormal(WindowId window) = 0;
    virtual void bringToFront(WindowId window) = 0;
    // Delivers a close request and waits, at most timeoutMs, until the window
    // has gone (the owner handled the request). True when it has gone.
    virtual bool requestClose(WindowId window, int timeoutMs) = 0;
    // Whether a native event this process received (as a native event filter
    // gets it) is the close request that requestClose delivers to the window.
    virtual bool isCloseRequest(const QByteArray& eventType, void* message, WindowId window);
    // Keeps the window above all others (on) or lets it back into the normal
    // stacking (off); the window manager's "above" state where one runs.
    virtual void setTopmost(WindowId window, bool on) = 0;
    virtual bool isTopmost(WindowId window) = 0;

    // The implementation in use: the system's, unless a test installed another.
    static WindowSystem& current();
    // Installs a replacement (not owned); nullptr restores the system's.
    static void setCurrent(WindowSystem* system);
};
