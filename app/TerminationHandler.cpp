#include "app/TerminationHandler.h"

#include "platform/WindowSystem.h"
#include "process/Application.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
// Set once a handler object (and with it the main window) exists; until then no
// event loop would ever read the pipe.
volatile sig_atomic_t loopTakesSignals = 0;

void handleSignal(int signal)
{
    if (!loopTakesSignals) {
        // As without a handler: the default action ends the process once this
        // handler returns (the signal is blocked until then).
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const char byte = 1;
    // Only async-signal-safe calls here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

void TerminationHandler::installSignalHandlers()
{
    // Past a file-size limit a write then fails (EFBIG) and its writer removes
    // what it began and says so, instead of the process ending with a cut-off
    // file (a capture, the settings) left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

TerminationHandler::TerminationHandler(QObject* parent) : QObject(parent)
{
    QCoreApplication::instance()->installNativeEventFilter(&m_closeRequests);
    if (signalPipe[1] < 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationHandler::onSignal);
    // Once the loop is over nobody reads the pipe: an exit that then hangs (a
    // worker the application waits for) must still obey the signals.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [] { loopTakesSignals = 0; });
    loopTakesSignals = 1;
}

TerminationHandler::~TerminationHandler()
{
    loopTakesSignals = 0;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(&m_closeRequests);
}

bool TerminationHandler::CloseRequests::nativeEventFilter(const QByteArray& eventType,
                                                          void* message, long*)
{
    // Without a modal dialog, a menu or a nested event loop the toolkit
    // delivers the request itself, and the close runs at once.
    if (!mainWindow)
        return false;
    if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()
        && Application::deliveriesUnderWay() == 0)
        return false;
    if (!WindowSystem::current().isCloseRequest(eventType, message, mainWindow->winId()))
        return false;
    // The close handling runs from the event loop, not inside the native
    // event's delivery, and not before a slot's nested loop has returned.
    m_close.request(mainWindow, false);
    return true;
}

void TerminationHandler::onSignal()
{
    char byte;
    [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
    // The close runs the window's own close handling (the settings, the cancel
    // of a loading); the loop then ends there whatever the close left behind,
    // as a loading whose start was still queued at the close.
    m_close.request(mainWindow, true);
}
