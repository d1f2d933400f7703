#include "ui/PlaybackHandOff.h"

KZVideoItem* PlaybackHandOff::pendingItem() const
{
    if (m_state == State::WaitingForPlayer || m_state == State::WaitingForLoader)
        return m_choice;
    return nullptr;
}

void PlaybackHandOff::choose(KZVideoItem* item)
{
    // A recording the player is still opening is not wanted any more either.
    m_state = State::WaitingForPlayer;
    m_choice = item;
}

PlaybackHandOff::Step PlaybackHandOff::playerCleared()
{
    if (m_state != State::WaitingForPlayer)
        return {};
    if (!m_choice) {
        m_state = State::Idle;
        return {};
    }
    // One GPS track at a time: a newer choice waits for the running loader.
    if (m_loaderItem) {
        m_state = State::WaitingForLoader;
        return {};
    }
    return startLoader(m_choice);
}

PlaybackHandOff::Step PlaybackHandOff::trackLoaded(KZVideoItem* item)
{
    if (item == m_loaderItem)
        m_loaderItem = nullptr;
    switch (m_state) {
    case State::LoadingTrack:
        return item == m_choice ? loadMedia(item) : Step{};
    case State::WaitingForLoader:
        if (m_loaderItem)
            return {};
        // The same recording was chosen again: its track is built now.
        if (item == m_choice)
            return loadMedia(item);
        // A newer choice came while this track was built: it replaces this one.
        return startLoader(m_choice);
    case State::WaitingForPlayer:
        // The player is still stopping; playerCleared() goes on from here.
    case State::Idle:
        // The choice was abandoned while the track was built.
    case State::OpeningMedia:
        return {};
    }
    return {};
}

bool PlaybackHandOff::mediaStarted(KZVideoItem* item)
{
    // A recording that a newer choice has replaced while the player opened it
    // does not end the newer hand-off.
    if (m_state != State::OpeningMedia || item != m_choice)
        return false;
    m_state = State::Idle;
    m_choice = nullptr;
    return true;
}

KZVideoItem* PlaybackHandOff::mediaInvalid()
{
    if (m_state != State::OpeningMedia)
        return nullptr;
    KZVideoItem* item = m_choice;
    m_state = State::Idle;
    m_choice = nullptr;
    return item;
}

void PlaybackHandOff::abandon()
{
    m_state = State::Idle;
    m_choice = nullptr;
}

PlaybackHandOff::Step PlaybackHandOff::startLoader(KZVideoItem* item)
{
    m_state = State::LoadingTrack;
    m_loaderItem = item;
    return {Action::StartLoader, item};
}

PlaybackHandOff::Step PlaybackHandOff::loadMedia(KZVideoItem* item)
{
    m_state = State::OpeningMedia;
    return {Action::LoadMedia, item};
}
