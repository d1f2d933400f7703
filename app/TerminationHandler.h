#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C) into a close
// of the main window, so that the viewer leaves through its normal close
// handling instead of dying with unsaved settings. Install it first thing in
// main(); the window is closed once the event loop runs.
class TerminationHandler : public QObject
{
    Q_OBJECT

public:
    // Installs the signal handlers; call once, before the application object exists.
    static void installSignalHandlers();

    explicit TerminationHandler(QObject* parent = nullptr);

private:
    void onSignal();

    QSocketNotifier* m_notifier = nullptr;
};
