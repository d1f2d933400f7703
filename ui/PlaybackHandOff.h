#pragma once

class KZVideoItem;

// The hand-off of a chosen recording to the player, as a state machine of its
// own. The main window feeds it the events and carries out the step each one
// returns; the machine itself touches no player, thread or widget.
//
//   choose(item)       any state -> WaitingForPlayer; the window stops the player
//   playerCleared()    WaitingForPlayer -> LoadingTrack (start the GPS loader), or
//                      -> WaitingForLoader while an older choice's loader still runs
//   trackLoaded(item)  LoadingTrack -> OpeningMedia (hand the file to the player);
//                      WaitingForLoader -> LoadingTrack (start the newer choice's
//                      loader) or -> OpeningMedia (the same recording: its track is built)
//   mediaStarted(item) OpeningMedia -> Idle: the panels come back
//   mediaInvalid()     OpeningMedia -> Idle: the panels come back, the failure is shown
//   abandon()          any state -> Idle (a list loading begins)
//
// Hand-offs may overlap: a play request from the keyboard reaches the list
// panel while the window waits. The newest choice wins, at most one GPS loader
// runs (the GPS readers share process-wide buffers), and a loader whose choice
// was replaced or abandoned finishes for nothing. GUI thread only.
class PlaybackHandOff
{
public:
    enum class State {
        Idle,             // no choice in hand; a dropped choice's loader may still run
        WaitingForPlayer, // the player stops; waiting for its playerClearedDone()
        WaitingForLoader, // the player is clear; an older choice's loader still runs
        LoadingTrack,     // the choice's own GPS loader is queued or running
        OpeningMedia,     // the player has the file; waiting for it to start or refuse it
    };

    // What the window does next.
    enum class Action {
        None,
        StartLoader, // connect the recording's loadAVIInfoEnd and queue its GPS loader
        LoadMedia,   // hand the recording to the player
    };
    struct Step
    {
        Action action = Action::None;
        KZVideoItem* item = nullptr;
    };

    State state() const { return m_state; }
    // The recording of the hand-off in progress; null when idle.
    KZVideoItem* choice() const { return m_choice; }
    // The choice waiting until the player is clear and no loader runs; null otherwise.
    KZVideoItem* pendingItem() const;
    // The recording whose GPS loader is queued or running; null when none.
    KZVideoItem* loaderItem() const { return m_loaderItem; }
    // No choice in hand and no loader left.
    bool isIdle() const { return m_state == State::Idle && !m_loaderItem; }

    // A recording was chosen; it replaces any choice in progress.
    void choose(KZVideoItem* item);
    // The player reported itself clear (playerClearedDone).
    Step playerCleared();
    // The GPS loader of item has ended (its loadAVIInfoEnd).
    Step trackLoaded(KZVideoItem* item);
    // The player started item; true when that ends the hand-off in progress.
    bool mediaStarted(KZVideoItem* item);
    // The player cannot open the file it was given: the recording, when that
    // ends the hand-off in progress, else null.
    KZVideoItem* mediaInvalid();
    // A list loading begins: the choice is dropped, a running loader ends for nothing.
    void abandon();
    // The window waited for every loader (it is closing): none runs any more.
    void forgetLoader() { m_loaderItem = nullptr; }

private:
    Step startLoader(KZVideoItem* item);
    Step loadMedia(KZVideoItem* item);

    State m_state = State::Idle;
    KZVideoItem* m_choice = nullptr;     // not owned
    KZVideoItem* m_loaderItem = nullptr; // not owned
};
