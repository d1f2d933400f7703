#include "process/Application.h"

#include <QSharedMemory>

#include <cstring>

namespace {

// What the running instance writes into its memory: the name of the key file
// that leads to it, which differs between users and between temporary folders.
QByteArray ownerMark(const QSharedMemory& memory)
{
    return QByteArrayLiteral("kzviewer instance ") + memory.nativeKey().toUtf8();
}

// The events each thread is delivering, one inside another.
thread_local int deliveryDepth = 0;

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv),
      instanceMemory(new QSharedMemory(QString::fromLatin1(kInstanceKey), this))
{
}

int Application::deliveriesUnderWay()
{
    return deliveryDepth;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    struct Depth
    {
        Depth() { ++deliveryDepth; }
        ~Depth() { --deliveryDepth; }
    } depth;
    return QApplication::notify(receiver, event);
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
    const QByteArray mark = ownerMark(*instanceMemory);
    if (instanceMemory->create(mark.size(), QSharedMemory::ReadWrite)) {
        instanceMemory->lock();
        std::memcpy(instanceMemory->data(), mark.constData(), size_t(mark.size()));
        instanceMemory->unlock();
        return true;
    }
    if (instanceMemory->error() != QSharedMemory::AlreadyExists)
        return false;
    return !isHeldByAnotherInstance(mark);
}

// The system finds the memory by a number made from the key file's place on the
// disk, and a key file elsewhere (another program's, or a viewer's under another
// temporary folder) can give the same number. A segment that holds another mark
// is not a running viewer: this one runs without the memory then, rather than
// refusing to start for as long as the other program runs. A segment of the
// mark's size that holds only zeros is a viewer that is still writing its mark.
bool Application::isHeldByAnotherInstance(const QByteArray& mark)
{
    if (!instanceMemory->attach(QSharedMemory::ReadOnly))
        return true;
    bool ours = false;
    if (instanceMemory->size() >= mark.size()) {
        instanceMemory->lock();
        const QByteArray held(static_cast<const char*>(instanceMemory->constData()), mark.size());
        instanceMemory->unlock();
        ours = held == mark || held.count('\0') == held.size();
    }
    instanceMemory->detach();
    return ours;
}

void Application::releaseInstance()
{
    if (instanceMemory->isAttached())
        instanceMemory->detach();
}
