#pragma once

#include <QRect>
#include <QWidget>

class QCursor;

// The transparent overlay on the picture where the user drags a region to zoom
// into. The rectangle stays inside the 16:9 picture area, is drawn in red while
// dragged and is reported as fractions of that area; a release that selects
// nothing reports ROICleared. Presses and double clicks pass on to the picture
// underneath. GUI thread only.
class KZDrawRectWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KZDrawRectWidget(QWidget* parent = nullptr);
    ~KZDrawRectWidget() override;

    // The player switches region selection off while a region is zoomed.
    void setSelectionEnabled(bool enabled);
    bool isSelectionEnabled() const { return selectionEnabled; }
    // Ends a drag in progress and allows a new region (full-screen switches).
    void resetSelection();
    // The area the picture is shown in: the largest 16:9 rectangle centred here.
    QRectF pictureArea() const;

signals:
    // The dragged region as fractions (0 to 1) of the shown picture.
    void ROISelected(double x, double y, double width, double height);
    // A release that selected nothing.
    void ROICleared();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class tst_Zoom;

    // The point limited to the picture area.
    QPoint clampToFrame(int x, int y) const;
    // Emits the normalised selection when it is at least 5 by 5 pixels.
    void finishSelection();

    bool dragging = false;
    // Set by the first paint during a drag and kept: from then on a release
    // without a usable rectangle reports nothing.
    bool selectionPainted = false;
    bool selectionEnabled = false;
    QCursor* magnifyCursor; // owned
    // First corner: the press point; second: the current point.
    QRect selection{QPoint(0, 0), QPoint(-1, -1)};
};
