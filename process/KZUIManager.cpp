#include "process/KZUIManager.h"

#include "process/Application.h"

#include <QProcess>
#include <QtDebug>

void KZUIManager::restart(const QStringList& arguments)
{
    const QString program = QCoreApplication::arguments().value(0);
    qInfo() << program << "KZUIManager::restart";
    QCoreApplication::quit();
    // The new process must find the single-instance memory free, or it would
    // report "Already running" and leave no instance at all. Once it is free
    // the new process may start at once: nothing of this one stands in its way,
    // and the settings it reads are written already.
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance()))
        app->releaseInstance();
    QProcess::startDetached(program, arguments);
}
