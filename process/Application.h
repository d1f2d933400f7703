#pragma once

#include <QApplication>

class QSharedMemory;

// The application object; it owns the memory segment that marks the running
// instance of the viewer.
class Application : public QApplication
{
    Q_OBJECT

public:
    static constexpr const char* kInstanceKey = "tarvelune20";

    Application(int& argc, char** argv);
    ~Application() override;

    // True when this process now holds the single-instance memory.
    bool isFirstInstance();
    // Lets go of the single-instance memory, so that a new process can take it.
    void releaseInstance();

    // How many events the calling thread is delivering right now, one inside
    // another: 1 while the event loop hands one event to its receiver, more
    // while a receiver runs a nested event loop (a box, a dialog, a menu) or
    // sends an event itself; 0 outside any delivery, and always 0 without an
    // Application object.
    static int deliveriesUnderWay();

    bool notify(QObject* receiver, QEvent* event) override;

private:
    // Whether the segment found under the key is a running viewer's (it holds
    // mark, or is being set up); true too when it cannot be read.
    bool isHeldByAnotherInstance(const QByteArray& mark);

    QSharedMemory* instanceMemory;
};
