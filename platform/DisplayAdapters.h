#pragma once

#include <QStringList>

// The machine's graphics adapters as the system describes them, and whether the
// system is Windows XP. The renderer choice at start-up runs on these answers.
class DisplayAdapters
{
public:
    virtual ~DisplayAdapters() = default;

    virtual QStringList descriptions() const = 0;
    virtual bool isWindowsXP() const = 0;

    // The implementation in use: the system's, unless a test installed another.
    static DisplayAdapters& current();
    // Installs a replacement (not owned); nullptr restores the system's.
    static void setCurrent(DisplayAdapters* adapters);
};
