#pragma once

#include <QWidget>

class GpsTrack;
class KZSpeedLabel;
class KZVideoItem;
class QGridLayout;
class QLabel;

// The map panel: the route of the loaded recording and the position marker on
// an online map, and the GPS speed at the playback position for the control
// bar's read-out. Offline, without a route or with playback off it shows the
// offline image.
// TODO: the web view with the map page, the connectivity poll, the route and
// marker scripts and the speed reports.
class KZMapWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KZMapWidget(QWidget* parent = nullptr);
    ~KZMapWidget() override;

    // Shows the map when online and show is set, else the offline image.
    void setMapVisible(bool show);

    // The control bar's speed read-out; set by the main window.
    KZSpeedLabel* speedLabel = nullptr;

signals:
    // Draws the recording's route; queued to onUpdateMap.
    void updateMap(KZVideoItem* item);
    void updateSpeed(int speed);

public slots:
    void onUpdateMap(KZVideoItem* item);
    void positionChanged(qlonglong current, qlonglong total);

private:
    QGridLayout* layout = nullptr;
    GpsTrack* track = nullptr; // not owned
    KZVideoItem* item = nullptr; // not owned
    QLabel* mapOffLabel = nullptr;
    bool networkConnected = false;
};
