#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QHoverEvent;
class QRubberBand;
class QWidget;

// Window chrome for the main window without a system frame: the user moves it
// by dragging a band along its top edge (the header band) and resizes it by
// dragging a 5-pixel border on any side or corner, which shows the matching
// resize cursor. Installed as an event filter on the window it serves; no Qt
// parent. GUI thread only.
class KZFrameLess : public QObject
{
    Q_OBJECT

public:
    enum Edge {
        EdgeNone = 0,
        EdgeLeft = 1,
        EdgeTop = 2,
        EdgeRight = 4,
        EdgeBottom = 8,
        EdgeTopLeft = 16,
        EdgeTopRight = 32,
        EdgeBottomLeft = 64,
        EdgeBottomRight = 128,
    };
    Q_ENUM(Edge)
    Q_DECLARE_FLAGS(Edges, Edge)

    static constexpr int kBorderWidth = 5;

    // Sets mouse tracking and hover on the target, installs the filter and
    // takes away the target's system frame.
    explicit KZFrameLess(QWidget* target);
    ~KZFrameLess() override;

    // Consumes the target's presses, releases, double clicks, moves, leaves and
    // hover moves; lets everything else through.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The one border part under the global point (x, y) for a window whose frame
    // is frame; the parts are tested in a fixed order and the first one wins.
    static Edge hitTestEdges(const QPoint& point, const QRect& frame, int borderWidth);
    // True when the window-local point lies in the band that moves a window of
    // the given rect.
    static bool isInHeaderBand(const QPoint& local, const QRect& rect, int borderWidth);

signals:
    // A left double click inside the header band.
    void dblClickOnHeader();

private:
    void handleMousePress(QMouseEvent* event);
    void handleMouseMove(QMouseEvent* event);
    void handleMouseDoubleClick(QMouseEvent* event);
    void handleHoverMove(QHoverEvent* event);
    void updateCursorShape(const QPoint& globalPos);
    void resizeTo(const QPoint& globalPos);

    QWidget* target = nullptr; // not owned
    // Never shown: it keeps the rectangle being resized between mouse moves.
    QRubberBand* rubberBand = nullptr;
    Edges pressedEdges = EdgeNone;
    Edges cursorEdges = EdgeNone;
    bool dragging = false;
    // The last cursor update, in the normal window state, set a resize cursor.
    bool cursorChanged = false;
    bool pressed = false;
    int borderWidth = kBorderWidth;
    // Window-local position of the press that started the header drag.
    QPoint dragStart;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KZFrameLess::Edges)
