/*
 * Builds the row check box on its parent; nothing else is set up.
 */
#include "ui/KZCheckBox.h"

KZCheckBox::KZCheckBox(QWidget* parent) : QCheckBox(parent)
{
}

KZCheckBox::~KZCheckBox() = default;
