#pragma once

#include <QWidget>

class KZSlider;
class QHBoxLayout;
class QLabel;

// The position bar under the picture: elapsed time, "/", total time and the
// position slider. The player moves the slider; the bar only shows the times.
class KZVideoSlider : public QWidget
{
    Q_OBJECT

public:
    explicit KZVideoSlider(QWidget* parent = nullptr);

    // Slider at 0 and both times "00:00".
    void reset();
    // Enables the slider; switching it off also resets the bar.
    void setActive(bool active);

    QHBoxLayout* barLayout = nullptr;
    KZSlider* videoSlider = nullptr; // handed to the player
    QLabel* totalLabel = nullptr;
    QLabel* elapsedLabel = nullptr;

public slots:
    void onPositionChanged(qlonglong current, qlonglong total);

protected:
    void paintEvent(QPaintEvent* event) override;
};
