#include "platform/LinuxScreenSaver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const char kService[] = "org.freedesktop.ScreenSaver";
const char kPath[] = "/org/freedesktop/ScreenSaver";
const char kInterface[] = "org.freedesktop.ScreenSaver";
} // namespace

LinuxScreenSaver::LinuxScreenSaver(const QString& connectionName)
    : m_connectionName(connectionName)
{
}

QDBusConnection LinuxScreenSaver::bus() const
{
    // Looked up at each use: the session bus must not be touched before the
    // application object exists, and this object may be created earlier.
    if (m_connectionName.isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection(m_connectionName);
}

void LinuxScreenSaver::setDisplayRequired(bool required)
{
    m_wanted = required;
    if (m_pending)
        return; // the reply handler settles the difference
    if (required && !m_held)
        sendInhibit();
    else if (!required && m_held)
        sendUnInhibit();
}

void LinuxScreenSaver::sendInhibit()
{
    const QDBusConnection connection = bus();
    if (!connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService),
                                                       QLatin1String(kPath),
                                                       QLatin1String(kInterface),
                                                       QStringLiteral("Inhibit"));
    QString application = QCoreApplication::applicationName();
    if (application.isEmpty())
        application = QStringLiteral("kzviewer");
    call << application << QStringLiteral("Playing a recording");
    m_pending = true;
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [this](QDBusPendingCallWatcher* w) { onInhibitReply(w); });
}

void LinuxScreenSaver::sendUnInhibit()
{
    m_held = false;
    const QDBusConnection connection = bus();
    if (!connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService),
                                                       QLatin1String(kPath),
                                                       QLatin1String(kInterface),
                                                       QStringLiteral("UnInhibit"));
    call << m_cookie;
    // The reply carries nothing; a lost service has released the inhibit anyway.
    call.setAutoStartService(false);
    connection.send(call);
}

void LinuxScreenSaver::onInhibitReply(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    m_pending = false;
    const QDBusPendingReply<quint32> reply = *watcher;
    if (reply.isValid()) {
        m_cookie = reply.value();
        m_held = true;
    }
    // A failed inhibit is not retried here (a missing service would loop); the
    // next request for the display tries again.
    if (!m_wanted && m_held)
        sendUnInhibit();
}
