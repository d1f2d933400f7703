/*
 * Gets every thread's backtrace by attaching gdb in batch mode to a process. waitForExit logs that
 * dump, together with the program and its arguments, when a child does not end in time.
 * guardOwnExit starts a detached timer thread that dumps the test program's own stacks and then
 * ends it with code 70.
 */
#include "StackDump.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// gdb reads the symbols of a large process slowly on a loaded machine.
constexpr int kDumpTimeoutMs = 60000;

} // namespace

QByteArray StackDump::of(qint64 pid)
{
    // Without gdb on the path the answer is a note, so the log still says why no stacks follow.
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        return QByteArrayLiteral("(no gdb: no stacks)");
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    // -nx skips gdb's init files and -batch makes it quit after the one command.
    gdb.start(QStringLiteral("gdb"),
              {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"),
               QString::number(pid), QStringLiteral("-ex"),
               QStringLiteral("thread apply all bt")});
    // On time-out gdb is killed and whatever output it gave so far is still returned.
    if (!gdb.waitForFinished(kDumpTimeoutMs)) {
        gdb.kill();
        gdb.waitForFinished();
    }
    return gdb.readAll();
}

bool StackDump::waitForExit(QProcess* process, int timeoutMs)
{
    // NotRunning also covers a process that never started or had already ended, where
    // waitForFinished returns false.
    if (process->waitForFinished(timeoutMs) || process->state() == QProcess::NotRunning)
        return true;
    qWarning().noquote() << "process" << process->processId() << process->program()
                         << process->arguments() << "did not end within" << timeoutMs
                         << "ms; its stacks:\n"
                         << QString::fromLocal8Bit(of(process->processId()));
    return false;
}

void StackDump::guardOwnExit(int timeoutMs)
{
    // The thread is never joined: when the program ends first, the thread ends with it and nothing
    // is printed.
    std::thread([timeoutMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        std::fprintf(stderr, "the test program did not end within %d ms after its cases; "
                             "its stacks:\n", timeoutMs);
        std::fflush(stderr);
        // No Qt here: the application object may be half gone.
        const std::string command = "gdb -batch -nx -p " + std::to_string(::getpid())
                                    + " -ex 'thread apply all bt' 1>&2";
        // The shell sends gdb's output to standard error; _exit then skips destructors and exit
        // handlers, which could hang again.
        [[maybe_unused]] const int status = std::system(command.c_str());
        ::_exit(70);
    }).detach();
}
