/*
 * Declares a QToolButton subclass whose constructor only turns keyboard focus off.
 */
#pragma once

#include <QToolButton>

class KZToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit KZToolButton(QWidget* parent = nullptr);
};
