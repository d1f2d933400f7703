#pragma once

#include <QPoint>

struct xcb_connection_t;

// The user's pointer as the X server sees it: moves and left clicks made by the
// XTest extension, so that they reach the window through the server's own input
// path, as a mouse's do.
class XTestPointer
{
public:
    // Connects to $DISPLAY; isValid() is false without a server or the extension.
    XTestPointer();
    ~XTestPointer();
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    bool isValid() const { return m_valid; }
    // Moves the pointer to a point of the screen; returns once the server has it.
    void moveTo(const QPoint& global);
    // Presses and releases the left button where the pointer stands; returns once
    // the requests are written to the server.
    void click();

private:
    xcb_connection_t* m_connection = nullptr;
    unsigned m_root = 0;
    bool m_valid = false;
};
