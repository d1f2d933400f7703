/*
 * Turns the player's switch into the platform's display request: enabling the screen saver means
 * the display is no longer required.
 */
#include "player/KZScreenSaver.h"

#include "platform/ScreenSaver.h"

void KZScreenSaver::setScreenSaverEnabled(bool enabled)
{
    ScreenSaver::current().setDisplayRequired(!enabled);
}
