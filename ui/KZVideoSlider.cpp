/*
 * Builds the position bar as one horizontal row: a 5-pixel spacer, the elapsed label, a "/" label,
 * the total label, the slider and a 4-pixel spacer. The player drives the slider and sends
 * positions in milliseconds, which onPositionChanged turns into text through formatDurationMs.
 * setActive(false) disables the slider and calls reset, putting the slider and both labels back to
 * zero.
 */
#include "ui/KZVideoSlider.h"

#include "library/RecordingNames.h"
#include "ui/KZSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <limits>

namespace {

const QString kZeroTime = QStringLiteral("00:00");

// Milliseconds as formatDurationMs takes them: below zero counts as zero.
quint32 toDurationMs(qlonglong ms)
{
    // Clamps into 0..quint32 max, so the cast never wraps: -500 becomes 0 rather than a huge
    // unsigned value, and anything above 4294967295 stays at that maximum.
    const qlonglong most = std::numeric_limits<quint32>::max();
    return quint32(std::clamp<qlonglong>(ms, 0, most));
}

QLabel* addTimeLabel(QWidget* parent, QHBoxLayout* layout, const char* objectName)
{
    auto label = new QLabel(kZeroTime, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // A fixed 50-pixel width keeps the slider from moving sideways as the time text grows or
    // shrinks.
    label->setFixedWidth(50);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return label;
}

} // namespace

KZVideoSlider::KZVideoSlider(QWidget* parent) : QWidget(parent)
{
    barLayout = new QHBoxLayout(this);
    barLayout->setSpacing(4);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setAlignment(Qt::AlignLeft);

    barLayout->addSpacerItem(new QSpacerItem(5, 0, QSizePolicy::Fixed, QSizePolicy::Maximum));
    elapsedLabel = addTimeLabel(this, barLayout, "timeLabel");
    auto separator = new QLabel(QStringLiteral("/"), this);
    // Shares the elapsed label's object name, so the stylesheet styles the separator like that
    // label.
    separator->setObjectName(QStringLiteral("timeLabel"));
    barLayout->addWidget(separator);
    totalLabel = addTimeLabel(this, barLayout, "timeLabelTotal");

    videoSlider = new KZSlider(this);
    videoSlider->setTracking(true);
    videoSlider->setObjectName(QStringLiteral("videoSlider"));
    videoSlider->setRange(0, 1000); // the player sets the real maximum at each start
    barLayout->addWidget(videoSlider);
    barLayout->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Fixed, QSizePolicy::Maximum));
}

void KZVideoSlider::reset()
{
    videoSlider->setValue(0);
    totalLabel->setText(kZeroTime);
    elapsedLabel->setText(kZeroTime);
}

void KZVideoSlider::setActive(bool active)
{
    if (active) {
        videoSlider->setEnabled(true);
        return;
    }
    videoSlider->setEnabled(false);
    // A disabled bar shows 00:00 and position 0 instead of the last recording's times.
    reset();
}

void KZVideoSlider::onPositionChanged(qlonglong current, qlonglong total)
{
    totalLabel->setText(formatDurationMs(toDurationMs(total)));
    elapsedLabel->setText(formatDurationMs(toDurationMs(current)));
}

void KZVideoSlider::paintEvent(QPaintEvent*)
{
    // Lets the stylesheet's background and border apply to this plain widget.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
