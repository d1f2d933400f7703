#pragma once

#include <QMainWindow>

// The viewer's one main window. For now a plain window; its panels come with
// the recording list, the player and the map.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

signals:
    // Loading progress from the list-loading worker, 0 to 100. Connected with a
    // blocking queued connection while the loading dialog is up.
    void updateProgressBar(int percent);
};

// The one main window, stored by its constructor and never deleted.
extern MainWindow* mainWindow;
