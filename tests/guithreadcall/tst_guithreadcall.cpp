// A worker's call into the GUI thread: it waits for the work, and it lets go
// once the GUI thread's event loop has ended, even while the work itself is
// still running there (a modal progress dialog that handles the close of the
// viewer inside its report).
#include "ui/GuiThreadCall.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

constexpr int kWaitMs = 10000;

} // namespace

class TestGuiThreadCall : public QObject
{
    Q_OBJECT

private slots:
    void workerWaitsForTheWork();
    // Ends the event loop for good: the last case.
    void loopEndingInsideTheWorkReleasesTheWorker();
};

void TestGuiThreadCall::workerWaitsForTheWork()
{
    QObject receiver;
    QThread* ranOn = nullptr;
    std::atomic<bool> workDone{false};
    bool workerSawIt = false;
    std::atomic<bool> workerBack{false};
    std::thread worker([&] {
        GuiThreadCall::runAndWait(&receiver, [&] {
            ranOn = QThread::currentThread();
            // Some events in between, as a progress dialog handles them.
            QCoreApplication::processEvents();
            workDone = true;
        });
        workerSawIt = workDone.load();
        workerBack = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return workerBack.load(); }, kWaitMs));
    worker.join();
    QCOMPARE(ranOn, receiver.thread());
    QVERIFY2(workerSawIt, "the worker went on only after the work");
}

void TestGuiThreadCall::loopEndingInsideTheWorkReleasesTheWorker()
{
    QObject receiver;
    std::atomic<bool> workerBack{false};
    bool releasedInside = false;
    std::thread worker([&] {
        GuiThreadCall::runAndWait(&receiver, [&] {
            // As the viewer's close inside a progress report: the loop is over
            // and the GUI thread waits here for the worker to end.
            GuiThreadCall::markLoopEnded();
            releasedInside = QTest::qWaitFor([&] { return workerBack.load(); }, kWaitMs);
        });
        workerBack = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return workerBack.load(); }, 2 * kWaitMs));
    worker.join();
    QVERIFY2(releasedInside, "the worker returned while the work still ran");
}

QTEST_MAIN(TestGuiThreadCall)

#include "tst_guithreadcall.moc"
