#pragma once

#include <QWidget>

class DirectPicture;
class DirectSeek;

// The yardstick's window: a plain picture and, under it, a plain bar; a left
// press on the bar seeks the direct libav way to the time under the pointer
// and shows that picture before it returns, the shortest way from a click to a
// picture on the screen.
class PlainSeekWindow : public QWidget
{
public:
    static constexpr int kBarHeight = 24;

    // picture is both the widget shown and the window the seek's picture goes
    // to; the window takes the widget. Clicks seek over durationMs.
    PlainSeekWindow(QWidget* pictureWidget, DirectPicture* picture, DirectSeek* direct,
                    qint64 durationMs, const QSize& pictureSize);

    // An accurate seek decodes on to the picture at the clicked time; otherwise
    // the key frame at or before it is shown.
    void setAccurate(bool accurate) { m_accurate = accurate; }
    // Where a click on the bar seeks to targetMs, in screen coordinates, and the
    // time that point gives.
    QPoint barPointFor(qint64 targetMs, qint64* clickedMs) const;
    // The picture's area on the screen.
    QRect pictureOnScreen() const;
    // How many presses seeked, and whether the last one showed its picture.
    int seeks() const { return m_seeks; }
    bool lastShown() const { return m_lastShown; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 msForX(int x) const;

    QWidget* m_pictureWidget;
    DirectPicture* m_picture;
    DirectSeek* m_direct;
    qint64 m_durationMs;
    bool m_accurate = false;
    int m_seeks = 0;
    bool m_lastShown = false;
};
