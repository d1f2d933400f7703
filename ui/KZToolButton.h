#pragma once

#include <QToolButton>

// The tool button of the interface. It takes no keyboard focus, so a receiver
// tells a button press from an automatic call by qobject_cast of its sender.
class KZToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit KZToolButton(QWidget* parent = nullptr);
};
