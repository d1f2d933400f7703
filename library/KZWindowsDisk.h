#pragma once

#include <QObject>
#include <QString>

// Carrier of the camera card search; never instantiated.
class KZWindowsDisk : public QObject
{
    Q_OBJECT

public:
    // The first drive, in the system's order, that is removable, holds media, is
    // labelled with a supported model name and has a recognised type folder at its
    // root: its root without a trailing separator ("E:", or the card's mount
    // point). Empty when no drive qualifies. Blocks while the drives are asked.
    static QString findCameraDrive();

private:
    KZWindowsDisk() = delete;
};
