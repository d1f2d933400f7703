#include "process/Application.h"

#include <QSharedMemory>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv),
      instanceMemory(new QSharedMemory(QString::fromLatin1(kInstanceKey), this))
{
}

Application::~Application()
{
    releaseInstance();
}

bool Application::isFirstInstance()
{
    // A segment that is still there may be the leftover of an instance that was
    // killed: detaching removes it when no live process holds it any more, so
    // only a running instance makes the create below fail.
    if (instanceMemory->attach(QSharedMemory::ReadOnly))
        instanceMemory->detach();
    return instanceMemory->create(1, QSharedMemory::ReadWrite);
}

void Application::releaseInstance()
{
    if (instanceMemory->isAttached())
        instanceMemory->detach();
}
