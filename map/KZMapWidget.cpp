#include "map/KZMapWidget.h"

#include "library/GpsTrack.h"
#include "library/KZVideoItem.h"
#include "ui/KZSpeedLabel.h"

#include <QGridLayout>
#include <QLabel>

KZMapWidget::KZMapWidget(QWidget* parent) : QWidget(parent)
{
    layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);

    mapOffLabel = new QLabel(this);
    mapOffLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    mapOffLabel->setPixmap(QPixmap(QStringLiteral(":/icons/map_off_en.png")));
    mapOffLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(mapOffLabel);
    mapOffLabel->show();

    // Drawn from the event loop, after the main window's hand-off has returned.
    connect(this, &KZMapWidget::updateMap, this, &KZMapWidget::onUpdateMap,
            Qt::QueuedConnection);
}

KZMapWidget::~KZMapWidget() = default;

void KZMapWidget::setMapVisible(bool show)
{
    const bool visible = networkConnected && show;
    mapOffLabel->setVisible(!visible);
}

void KZMapWidget::onUpdateMap(KZVideoItem* recording)
{
    if (!recording || !recording->track())
        return;
    track = recording->track();
    if (speedLabel)
        speedLabel->setGpsAvailable(track->pointCount() != 0);
    item = recording;
    // TODO: draw the route on the map page once the panel has one.
    mapOffLabel->show();
}

// TODO: the GPS speed and the marker position at the playback ratio.
void KZMapWidget::positionChanged(qlonglong, qlonglong)
{
}
