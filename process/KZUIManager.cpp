#include "process/KZUIManager.h"

#include "process/Application.h"

#include <QProcess>
#include <QThread>
#include <QtDebug>

namespace {
constexpr unsigned long kRestartDelayMs = 2000;  // lets the old process wind down first
}

void KZUIManager::restart()
{
    const QString program = QCoreApplication::arguments().value(0);
    qInfo() << program << "KZUIManager::restart";
    QCoreApplication::quit();
    QThread::msleep(kRestartDelayMs);
    // The new process must find the single-instance memory free, or it would
    // report "Already running" and leave no instance at all.
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance()))
        app->releaseInstance();
    QProcess::startDetached(program, QStringList());
}
