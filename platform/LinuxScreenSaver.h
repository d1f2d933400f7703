#pragma once

#include "platform/ScreenSaver.h"

#include <QString>

class QDBusConnection;
class QDBusPendingCallWatcher;

// Holds the desktop's screen saver off through the freedesktop interface
// org.freedesktop.ScreenSaver (Inhibit and UnInhibit) on the session bus. The
// calls are asynchronous, so a slow or hung desktop never blocks the GUI; without
// a bus or without the service nothing happens. A process that exits with the
// inhibit held loses it with its bus connection.
class LinuxScreenSaver : public ScreenSaver
{
public:
    // connectionName: a connection made with QDBusConnection::connectToBus; empty
    // means the session bus.
    explicit LinuxScreenSaver(const QString& connectionName = QString());

    void setDisplayRequired(bool required) override;

    // True while the desktop has granted an inhibit that is not yet released.
    bool isInhibiting() const { return m_held; }

private:
    QDBusConnection bus() const;
    void sendInhibit();
    void sendUnInhibit();
    void onInhibitReply(QDBusPendingCallWatcher* watcher);

    // GUI thread only, all of them.
    QString m_connectionName;
    bool m_wanted = false; // the last setDisplayRequired
    bool m_pending = false; // an Inhibit call awaits its reply
    bool m_held = false; // m_cookie names an inhibit the desktop granted
    quint32 m_cookie = 0;
};
