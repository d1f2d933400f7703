#include "ui/PlaybackHandOff.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QtTest>

// The hand-off's state machine on its own: what each event of the window makes
// it do next, and the rules that hold over any order of events.
class TestHandOff : public QObject
{
    Q_OBJECT

private slots:
    void script_data();
    void script();
    void anyOrderKeepsOneLoaderAndTheNewestChoice();
};

namespace {

using Action = PlaybackHandOff::Action;
using State = PlaybackHandOff::State;

// Stand-ins for recordings: the machine only compares their addresses.
KZVideoItem* const kA = reinterpret_cast<KZVideoItem*>(0x1000);
KZVideoItem* const kB = reinterpret_cast<KZVideoItem*>(0x2000);

KZVideoItem* itemNamed(const QString& name)
{
    return name == QLatin1String("A") ? kA : kB;
}

QString nameOf(KZVideoItem* item)
{
    return item == kA ? QStringLiteral("A") : item == kB ? QStringLiteral("B") : QStringLiteral("?");
}

QString describe(const PlaybackHandOff::Step& step)
{
    switch (step.action) {
    case Action::StartLoader:
        return QStringLiteral("start ") + nameOf(step.item);
    case Action::LoadMedia:
        return QStringLiteral("load ") + nameOf(step.item);
    case Action::None:
        break;
    }
    return QStringLiteral("-");
}

} // namespace

// Each row: the window's events in order ("choose A", "cleared" for the
// player's playerClearedDone, "loaded A" for A's loadAVIInfoEnd, "started A" for
// the player's mediaLoadEnd, "invalid" for a file the player refuses, "abandon"
// for a list loading that begins) and what the machine answers to each: a loader
// to start, a file to hand to the player, "end" or "fail A" when the hand-off
// ends (the panels come back), "-" for nothing.
void TestHandOff::script_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("answers");

    QTest::newRow("one choice")
        << "choose A, cleared, loaded A, started A" << "-, start A, load A, end";
    QTest::newRow("a second choice before the player is clear replaces the first")
        << "choose A, choose B, cleared, loaded B, started B" << "-, -, start B, load B, end";
    QTest::newRow("a newer choice waits for the running loader")
        << "choose A, cleared, choose B, cleared, loaded A, loaded B, started B"
        << "-, start A, -, -, start B, load B, end";
    QTest::newRow("the older track ends while the player still stops")
        << "choose A, cleared, choose B, loaded A, cleared, loaded B, started B"
        << "-, start A, -, -, start B, load B, end";
    QTest::newRow("the same recording again takes the track being built")
        << "choose A, cleared, choose A, cleared, loaded A, started A"
        << "-, start A, -, -, load A, end";
    QTest::newRow("the same recording again while the player still stops")
        << "choose A, cleared, choose A, loaded A, cleared, loaded A, started A"
        << "-, start A, -, -, start A, load A, end";
    QTest::newRow("a replaced recording that starts does not end the newer hand-off")
        << "choose A, cleared, loaded A, choose B, started A, cleared, loaded B, started B"
        << "-, start A, load A, -, -, start B, load B, end";
    QTest::newRow("the player refuses the file")
        << "choose A, cleared, loaded A, invalid" << "-, start A, load A, fail A";
    QTest::newRow("a refusal of a replaced file is not this hand-off's")
        << "choose A, cleared, loaded A, choose B, invalid, cleared, loaded B, started B"
        << "-, start A, load A, -, -, start B, load B, end";
    QTest::newRow("a loading begins while the player stops")
        << "choose A, abandon, cleared" << "-, -, -";
    QTest::newRow("a loading begins while the track is built")
        << "choose A, cleared, abandon, loaded A" << "-, start A, -, -";
    QTest::newRow("a loading begins while the player opens the file")
        << "choose A, cleared, loaded A, abandon, started A, invalid"
        << "-, start A, load A, -, -, -";
    QTest::newRow("a choice after a loading waits for the abandoned loader")
        << "choose A, cleared, abandon, choose B, cleared, loaded A, loaded B, started B"
        << "-, start A, -, -, -, start B, load B, end";
    QTest::newRow("the abandoned recording chosen again takes its track")
        << "choose A, cleared, abandon, choose A, cleared, loaded A, started A"
        << "-, start A, -, -, -, load A, end";
}

void TestHandOff::script()
{
    QFETCH(QString, events);
    QFETCH(QString, answers);
    PlaybackHandOff handOff;
    QVERIFY(handOff.isIdle());
    QStringList said;
    for (const QString& event : events.split(QStringLiteral(", "))) {
        const QString verb = event.section(QLatin1Char(' '), 0, 0);
        KZVideoItem* item = itemNamed(event.section(QLatin1Char(' '), 1, 1));
        if (verb == QLatin1String("choose")) {
            handOff.choose(item);
            said << QStringLiteral("-");
        } else if (verb == QLatin1String("cleared")) {
            said << describe(handOff.playerCleared());
        } else if (verb == QLatin1String("loaded")) {
            said << describe(handOff.trackLoaded(item));
        } else if (verb == QLatin1String("started")) {
            said << (handOff.mediaStarted(item) ? QStringLiteral("end") : QStringLiteral("-"));
        } else if (verb == QLatin1String("invalid")) {
            KZVideoItem* refused = handOff.mediaInvalid();
            said << (refused ? QStringLiteral("fail ") + nameOf(refused) : QStringLiteral("-"));
        } else if (verb == QLatin1String("abandon")) {
            handOff.abandon();
            said << QStringLiteral("-");
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
        }
    }
    QCOMPARE(said.join(QStringLiteral(", ")), answers);
    // Every script ends with nothing in hand and no loader left.
    QVERIFY(handOff.isIdle());
    QCOMPARE(handOff.state(), State::Idle);
}

namespace {

// The window, the player and the thread pool around the machine, as far as the
// hand-off sees them, with the checks of what the user relies on.
class Rig
{
public:
    PlaybackHandOff handOff;
    QStringList failures;

    void choose(KZVideoItem* item)
    {
        lastChoice = item;
        choiceOpen = true;
        loadsSinceChoice = 0;
        ended = false;
        clearedSinceChoice = false;
        clearConnected = true;
        handOff.choose(item);
        stopPlayer();
    }
    void abandon()
    {
        clearConnected = false;
        handOff.abandon();
        choiceOpen = false;
        stopPlayer();
    }
    bool canDeliverClear() const { return clearConnected && clearPending; }
    void deliverClear()
    {
        clearPending = false;
        clearConnected = false;
        clearedSinceChoice = true;
        carryOut(handOff.playerCleared());
    }
    bool canFinishLoader() const { return loader != nullptr; }
    void finishLoader()
    {
        KZVideoItem* item = loader;
        loader = nullptr;
        carryOut(handOff.trackLoaded(item));
    }
    bool canOpen() const { return opening != nullptr; }
    void open(bool valid)
    {
        KZVideoItem* item = opening;
        opening = nullptr;
        if (!valid) {
            if (KZVideoItem* refused = handOff.mediaInvalid())
                endOf(refused);
            return;
        }
        playing = true;
        if (handOff.mediaStarted(item))
            endOf(item);
    }
    // Delivers what is still on its way until nothing is.
    void drain()
    {
        for (int guard = 0; guard < 100; ++guard) {
            if (canDeliverClear())
                deliverClear();
            else if (canFinishLoader())
                finishLoader();
            else if (canOpen())
                open(true);
            else
                return;
        }
        failures << QStringLiteral("the hand-off never settles");
    }
    void checkSettled()
    {
        if (!handOff.isIdle())
            failures << QStringLiteral("not idle once everything arrived");
        if (choiceOpen && !ended)
            failures << QStringLiteral("the newest choice never ended its hand-off");
        if (choiceOpen && loadsSinceChoice != 1)
            failures << QStringLiteral("the newest choice was loaded %1 times").arg(loadsSinceChoice);
    }

private:
    void stopPlayer()
    {
        // The player drops a file it is still opening. Nothing playing: it is
        // clear at once; playing: its stop report comes later.
        opening = nullptr;
        const bool wasPlaying = playing;
        playing = false;
        clearPending = true;
        if (!wasPlaying && clearConnected)
            deliverClear();
    }
    void carryOut(const PlaybackHandOff::Step& step)
    {
        if (step.action == Action::None)
            return;
        if (!choiceOpen || step.item != lastChoice)
            failures << describe(step) + QStringLiteral(" is not for the newest choice");
        if (step.action == Action::StartLoader) {
            if (loader)
                failures << QStringLiteral("a second loader while one runs");
            loader = step.item;
            return;
        }
        if (!clearedSinceChoice)
            failures << QStringLiteral("a file handed over before the player was clear");
        ++loadsSinceChoice;
        ended = false;
        stopPlayer();
        opening = step.item;
    }
    void endOf(KZVideoItem* item)
    {
        if (!choiceOpen || item != lastChoice)
            failures << QStringLiteral("an old recording ended the hand-off");
        ended = true;
    }

    KZVideoItem* lastChoice = nullptr;
    bool choiceOpen = false;
    bool clearedSinceChoice = false;
    int loadsSinceChoice = 0;
    bool ended = false;
    bool clearConnected = false;
    bool clearPending = false;
    bool playing = false;
    KZVideoItem* loader = nullptr;
    KZVideoItem* opening = nullptr;
};

} // namespace

// Hundreds of seeded random orders of choices, player reports, loader ends and
// list loadings: at most one GPS loader at a time, only the newest choice is
// loaded, after the player was clear and once, and it ends the hand-off.
void TestHandOff::anyOrderKeepsOneLoaderAndTheNewestChoice()
{
    QRandomGenerator random(20261212);
    for (int run = 0; run < 500; ++run) {
        Rig rig;
        QStringList trail;
        for (int i = 0; i < 25; ++i) {
            switch (random.bounded(6)) {
            case 0:
            case 1: {
                KZVideoItem* item = random.bounded(2) ? kA : kB;
                trail << QStringLiteral("choose ") + nameOf(item);
                rig.choose(item);
                break;
            }
            case 2:
                if (rig.canDeliverClear()) {
                    trail << QStringLiteral("cleared");
                    rig.deliverClear();
                }
                break;
            case 3:
                if (rig.canFinishLoader()) {
                    trail << QStringLiteral("loaded");
                    rig.finishLoader();
                }
                break;
            case 4:
                if (rig.canOpen()) {
                    const bool valid = random.bounded(4) != 0;
                    trail << (valid ? QStringLiteral("started") : QStringLiteral("invalid"));
                    rig.open(valid);
                }
                break;
            case 5:
                if (random.bounded(3) == 0) {
                    trail << QStringLiteral("abandon");
                    rig.abandon();
                }
                break;
            }
        }
        rig.drain();
        rig.checkSettled();
        QVERIFY2(rig.failures.isEmpty(), qPrintable(QStringLiteral("run %1: %2 after %3")
                                                        .arg(run)
                                                        .arg(rig.failures.join(QStringLiteral("; ")),
                                                             trail.join(QStringLiteral(", ")))));
    }
}

QTEST_MAIN(TestHandOff)
#include "tst_handoff.moc"
