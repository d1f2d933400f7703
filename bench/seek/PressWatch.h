#pragma once

#include <QObject>

#include <vector>

// When a widget's press events arrived, on the GUI thread: the X server's part
// of a click ends there. Install it as the widget's event filter.
class PressWatch : public QObject
{
public:
    // The first press at or after us (SeekTiming's clock); -1 when none came.
    qint64 firstPressAfter(qint64 us) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<qint64> m_pressesUs;
};
