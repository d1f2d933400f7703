#include "app/FirstPaintTrace.h"

#include <QEvent>
#include <QWidget>

#include <cstdio>

void FirstPaintTrace::watch(QWidget* window)
{
    if (qEnvironmentVariableIsEmpty("KZ_TRACE_FIRST_PAINT"))
        return;
    window->installEventFilter(new FirstPaintTrace(window));
}

bool FirstPaintTrace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        std::fprintf(stderr, "first paint\n");
        std::fflush(stderr);
        watched->removeEventFilter(this);
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}
