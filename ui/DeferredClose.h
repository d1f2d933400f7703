#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// A close of the main window from outside (a termination signal, another
// start's uninstall request) that waits while a slot runs a nested event loop
// (a box, a dialog, a menu's exec): that slot still holds recordings, groups or
// capture files, which the close frees, and goes on with them once its loop
// returns. So that the close still comes promptly (a logged-out user answers no
// box), it closes the open menus and rejects the innermost modal dialog, and
// looks again shortly, until the only event being delivered is its own; then
// it closes the window, and, when asked, ends the event loop. GUI thread only.
class DeferredClose : public QObject
{
public:
    explicit DeferredClose(QObject* parent = nullptr);

    // Closes window as soon as no nested event loop runs; with quit the event
    // loop then ends too. A second request while one waits joins it.
    void request(QWidget* window, bool quit);

private:
    void attempt();
    // Makes the innermost nested loop return: open menus close, the innermost
    // modal dialog is rejected (a box answers as to its Escape).
    static void dismissInnermost();

    QTimer m_retry;
    QPointer<QWidget> m_window;
    bool m_quit = false;
};
