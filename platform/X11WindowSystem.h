#pragma once

#include "platform/WindowSystem.h"

#include <QHash>

struct xcb_connection_t;

// The X server's top-level windows, through a connection of our own to
// $DISPLAY. Without an X server (offscreen, Wayland) there are no windows.
// A window manager, when one runs, is asked through the EWMH requests; without
// one the windows are mapped and restacked directly.
class X11WindowSystem : public WindowSystem
{
public:
    X11WindowSystem();
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    QList<WindowId> topLevelWindows() override;
    bool isVisible(WindowId window) override;
    QString title(WindowId window) override;
    qint64 processId(WindowId window) override;
    QString processImagePath(qint64 processId) override;
    bool isMinimized(WindowId window) override;
    void showNormal(WindowId window) override;
    void bringToFront(WindowId window) override;
    bool requestClose(WindowId window, int timeoutMs) override;
    bool isCloseRequest(const QByteArray& eventType, void* message, WindowId window) override;
    void setTopmost(WindowId window, bool on) override;
    bool isTopmost(WindowId window) override;

private:
    bool connect();
    quint32 atom(const char* name);
    QByteArray property(WindowId window, quint32 property, quint32 type, quint32* actualType = nullptr);
    QList<quint32> cardinals(WindowId window, const char* name, quint32 type);
    bool isMapped(WindowId window, bool* exists = nullptr);
    bool hasWindowManager();
    void sendToRoot(WindowId window, const char* message, quint32 d0, quint32 d1, quint32 d2);
    // Returns once the server has carried out every request sent so far.
    void deliver();

    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    bool m_tried = false;
    QHash<QByteArray, quint32> m_atoms;
};
