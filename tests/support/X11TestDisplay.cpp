/*
 * Runs a private X server (Xvfb) with the openbox window manager for GUI tests, and inspects or
 * drives windows on it. start launches both and must succeed before the other calls are useful.
 * Each query opens its own short-lived xcb Connection to m_display, reads root or window
 * properties, and closes it, so no connection is shared between calls. windowGeometry and xdotool
 * run the xdotool program, and waitForKeyboardFocus connects itself, all through this process's
 * DISPLAY rather than m_display.
 */
#include "X11TestDisplay.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Bounds the server's start, the window manager's readiness and each xdotool run.
constexpr int kStartTimeoutMs = 10000;

// One xcb connection for one call; c is null when connecting failed, and the helpers below assume
// a non-null c.
struct Connection
{
    explicit Connection(const QString& display)
    {
        // xcb_connect returns a connection object even on failure, so the error check, and the
        // disconnect that frees it, are both needed.
        c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        // The first screen's root window, the one Xvfb is started with below.
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Connection()
    {
        if (!c)
            return;
        // A round trip first: the server drops requests it has not read yet
        // when it finds the connection closed.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
    xcb_atom_t atom(const char* name)
    {
        // Passing 0 for only_if_exists makes the server create an unknown name; XCB_ATOM_NONE
        // comes back only when there is no reply.
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    // value(0) gives 0 when the property is missing or empty.
    quint32 windowProperty(const char* name) { return values(root, name, XCB_ATOM_WINDOW).value(0); }
    QList<quint32> values(xcb_window_t window, const char* name, xcb_atom_t type)
    {
        // Asks for at most 16 four-byte units; a missing property, or one of another type, has an
        // empty value and gives an empty list.
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom(name), type, 0, 16), nullptr);
        QList<quint32> found;
        const int length = r ? xcb_get_property_value_length(r) : 0;
        // Only whole 4-byte values are taken; a trailing partial value is dropped.
        for (int i = 0; i + 4 <= length; i += 4) {
            quint32 value;
            std::memcpy(&value, static_cast<const char*>(xcb_get_property_value(r)) + i, 4);
            found << value;
        }
        std::free(r);
        return found;
    }
    QString atomName(xcb_atom_t a)
    {
        xcb_get_atom_name_reply_t* r =
            xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
        // An atom without a name falls back to its number, so describe still prints something.
        const QString name = r ? QString::fromLatin1(xcb_get_atom_name_name(r),
                                                     xcb_get_atom_name_name_length(r))
                               : QString::number(a);
        std::free(r);
        return name;
    }
    QStringList atomNames(xcb_window_t window, const char* name)
    {
        QStringList names;
        for (quint32 a : values(window, name, XCB_ATOM_ATOM))
            names << atomName(a);
        return names;
    }
    xcb_window_t parent(xcb_window_t window)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        // XCB_NONE when the tree query fails.
        const xcb_window_t p = tree ? tree->parent : xcb_window_t(XCB_NONE);
        std::free(tree);
        return p;
    }
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
};

// The ICCCM WM_STATE value for a normal (not iconic) window.
constexpr quint32 kNormalState = 1;

} // namespace

X11TestDisplay::X11TestDisplay() = default;

X11TestDisplay::~X11TestDisplay()
{
    // The window manager is stopped before the server it runs on; each gets SIGTERM, then a kill
    // after 3 seconds.
    for (QProcess* p : {m_windowManager.get(), m_server.get()}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
    }
}

bool X11TestDisplay::start()
{
    // Without either program nothing is started and the answer is false.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return false;
    // The server picks a display number nobody holds and tells it once it
    // listens: a number guessed from the lock files could be taken by another
    // test starting at the same moment, and this test would then drive (and
    // end) the other one's windows and server.
    m_server = std::make_unique<QProcess>();
    // Only standard error is forwarded, because -displayfd 1 writes the chosen display number to
    // standard output, which is read below.
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1280x1024x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QElapsedTimer timer;
    timer.start();
    // Waits up to 10 seconds for that one line, and stops early if Xvfb ends.
    while (!m_server->canReadLine() && m_server->state() != QProcess::NotRunning
           && timer.elapsed() < kStartTimeoutMs)
        m_server->waitForReadyRead(50);
    bool numbered = false;
    // With no line, readLine gives nothing, toInt fails and start returns false.
    const int number = m_server->readLine().trimmed().toInt(&numbered);
    if (!numbered)
        return false;
    m_display = QStringLiteral(":%1").arg(number);
    // The probe stays open for the wait below and is closed, after its round trip, when start
    // returns.
    std::unique_ptr<Connection> probe = std::make_unique<Connection>(m_display);
    if (!probe->c)
        return false;

    m_windowManager = std::make_unique<QProcess>();
    // openbox gets the same DISPLAY and Qt settings that environment() gives any client of this
    // display.
    m_windowManager->setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --sm-disable keeps openbox from connecting to a session manager.
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    timer.restart();
    while (timer.elapsed() < kStartTimeoutMs) {
        // openbox sets this root property once it manages the screen (EWMH), so a non-zero window
        // means it is ready.
        if (probe->windowProperty("_NET_SUPPORTING_WM_CHECK"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool X11TestDisplay::pauseServer(bool paused)
{
    // SIGSTOP freezes the server, so its clients' requests go unanswered until SIGCONT; this acts
    // only while the server is running.
    return m_server && m_server->state() == QProcess::Running
           && ::kill(pid_t(m_server->processId()), paused ? SIGSTOP : SIGCONT) == 0;
}

QProcessEnvironment X11TestDisplay::environment(const QProcessEnvironment& base) const
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Without WAYLAND_DISPLAY, Qt and other clients cannot pick a Wayland session the test runner
    // may have.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

void X11TestDisplay::minimize(quint64 window)
{
    Connection x(m_display);
    if (!x.c)
        return;
    xcb_client_message_event_t event;
    // An ICCCM iconify request: a WM_CHANGE_STATE client message sent to the root with the
    // substructure masks, so the window manager receives it.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = x.atom("WM_CHANGE_STATE");
    event.data.data32[0] = 3;  // IconicState
    xcb_send_event(x.c, 0, x.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // The flush sends the request, and the Connection's destructor then waits for a round trip so
    // the server has read it.
    xcb_flush(x.c);
}

bool X11TestDisplay::isManagedAndNormal(quint64 window)
{
    Connection x(m_display);
    if (!x.c)
        return false;
    const xcb_window_t w = xcb_window_t(window);
    // WM_STATE's property type is the WM_STATE atom itself. Both must hold: the window is in
    // normal state, and the manager offers minimizing, so minimize() has something to act on.
    return x.values(w, "WM_STATE", x.atom("WM_STATE")).value(0) == kNormalState
           && x.values(w, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM)
                  .contains(x.atom("_NET_WM_ACTION_MINIMIZE"));
}

QString X11TestDisplay::describe(quint64 window)
{
    QStringList lines;
    if (!m_windowManager || m_windowManager->state() == QProcess::NotRunning) {
        // The exit code is -1 when the window manager was never started.
        lines << QStringLiteral("window manager ended (exit %1)")
                     .arg(m_windowManager ? m_windowManager->exitCode() : -1);
    } else {
        lines << QStringLiteral("window manager running");
    }
    Connection x(m_display);
    if (!x.c)
        return lines.join(QStringLiteral("; ")) + QStringLiteral("; no connection");
    const xcb_window_t w = xcb_window_t(window);
    const auto numbers = [](const QList<quint32>& list) {
        QStringList out;
        for (quint32 v : list)
            out << QString::number(v);
        return out.join(QLatin1Char(','));
    };
    // Each property is printed as a bracketed list, which is empty when the property is missing.
    lines << QStringLiteral("WM_STATE [%1]").arg(numbers(x.values(w, "WM_STATE", x.atom("WM_STATE"))))
          << QStringLiteral("_NET_WM_STATE [%1]").arg(x.atomNames(w, "_NET_WM_STATE").join(','))
          << QStringLiteral("_NET_WM_ALLOWED_ACTIONS [%1]")
                 .arg(x.atomNames(w, "_NET_WM_ALLOWED_ACTIONS").join(','))
          << QStringLiteral("_NET_WM_WINDOW_TYPE [%1]").arg(x.atomNames(w, "_NET_WM_WINDOW_TYPE").join(','))
          << QStringLiteral("WM_TRANSIENT_FOR [%1]")
                 .arg(numbers(x.values(w, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW)))
          << QStringLiteral("parent %1 (root %2)").arg(x.parent(w)).arg(x.root)
          << QStringLiteral("clients [%1]")
                 .arg(numbers(x.values(x.root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)))
          << QStringLiteral("active %1").arg(x.windowProperty("_NET_ACTIVE_WINDOW"));
    return lines.join(QStringLiteral("; "));
}

quint64 X11TestDisplay::activeWindow()
{
    Connection x(m_display);
    // 0 when there is no connection or no active window.
    return x.c ? x.windowProperty("_NET_ACTIVE_WINDOW") : 0;
}

bool X11TestDisplay::isFramed(quint64 window)
{
    Connection x(m_display);
    if (!x.c)
        return false;
    // Left, right, top and bottom widths of the frame.
    for (quint32 width : x.values(xcb_window_t(window), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL)) {
        // Any non-zero side counts, so a missing property gives false.
        if (width > 0)
            return true;
    }
    return false;
}

QImage X11TestDisplay::screenArea(const QRect& area)
{
    Connection x(m_display);
    if (!x.c)
        return QImage();
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, qint16(area.x()), qint16(area.y()),
                           quint16(area.width()), quint16(area.height()), ~0u),
        nullptr);
    QImage image;
    // The test server's screen is 24 bits deep, 32 bits a pixel.
    if (r && r->depth == 24
        && xcb_get_image_data_length(r) == area.width() * area.height() * 4) {
        // copy() is needed because the QImage only wraps the reply's memory, which is freed below.
        image = QImage(xcb_get_image_data(r), area.width(), area.height(), area.width() * 4,
                       QImage::Format_RGB32)
                    .copy();
    }
    std::free(r);
    return image;
}

bool X11TestDisplay::xdotool(const QStringList& args)
{
    QProcess run;
    // xdotool inherits this process's environment, so it acts on DISPLAY, which need not be
    // m_display.
    run.start(QStringLiteral("xdotool"), args);
    if (!run.waitForFinished(kStartTimeoutMs) || run.exitCode() != 0) {
        qWarning() << "xdotool" << args << "failed" << run.readAllStandardError();
        return false;
    }
    return true;
}

bool X11TestDisplay::waitForKeyboardFocus(quint64 window, int timeoutMs)
{
    // Uses this process's DISPLAY, not m_display.
    Connection x(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    if (!x.c)
        return false;
    const auto focusedInside = [&] {
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
        xcb_window_t w = focus ? focus->focus : xcb_window_t(XCB_NONE);
        std::free(focus);
        // From the focus window up to the root: the window or one inside it.
        while (w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != x.root) {
            if (w == xcb_window_t(window))
                return true;
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(x.c, xcb_query_tree(x.c, w), nullptr);
            w = tree ? tree->parent : xcb_window_t(XCB_NONE);
            std::free(tree);
        }
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    // Polls every 10 ms; the timer is checked only after a failed poll, so even a timeoutMs of 0
    // makes one check.
    while (!focusedInside()) {
        if (timer.elapsed() > timeoutMs) {
            qWarning() << "window" << window << "did not get the keyboard focus";
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

QRect X11TestDisplay::windowGeometry(quint64 window)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                              QStringLiteral("--shell"), QString::number(window)});
    if (!xdotool.waitForFinished(kStartTimeoutMs) || xdotool.exitCode() != 0)
        return QRect();
    QMap<QString, int> v;
    // --shell prints KEY=value lines; a line without exactly one '=' is skipped.
    for (const QString& line : QString::fromLatin1(xdotool.readAllStandardOutput()).split('\n')) {
        const QStringList kv = line.split('=');
        if (kv.size() == 2)
            v[kv[0]] = kv[1].toInt();
    }
    // A key that is missing gives 0, so output without the X, Y, WIDTH and HEIGHT keys yields an
    // empty rect.
    return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
}
