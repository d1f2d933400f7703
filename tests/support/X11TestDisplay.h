#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>

#include <memory>

// A private X server with a window manager, for tests that look at windows of
// other processes: minimise, restore, activate and close them.
class X11TestDisplay
{
public:
    X11TestDisplay();
    ~X11TestDisplay();

    // Starts Xvfb on a free display and openbox on it; false when either is missing.
    bool start();
    QString display() const { return m_display; }
    // The environment for a program that should open its windows here.
    QProcessEnvironment environment(const QProcessEnvironment& base) const;

    // Stops or resumes the X server process, for a test of what a client's
    // requests do while the server does not read them.
    bool pauseServer(bool paused);
    // Asks the window manager to minimise the window (ICCCM WM_CHANGE_STATE).
    void minimize(quint64 window);
    // Whether the window manager has taken the window in and shows it: its
    // WM_STATE is NormalState and it offers to minimise it.
    bool isManagedAndNormal(quint64 window);
    // What the window manager and the window's properties say of it, for a
    // test that gives up on it: whether the window manager still runs, the
    // window's states, allowed actions, type, transient parent and frame.
    QString describe(quint64 window);
    // The window the window manager reports as active, 0 when none.
    quint64 activeWindow();
    // Whether the window manager draws a frame around the window (a titled box,
    // not a frameless dialog).
    bool isFramed(quint64 window);
    // What the screen shows in the area (32-bit RGB), null when it cannot be read.
    QImage screenArea(const QRect& area);
    // Where the window stands on the screen (xdotool on $DISPLAY); null when unknown.
    static QRect windowGeometry(quint64 window);
    // Runs xdotool on $DISPLAY with args; false (with a warning) when it fails.
    static bool xdotool(const QStringList& args);
    // Waits until the X server sends keys to the window or one inside it (the
    // window manager may give the focus after Qt already calls the window
    // active); false (with a warning) when it does not within timeoutMs.
    static bool waitForKeyboardFocus(quint64 window, int timeoutMs);

private:
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    QString m_display;
};
