#pragma once

#include <QObject>

struct xcb_connection_t;

// With KZ_TRACE_FIRST_PAINT set, prints "first paint" on standard error once the
// watched window's first paint is on the screen: after the paint event, the
// flush of the window's backing store that follows it in the same repaint, and
// a round trip to the X server made after that flush. A start-up benchmark sees
// the line from outside. Nothing is watched otherwise.
class FirstPaintTrace : public QObject
{
public:
    // Watches window when the environment asks for it; the trace goes with it.
    static void watch(QWidget* window);
    ~FirstPaintTrace() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    // Runs from the event loop after the repaint that held the first paint event.
    void reportFlushed();

    // The trace's own connection to the display, for the round trip; null
    // without an X display (the line then comes after the flush alone).
    xcb_connection_t* connection = nullptr;
};
