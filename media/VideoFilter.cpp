/*
 * Keeps a filter's link to one player. Installing first leaves any earlier player, and the link is
 * recorded only when the new player accepts the filter.
 */
#include "media/VideoFilter.h"

#include "media/AVPlayer.h"

namespace media {

VideoFilter::VideoFilter(QObject* parent) : QObject(parent) {}

VideoFilter::~VideoFilter()
{
    uninstall();
}

bool VideoFilter::installTo(AVPlayer* player)
{
    if (!player)
        return false;
    uninstall();
    if (!player->installFilter(this))
        return false;
    m_player = player;
    return true;
}

bool VideoFilter::uninstall()
{
    if (!m_player)
        return false;
    AVPlayer* player = m_player;
    m_player = nullptr;
    return player->uninstallFilter(this);
}

} // namespace media
