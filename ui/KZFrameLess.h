#pragma once

#include <QObject>

class QWidget;

// Window chrome for the main window without a system frame: moving it by a
// header band and resizing it by a 5-pixel border. Installed as an event filter
// on the window it serves; no Qt parent.
// TODO: the frameless flag, the header-band drag, the border resize, the resize
// cursors and dblClickOnHeader(). Until then the window keeps its system frame,
// so it can still be moved and resized.
class KZFrameLess : public QObject
{
    Q_OBJECT

public:
    explicit KZFrameLess(QWidget* target);
    ~KZFrameLess() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target = nullptr; // not owned
};
