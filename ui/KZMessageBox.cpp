/*
 * After the base class shows the box, finds each label holding the box's main text and, when that
 * text measures under 180 pixels wide, gives the label a stylesheet minimum width of 180.
 */
#include "ui/KZMessageBox.h"

#include <QLabel>

KZMessageBox::KZMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons, QWidget* parent,
                           Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, buttons, parent, flags)
{
}

void KZMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    const QList<QLabel*> labels = findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (label->text() != text())
            continue;
        if (label->fontMetrics().boundingRect(label->text()).width() < kMinimumTextWidth)
            label->setStyleSheet(QStringLiteral("QLabel{min-width: %1px;}").arg(kMinimumTextWidth));
    }
}
