#pragma once

#include <QByteArray>

class QProcess;

// The threads' stacks of a process that does not end in time (gdb), so that a
// hang in a test's log says where it hangs.
class StackDump
{
public:
    // Every thread's backtrace of the process; a note when gdb is missing.
    static QByteArray of(qint64 pid);
    // Waits for the process to end; when it does not in time, its stacks go to
    // the test's log and the answer is false (the process is left running).
    static bool waitForExit(QProcess* process, int timeoutMs);
    // For a test program's own exit after its cases: when the process has not
    // ended after timeoutMs, its stacks go to standard error and it ends with
    // a failure code instead of waiting for the test runner's time-out.
    static void guardOwnExit(int timeoutMs);
};
