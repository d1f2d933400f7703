/*
 * Injects pointer moves and left clicks into the X server through XTest. The constructor stores
 * the first screen's root window and marks the object usable only if the server answers an XTest
 * version query. Without that, moveTo and click return at once. moveTo waits for the server's
 * reply to a later request; click only flushes.
 */
#include "XTestPointer.h"

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

XTestPointer::XTestPointer()
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    xcb_test_get_version_reply_t* version = xcb_test_get_version_reply(
        m_connection, xcb_test_get_version(m_connection, 2, 2), nullptr);
    m_valid = version != nullptr;
    std::free(version);
}

XTestPointer::~XTestPointer()
{
    xcb_disconnect(m_connection);
}

void XTestPointer::moveTo(const QPoint& global)
{
    if (!m_valid)
        return;
    // Detail 0 with the root window places the pointer at root coordinates, narrowed to 16 bits.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                        qint16(global.x()), qint16(global.y()), 0);
    // A round trip: the move is done when the server answers.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                        nullptr));
}

void XTestPointer::click()
{
    if (!m_valid)
        return;
    // Button 1 is the left button; no window or position is given, so the press lands where the
    // pointer stands.
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(m_connection);
}
