#pragma once

#include "ui/DeferredClose.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C) into a close
// of the main window and the end of the event loop, so that the viewer leaves
// through its normal close handling instead of dying with unsaved settings. The
// handlers are installed first thing in main(); until the handler object exists
// (made once the main window is built) a signal ends the process as it would
// without them, so a second start waiting in its "Already running" box still
// obeys it; so does a viewer whose event loop is over but whose exit hangs.
// The same object closes the main window on a close request from outside (a
// second start with "uninstall") also while a modal dialog, such as the
// loading dialog, keeps the toolkit from passing the request on. Either close
// waits while a slot runs a nested event loop (DeferredClose).
class TerminationHandler : public QObject
{
    Q_OBJECT

public:
    // Installs the signal handlers, and ignores SIGXFSZ for good; call once,
    // before the application object exists.
    static void installSignalHandlers();

    // From now on the signals close the main window through the event loop.
    explicit TerminationHandler(QObject* parent = nullptr);
    // The signals end the process again, as they do once the event loop is over.
    ~TerminationHandler() override;

private:
    void onSignal();

    // Close requests for the main window that a modal dialog would swallow.
    class CloseRequests : public QAbstractNativeEventFilter
    {
    public:
        explicit CloseRequests(DeferredClose& close) : m_close(close) {}
        bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    private:
        DeferredClose& m_close;
    };

    QSocketNotifier* m_notifier = nullptr;
    DeferredClose m_close;
    CloseRequests m_closeRequests{m_close};
};
