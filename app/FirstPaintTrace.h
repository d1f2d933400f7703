#pragma once

#include <QObject>

// With KZ_TRACE_FIRST_PAINT set, prints "first paint" on standard error when the
// watched window first paints, so that a start-up benchmark sees it from outside.
// Nothing is watched otherwise.
class FirstPaintTrace : public QObject
{
public:
    // Watches window when the environment asks for it; the trace goes with it.
    static void watch(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
