#include "ui/MainWindow.h"

MainWindow* mainWindow = nullptr;

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    mainWindow = this;
    resize(1280, 760);
}
