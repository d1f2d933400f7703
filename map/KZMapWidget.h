#pragma once

#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <mutex>

class GpsTrack;
struct GpsPoint;
class KZSpeedLabel;
class KZVideoItem;
class MapViewFactory;
class QGridLayout;
class QLabel;
class QTimer;

// Great-circle distance in metres between two positions in degrees.
double haversineDistance(double lat1, double lon1, double lat2, double lon2);

// The map panel: the route of the loaded recording and the position marker on
// an online map page, and the GPS speed at the playback position for the control
// bar's read-out. Offline, without a route or with playback off it shows the
// offline image; online without a usable key for the map service it says that
// the key is missing instead. The map's web view
// comes from a module (MapViewModule) loaded when the panel first goes online;
// when it cannot be loaded the panel says so under the offline image.
//
// GUI thread only; the connection state is asked on a thread of its own.
class KZMapWidget : public QWidget
{
    Q_OBJECT

public:
    // Settings values: the map service's key (36 characters, UUID form) and,
    // optionally, the address of its JavaScript API (https, or http on this
    // machine for a stand-in).
    static constexpr const char* kApiKeySetting = "map_api_key";
    static constexpr const char* kApiUrlSetting = "map_api_url";
    // Position reports move the marker only after this much travel.
    static constexpr double kMarkerStepMetres = 20.0;
    // Route points closer than this to the point before are left out.
    static constexpr double kRouteStepMetres = 2.0;
    // Speeds from this on are GPS noise, not driving; they are not shown.
    static constexpr double kSpeedLimitKmh = 500.0;
    static constexpr int kNetworkPollMs = 2000;

    explicit KZMapWidget(QWidget* parent = nullptr);
    ~KZMapWidget() override;

    // Shows the map when online and show is set, else the offline image.
    void setMapVisible(bool show);

    // The texts evaluated in the page: the route through the points in range
    // that lie more than 2 m from the point before (taken: how many; start: the
    // first of them) and the marker move.
    static QString routeScript(const GpsPoint* points, int count, int* taken,
                               double* startLat, double* startLon);
    static QString markerScript(double lat, double lon, double angle);
    // The map service's key from the settings; empty unless it has the UUID form.
    static QString apiKey();
    // A connection query has been started and its answer is not applied yet.
    bool networkQueryRunning() const { return queryRunning; }
    // Runs script in the map page and returns its value (invalid without a view).
    QVariant evaluateScript(const QString& script);

    // The control bar's speed read-out; set by the main window.
    KZSpeedLabel* speedLabel = nullptr;

    // Read by the tests.
    QLabel* mapOffLabel = nullptr;
    // Why there is no map: the web view module could not be loaded (hidden otherwise).
    QLabel* mapErrorLabel = nullptr;
    // In the offline image's place while online without a usable key.
    QLabel* mapKeyLabel = nullptr;
    // The map page's view, made by the module; null before the first time online.
    QWidget* webView = nullptr;
    QTimer* networkTimer = nullptr;
    // The map can be shown: online, with a usable key.
    bool networkConnected = false;
    // Online, but the key is missing or not in its form.
    bool mapKeyMissing = false;

signals:
    // Draws the recording's route; queued to onUpdateMap.
    void updateMap(KZVideoItem* item);
    void updateSpeed(int speed);

public slots:
    void onMapMoveTo(double lat, double lon, double angle);
    void onUpdateMap(KZVideoItem* item);
    void onCheckNetwork();
    void onLinkClickedSlot(QUrl url);
    const double* getGPSSpeed(double ratio);
    void getGPSLocation(double* lat, double* lon, double* angle, double ratio);
    void positionChanged(qlonglong current, qlonglong total);
    // The recording has left the list (null: whatever recording the panel holds,
    // as when another list is loaded): the panel lets go of it and its track, and
    // behaves as if none had been drawn.
    void forgetRecording(KZVideoItem* item = nullptr);

private:
    struct NetworkState
    {
        bool connected = false;
        QString key;
        QString apiUrl;
    };
    static NetworkState queryNetworkState();
    // The query thread's answer has come (GUI thread).
    Q_INVOKABLE void onNetworkQueried();
    void applyNetworkState(const NetworkState& state);
    // What stands in for the map while it is not shown: the key's message when
    // the key is what is missing, else the offline image.
    void showNoMap();
    void hideNoMap();
    void reloadPage();
    Q_SLOT void onPageLoaded(bool ok);
    // The track of the recording drawn last; null once that recording is gone.
    GpsTrack* liveTrack();
    // The point at the playback ratio, null when there is none.
    const GpsPoint* pointAt(double ratio);

    QGridLayout* layout = nullptr;
    MapViewFactory* views = nullptr; // the module's, once loaded
    GpsTrack* track = nullptr; // the track of item; null once item has gone
    QPointer<KZVideoItem> item; // not owned
    // The position last sent by positionChanged.
    double lastSentLatitude = 0.0;
    double lastSentLongitude = 0.0;
    // The last route drawn, sent again when a new page has loaded (a script sent
    // while the view was still loading went to the empty document before it).
    QString routeScriptSent;
    QString markerScriptSent;
    QString pageKey;
    QString pageApiUrl;
    // One connection query at a time, on its own thread; waited for on destruction.
    QThreadPool queryPool;
    bool queryRunning = false; // GUI thread only
    std::mutex queryMutex;
    NetworkState queryResult; // guarded by queryMutex
};
