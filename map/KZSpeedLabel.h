#pragma once

#include <QWidget>

class QLabel;

// The GPS speed read-out of the control bar: a large figure and the unit. While
// no GPS speed is available it shows "---" in the small, dimmed unit style.
class KZSpeedLabel : public QWidget
{
    Q_OBJECT

public:
    explicit KZSpeedLabel(QWidget* parent = nullptr);

    // Live (empty until the first speed) or "---"; does nothing when unchanged.
    void setGpsAvailable(bool available);

    QLabel* numberLabel = nullptr;
    QLabel* unitLabel = nullptr;
    bool gpsAvailable = true;

public slots:
    void onUpdateSpeed(int speed);

protected:
    void paintEvent(QPaintEvent* event) override;
};
