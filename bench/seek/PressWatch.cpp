/*
 * Stamps each press event on the SeekTiming clock; firstPressAfter scans the stamps in arrival
 * order.
 */
#include "PressWatch.h"

#include "SeekTiming.h"

#include <QEvent>

qint64 PressWatch::firstPressAfter(qint64 us) const
{
    for (qint64 at : m_pressesUs) {
        if (at >= us)
            return at;
    }
    return -1;
}

bool PressWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress)
        m_pressesUs.push_back(SeekTiming::nowUs());
    return QObject::eventFilter(watched, event);
}
