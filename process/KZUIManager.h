#pragma once

#include <QObject>

// Holder of the restart; no object of the class is made.
class KZUIManager : public QObject
{
    Q_OBJECT

public:
    // Ends the event loop and starts the program again without arguments.
    static void restart();
};
