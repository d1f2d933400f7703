#pragma once

#include <QWidget>

// The window buttons of the frameless main window, at the right end of the map
// panel's title bar: language, information, minimise, maximise or restore, exit.
// TODO: the five buttons, the language menu with its restart and the
// information box.
class KZWindowWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KZWindowWidget(QWidget* parent = nullptr);

    // The maximise button's icon and tooltip for the main window's state.
    void refreshMaximizeButton();
};

// The one window-button group, set by its constructor.
extern KZWindowWidget* windowWidget;
