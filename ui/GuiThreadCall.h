#pragma once

#include <functional>

class QObject;

// Runs work on a receiver's thread and waits for it, as a blocking queued
// connection does, but with a standard mutex on both edges: ThreadSanitizer
// follows it (Qt itself is not instrumented here), so what the worker does
// afterwards is seen to follow what the receiver's thread read. Unlike a
// blocking connection it gives up once the GUI event loop has ended (the viewer
// is quitting), so that a worker never holds the process up at its exit.
class GuiThreadCall
{
public:
    // Called on the receiver's own thread, the work runs at once.
    static void runAndWait(QObject* receiver, std::function<void()> work);
    // The GUI thread has left its event loop for good: a queued call would never
    // run, so no worker waits for one any more.
    static void markLoopEnded();
};
