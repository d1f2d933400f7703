#pragma once

#include <functional>

// The GUI thread's waits of a benchmark: its events run while it waits, and
// between its looks it sleeps, as an idle one does (one that spins takes a
// processor from the threads measured, which a loaded machine feels).
class EventWait
{
public:
    // Until condition holds; false when ms pass first.
    static bool until(const std::function<bool()>& condition, int ms);
    // For ms.
    static void forMs(int ms);
};
