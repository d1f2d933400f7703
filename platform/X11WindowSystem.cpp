/*
 * Implements the window queries and actions over one XCB connection, opened on first use and kept
 * until destruction. Each public method first calls connect(), and the private helpers assume it
 * succeeded. Atom names are interned once and cached. Reads go through property, which cardinals
 * splits into 32-bit values. Actions either send EWMH client messages to the root for the window
 * manager or, with none running, act on the window directly. Each action ends with a round trip so
 * the server has carried it out.
 */
#include "platform/X11WindowSystem.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

constexpr quint32 kIconicState = 3;        // ICCCM WM_STATE
constexpr quint32 kNetWmStateRemove = 0;   // EWMH _NET_WM_STATE action
constexpr quint32 kNetWmStateAdd = 1;
constexpr quint32 kSourcePager = 2;        // EWMH source indication
constexpr int kClosePollMs = 20;           // how often a close request is checked

// Frees an XCB reply when the scope ends; XCB allocates replies with malloc, and a failed request
// leaves a null reply, which free accepts.
template <typename Reply>
struct Freed
{
    Reply* reply;
    ~Freed() { std::free(reply); }
};

} // namespace

X11WindowSystem::X11WindowSystem() = default;

X11WindowSystem::~X11WindowSystem()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11WindowSystem::connect()
{
    // Only the first call tries to connect; a failure is remembered, so later calls return false
    // at once without retrying.
    if (m_tried)
        return m_connection != nullptr;
    m_tried = true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // screenNumber comes from the display string, e.g. ":0.1" gives 1, so the iterator advances
    // one screen; a number past the last screen leaves it.rem at 0.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return false;
    }
    m_connection = connection;
    m_root = it.data->root;
    return true;
}

quint32 X11WindowSystem::atom(const char* name)
{
    const QByteArray key(name);
    auto found = m_atoms.constFind(key);
    if (found != m_atoms.constEnd())
        return *found;
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr)};
    // A failed lookup caches XCB_ATOM_NONE too, so that name is never asked for again on this
    // connection.
    const quint32 value = reply.reply ? reply.reply->atom : quint32(XCB_ATOM_NONE);
    m_atoms.insert(key, value);
    return value;
}

QByteArray X11WindowSystem::property(WindowId window, quint32 prop, quint32 type,
                                     quint32* actualType)
{
    // Reads at most 4096 32-bit units (16 KiB) from offset 0; longer values come back cut short.
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, xcb_window_t(window), prop, type, 0, 4096),
        nullptr)};
    // A missing property replies with type NONE; that and a failed request both give an empty
    // array and leave *actualType untouched.
    if (!reply.reply || reply.reply->type == XCB_ATOM_NONE)
        return QByteArray();
    if (actualType)
        *actualType = reply.reply->type;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.reply)),
                      xcb_get_property_value_length(reply.reply));
}

QList<quint32> X11WindowSystem::cardinals(WindowId window, const char* name, quint32 type)
{
    const QByteArray data = property(window, atom(name), type);
    QList<quint32> values;
    // Values keep the client's byte order; a trailing partial group is dropped, e.g. 10 bytes give
    // two values.
    for (int i = 0; i + 4 <= data.size(); i += 4) {
        quint32 v;
        std::memcpy(&v, data.constData() + i, 4);
        values << v;
    }
    return values;
}

bool X11WindowSystem::isMapped(WindowId window, bool* exists)
{
    Freed<xcb_get_window_attributes_reply_t> reply{xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, xcb_window_t(window)), nullptr)};
    // A missing reply means the request failed, which is taken as the window no longer existing.
    if (exists)
        *exists = reply.reply != nullptr;
    // VIEWABLE requires the window and all its ancestors to be mapped.
    return reply.reply && reply.reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool X11WindowSystem::hasWindowManager()
{
    // The root carries this property only while an EWMH window manager runs.
    return !cardinals(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).isEmpty();
}

QList<WindowSystem::WindowId> X11WindowSystem::topLevelWindows()
{
    QList<WindowId> windows;
    if (!connect())
        return windows;
    // A window manager lists its clients; without one the root's children are
    // the top-level windows.
    const QList<quint32> clients = cardinals(m_root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    if (!clients.isEmpty()) {
        for (quint32 w : clients)
            windows << w;
        return windows;
    }
    Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(
        m_connection, xcb_query_tree(m_connection, m_root), nullptr)};
    if (!tree.reply)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
    for (int i = 0; i < xcb_query_tree_children_length(tree.reply); ++i)
        windows << children[i];
    return windows;
}

bool X11WindowSystem::isVisible(WindowId window)
{
    // A minimised window still counts as visible, as on Windows.
    return connect() && (isMapped(window) || isMinimized(window));
}

QString X11WindowSystem::title(WindowId window)
{
    if (!connect())
        return QString();
    const QByteArray utf8 = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    // An empty UTF-8 name falls back to the legacy WM_NAME, decoded as Latin-1.
    if (!utf8.isEmpty())
        return QString::fromUtf8(utf8);
    return QString::fromLatin1(property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
}

qint64 X11WindowSystem::processId(WindowId window)
{
    if (!connect())
        return 0;
    const QList<quint32> pid = cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    // The first value is the pid; 0 when the client did not set _NET_WM_PID.
    return pid.isEmpty() ? 0 : pid.first();
}

QString X11WindowSystem::processImagePath(qint64 processId)
{
    if (processId <= 0)
        return QString();
    // The target of the process's /proc exe link; empty when the link cannot be read.
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(processId)).symLinkTarget();
}

bool X11WindowSystem::isMinimized(WindowId window)
{
    if (!connect())
        return false;
    const QList<quint32> wmState = cardinals(window, "WM_STATE", atom("WM_STATE"));
    // The first WM_STATE value is the ICCCM state; when it is absent or not iconic, the EWMH
    // hidden flag decides.
    if (!wmState.isEmpty() && wmState.first() == kIconicState)
        return true;
    return cardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM).contains(atom("_NET_WM_STATE_HIDDEN"));
}

void X11WindowSystem::sendToRoot(WindowId window, const char* message, quint32 d0, quint32 d1,
                                 quint32 d2)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom(message);
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    // EWMH requests reach the window manager as messages to the root with the substructure masks;
    // event.window names the client they concern.
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Written requests are not yet carried out: a server that finds the connection
// closed before it has read them (the process that asked ends right after)
// drops them. A round trip makes sure they are done; it costs well under a
// millisecond, and these requests are rare.
void X11WindowSystem::deliver()
{
    // A reply to any request implies all earlier requests were processed; it is freed at once.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void X11WindowSystem::showNormal(WindowId window)
{
    if (!connect())
        return;
    // Mapping an iconic window is the ICCCM way back to the normal state; the
    // window manager also drops its hidden state.
    xcb_map_window(m_connection, xcb_window_t(window));
    sendToRoot(window, "_NET_WM_STATE", kNetWmStateRemove, atom("_NET_WM_STATE_HIDDEN"), 0);
    deliver();
}

void X11WindowSystem::bringToFront(WindowId window)
{
    if (!connect())
        return;
    if (hasWindowManager()) {
        // Source 2 marks the request as a direct user action, so the window manager need not treat
        // it as an application asking for focus.
        sendToRoot(window, "_NET_ACTIVE_WINDOW", kSourcePager, XCB_CURRENT_TIME, 0);
    } else {
        // Without a window manager the window is raised and focused directly; focus reverts to the
        // pointer root if the window goes away.
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE,
                             &above);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(window),
                            XCB_CURRENT_TIME);
    }
    deliver();
}

bool X11WindowSystem::isCloseRequest(const QByteArray& eventType, void* message,
                                     WindowId window)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent with SendEvent, as requestClose's are, so it is masked off
    // before the type is compared.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    // Only a 32-bit client message addressed to this window qualifies; connect is needed just to
    // look up the atoms.
    if (client->window != xcb_window_t(window) || client->format != 32 || !connect())
        return false;
    // Atoms are the server's: the same on our connection as on the toolkit's.
    return client->type == atom("WM_PROTOCOLS")
           && client->data.data32[0] == atom("WM_DELETE_WINDOW");
}

void X11WindowSystem::setTopmost(WindowId window, bool on)
{
    if (!connect())
        return;
    if (hasWindowManager()) {
        sendToRoot(window, "_NET_WM_STATE", on ? kNetWmStateAdd : kNetWmStateRemove,
                   atom("_NET_WM_STATE_ABOVE"), 0);
    } else if (on) {
        // Without a window manager there is no lasting above state: on raises the window once, and
        // off leaves the stacking as it is.
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE,
                             &above);
    }
    deliver();
}

bool X11WindowSystem::isTopmost(WindowId window)
{
    if (!connect())
        return false;
    // Reports only what _NET_WM_STATE records, not a raise made without a window manager.
    return cardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM).contains(atom("_NET_WM_STATE_ABOVE"));
}

bool X11WindowSystem::requestClose(WindowId window, int timeoutMs)
{
    if (!connect())
        return false;
    const quint32 deleteWindow = atom("WM_DELETE_WINDOW");
    if (!cardinals(window, "WM_PROTOCOLS", XCB_ATOM_ATOM).contains(deleteWindow))
        return false;  // the window takes no polite close request
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask sends the message to the client that created the window, which is how
    // ICCCM close requests are delivered.
    xcb_send_event(m_connection, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    deliver();

    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool exists = false;
        const bool mapped = isMapped(window, &exists);
        // Gone means destroyed, or unmapped without being minimised, since an iconic window is
        // unmapped yet still open.
        if (!exists || (!mapped && !isMinimized(window)))
            return true;
        // Checked after the first look, so a timeout of 0 still checks once; 100 ms allows about
        // six checks 20 ms apart.
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(kClosePollMs);
    }
}
