/*
 * Tool button that never takes keyboard focus from clicks or tabbing.
 */
#include "ui/KZToolButton.h"

KZToolButton::KZToolButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}
