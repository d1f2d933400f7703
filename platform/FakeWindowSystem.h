/*
 * Implements the window-system interface over maps a test fills: windows by id and executable
 * paths by process id. Queries use value(), so an unknown id reads as a default Window, visible
 * with process 0. Each action appends a line to actions; showNormal and setTopmost also change the
 * stored window.
 */
#pragma once

#include "platform/WindowSystem.h"

#include <QMap>
#include <QStringList>

// A desktop described by a test: windows with titles, owners and states, and a
// log of what was done to them.
class FakeWindowSystem : public WindowSystem
{
public:
    struct Window
    {
        QString title;
        bool visible = true;
        bool minimized = false;
        qint64 processId = 0;
        bool topmost = false;
    };

    QList<WindowId> topLevelWindows() override { return windows.keys(); }
    bool isVisible(WindowId w) override { return windows.value(w).visible; }
    QString title(WindowId w) override { return windows.value(w).title; }
    qint64 processId(WindowId w) override { return windows.value(w).processId; }
    QString processImagePath(qint64 pid) override { return imagePaths.value(pid); }
    bool isMinimized(WindowId w) override { return windows.value(w).minimized; }
    // Writing through operator[] adds an unknown id to windows, so topLevelWindows then lists it.
    void showNormal(WindowId w) override
    {
        windows[w].minimized = false;
        actions << QStringLiteral("showNormal %1").arg(w);
    }
    void bringToFront(WindowId w) override { actions << QStringLiteral("bringToFront %1").arg(w); }
    // The window stays listed; the close is only logged and always reported as done.
    bool requestClose(WindowId w, int) override
    {
        actions << QStringLiteral("close %1").arg(w);
        return true;
    }
    void setTopmost(WindowId w, bool on) override
    {
        windows[w].topmost = on;
        actions << QStringLiteral("topmost %1 %2").arg(w).arg(on ? "on" : "off");
    }
    bool isTopmost(WindowId w) override { return windows.value(w).topmost; }

    QMap<WindowId, Window> windows;
    QMap<qint64, QString> imagePaths;
    QStringList actions;
};
