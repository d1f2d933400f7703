#pragma once

#include <QWidget>

// The transparent overlay on the picture where the user drags a region to zoom
// into. For now it keeps only its selection switch and lets every mouse event
// through to the picture underneath.
// TODO: dragging, clamping and painting of the region, and the two signals' emission.
class KZDrawRectWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KZDrawRectWidget(QWidget* parent = nullptr);

    // The player switches region selection off while a region is zoomed.
    void setSelectionEnabled(bool enabled);
    bool isSelectionEnabled() const { return selectionEnabled; }
    // Ends a drag in progress and allows a new region (full-screen switches).
    void resetSelection();

signals:
    // The dragged region as fractions (0 to 1) of the shown picture.
    void ROISelected(double x, double y, double width, double height);
    // A release that selected nothing.
    void ROICleared();

private:
    bool dragging = false;
    bool selectionEnabled = false;
};
