// The yardstick of bench_startup: a bare Qt window of the main window's size
// whose first paint is traced by the viewer's own FirstPaintTrace, so that both
// count to the same point (the first paint flushed and on the screen).

#include "app/FirstPaintTrace.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    FirstPaintTrace::watch(&window);
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1088, 758);
    window.show();
    return app.exec();
}
