#pragma once

#include <QObject>

// The player's hold on the display: kept on from the start or resumption of
// playback until a pause, a frame step, a stop or the end of the list.
class KZScreenSaver : public QObject
{
    Q_OBJECT

public:
    // false: the display stays on; true: the screen saver may run again.
    static void setScreenSaverEnabled(bool enabled);
};
