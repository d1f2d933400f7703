#include "X11TestDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

constexpr int kStartTimeoutMs = 10000;

struct Connection
{
    explicit Connection(const QString& display)
    {
        c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    quint32 windowProperty(const char* name)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr);
        quint32 value = 0;
        if (r && xcb_get_property_value_length(r) >= 4)
            std::memcpy(&value, xcb_get_property_value(r), 4);
        std::free(r);
        return value;
    }
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
};

} // namespace

X11TestDisplay::X11TestDisplay() = default;

X11TestDisplay::~X11TestDisplay()
{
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
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return false;
    // A display number nobody holds: the X lock files tell which are taken.
    int number = 40 + int(QCoreApplication::applicationPid() % 200);
    while (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    m_display = QStringLiteral(":%1").arg(number);
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server->start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1280x1024x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<Connection> probe;
    while (timer.elapsed() < kStartTimeoutMs) {
        probe = std::make_unique<Connection>(m_display);
        if (probe->c)
            break;
        probe.reset();
        QThread::msleep(50);
    }
    if (!probe)
        return false;

    m_windowManager = std::make_unique<QProcess>();
    m_windowManager->setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    while (timer.elapsed() < kStartTimeoutMs) {
        if (probe->windowProperty("_NET_SUPPORTING_WM_CHECK"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

QProcessEnvironment X11TestDisplay::environment(const QProcessEnvironment& base) const
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

void X11TestDisplay::minimize(quint64 window)
{
    Connection x(m_display);
    if (!x.c)
        return;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = x.atom("WM_CHANGE_STATE");
    event.data.data32[0] = 3;  // IconicState
    xcb_send_event(x.c, 0, x.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(x.c);
}

quint64 X11TestDisplay::activeWindow()
{
    Connection x(m_display);
    return x.c ? x.windowProperty("_NET_ACTIVE_WINDOW") : 0;
}

QRect X11TestDisplay::windowGeometry(quint64 window)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                              QStringLiteral("--shell"), QString::number(window)});
    if (!xdotool.waitForFinished(kStartTimeoutMs) || xdotool.exitCode() != 0)
        return QRect();
    QMap<QString, int> v;
    for (const QString& line : QString::fromLatin1(xdotool.readAllStandardOutput()).split('\n')) {
        const QStringList kv = line.split('=');
        if (kv.size() == 2)
            v[kv[0]] = kv[1].toInt();
    }
    return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
}
