#include "ui/KZFrameLess.h"

#include <QWidget>

KZFrameLess::KZFrameLess(QWidget* window) : QObject(nullptr), target(window)
{
    target->installEventFilter(this);
}

KZFrameLess::~KZFrameLess()
{
    target->removeEventFilter(this);
}

bool KZFrameLess::eventFilter(QObject*, QEvent*)
{
    return false;
}
