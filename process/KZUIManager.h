#pragma once

#include <QObject>
#include <QStringList>

// Holder of the restart; no object of the class is made.
class KZUIManager : public QObject
{
    Q_OBJECT

public:
    // Ends the event loop and starts the program again with the arguments, once
    // this process no longer holds the single-instance memory. The caller has
    // stored whatever the new process is to find.
    static void restart(const QStringList& arguments = QStringList());
};
