#include "app/FirstPaintTrace.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

void FirstPaintTrace::watch(QWidget* window)
{
    if (qEnvironmentVariableIsEmpty("KZ_TRACE_FIRST_PAINT"))
        return;
    auto* trace = new FirstPaintTrace(window);
    // Opened now, so that connecting is not counted in the time to the paint.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        trace->connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(trace->connection)) {
            xcb_disconnect(trace->connection);
            trace->connection = nullptr;
        }
    }
    window->installEventFilter(trace);
}

FirstPaintTrace::~FirstPaintTrace()
{
    if (connection)
        xcb_disconnect(connection);
}

bool FirstPaintTrace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // The repaint paints every widget of the window and then flushes the
        // backing store to the window before it returns to the event loop.
        QTimer::singleShot(0, this, &FirstPaintTrace::reportFlushed);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintTrace::reportFlushed()
{
    // Qt has written the flush's requests to the server before this request is
    // sent; the answer comes once the server has worked through them.
    if (connection)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::fprintf(stderr, "first paint\n");
    std::fflush(stderr);
    deleteLater();
}
