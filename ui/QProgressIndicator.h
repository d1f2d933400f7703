/*
 * Declares the spinner widget, whose delay, stopped visibility and colour are designer properties
 * backed by the private fields below.
 */
#pragma once

#include <QColor>
#include <QWidget>

// The busy spinner: twelve rounded bars around a centre, the brightest one
// advancing by 30 degrees each animation step.
class QProgressIndicator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int delay READ animationDelay WRITE setAnimationDelay DESIGNABLE true STORED true)
    Q_PROPERTY(bool displayedWhenStopped READ isDisplayedWhenStopped WRITE setDisplayedWhenStopped
                   DESIGNABLE true STORED true)
    Q_PROPERTY(QColor color READ color WRITE setColor DESIGNABLE true STORED true)

public:
    explicit QProgressIndicator(QWidget* parent = nullptr);

    int animationDelay() const { return delay; }
    // The timer id doubles as the running flag, and -1 means no timer.
    bool isAnimated() const { return timerId != -1; }
    bool isDisplayedWhenStopped() const { return displayedWhenStopped; }
    const QColor& color() const { return m_color; }
    // Always a multiple of 30 from 0 to 330.
    int currentAngle() const { return angle; }

    QSize sizeHint() const override;
    int heightForWidth(int w) const override;

public slots:
    void startAnimation();
    void stopAnimation();
    void setAnimationDelay(int delay);
    void setDisplayedWhenStopped(bool state);
    void setColor(QColor color);

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int angle = 0;
    int timerId = -1;
    // Timer interval in milliseconds.
    int delay = 40;
    bool displayedWhenStopped = false;
    QColor m_color = QColor(0xC2, 0xC4, 0xD6);
};
