#pragma once

#include <QByteArray>

// What else the machine is doing while a benchmark runs: its figures are ratios
// against a yardstick run beside them, and the load says how far to trust them.
class MachineLoad
{
public:
    // "1.20 0.85 0.60 on 8 processors": the load averages over 1, 5 and 15
    // minutes as /proc/loadavg gives them, and the processors online; "unknown"
    // in place of the averages when they cannot be read.
    static QByteArray describe();
};
