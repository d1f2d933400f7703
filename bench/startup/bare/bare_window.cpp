// The yardstick of bench_startup: a bare Qt window of the main window's size that
// prints "first paint" on standard error when it first paints, as the viewer does
// with KZ_TRACE_FIRST_PAINT set.

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

namespace {

class FirstPaint : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            std::fprintf(stderr, "first paint\n");
            std::fflush(stderr);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    FirstPaint trace;
    window.installEventFilter(&trace);
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1088, 758);
    window.show();
    return app.exec();
}
