/*
 * Builds the speed read-out from a fixed-size figure label and a unit label side by side.
 * setGpsAvailable switches the figure between live and "---", and onUpdateSpeed writes the number.
 * The figure's object name is what the style sheet keys on.
 */
#include "map/KZSpeedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

KZSpeedLabel::KZSpeedLabel(QWidget* parent) : QWidget(parent)
{
    auto layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    numberLabel = new QLabel(this);
    numberLabel->setObjectName(QStringLiteral("speedLabel"));
    numberLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    numberLabel->setFixedSize(94, 40);
    layout->addWidget(numberLabel);

    unitLabel = new QLabel(this);
    unitLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    unitLabel->setObjectName(QStringLiteral("kmhLabel"));
    unitLabel->setText(QObject::tr("KZSTRING_KMH"));
    unitLabel->setFixedSize(50, 40);
    unitLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    layout->addWidget(unitLabel);

    // Because the read-out starts as available, a first setGpsAvailable(true) changes nothing, and
    // the figure stays empty until a speed arrives.
    gpsAvailable = true;
}

void KZSpeedLabel::setGpsAvailable(bool available)
{
    if (available == gpsAvailable)
        return;
    numberLabel->setEnabled(available);
    unitLabel->setEnabled(available);
    if (available) {
        numberLabel->setText(QString());
        numberLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        numberLabel->setObjectName(QStringLiteral("speedLabel"));
    } else {
        numberLabel->setText(QStringLiteral("---"));
        numberLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
        // The dashes take the small unit style.
        numberLabel->setObjectName(QStringLiteral("kmhLabel"));
    }
    // Style sheet rules keyed by object name apply again only after a re-polish, so without these
    // calls the new name would not change the look.
    numberLabel->style()->unpolish(numberLabel);
    numberLabel->style()->polish(numberLabel);
    numberLabel->update();
    gpsAvailable = available;
}

void KZSpeedLabel::onUpdateSpeed(int speed)
{
    numberLabel->setText(QString::number(speed));
}

// A plain QWidget subclass does not draw its style sheet background on its own; drawing PE_Widget
// makes it do so.
void KZSpeedLabel::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
