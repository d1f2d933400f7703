#include "map/KZMapWidget.h"

#include "library/GpsTrack.h"
#include "library/KZVideoItem.h"
#include "map/KZSpeedLabel.h"
#include "map/MapLog.h"
#include "map/MapViewFactory.h"
#include "map/MapViewModule.h"
#include "platform/NetworkConnection.h"
#include "platform/PlatformSettings.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

// Degrees to radians as the route's distances have always been measured.
constexpr double kDegreeInRadians = 0.0174533;
constexpr double kEarthRadiusMetres = 6378137.0;
constexpr int kViewWidth = 320;
constexpr int kViewHeight = 334;

const QString kPageUrl = QStringLiteral("qrc:/html/yandex_jx.html");

bool inMapRange(double lat, double lon)
{
    return lat > 30.0 && lat < 90.0 && lon > -180.0 && lon < 180.0;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The API's address from the settings: https anywhere, plain http only on this
// machine (a stand-in service); anything else is not used.
QString usableApiUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    if (url.scheme() == QLatin1String("https"))
        return url.toString();
    const QHostAddress host(url.host());
    const bool local = url.host() == QLatin1String("localhost") || host.isLoopback();
    if (url.scheme() == QLatin1String("http") && local)
        return url.toString();
    return QString();
}

} // namespace

double haversineDistance(double lat1, double lon1, double lat2, double lon2)
{
    const double dLat = (lat2 - lat1) * kDegreeInRadians;
    const double dLon = (lon2 - lon1) * kDegreeInRadians;
    const double sinLat = std::sin(dLat / 2.0);
    const double sinLon = std::sin(dLon / 2.0);
    double h = sinLat * sinLat
               + std::cos(lat1 * kDegreeInRadians) * std::cos(lat2 * kDegreeInRadians) * sinLon
                     * sinLon;
    // Rounding can take h a hair past 1 for opposite points of the globe.
    h = std::clamp(h, 0.0, 1.0);
    return 2.0 * std::atan2(std::sqrt(h), std::sqrt(1.0 - h)) * kEarthRadiusMetres;
}

KZMapWidget::KZMapWidget(QWidget* parent) : QWidget(parent)
{
    queryPool.setMaxThreadCount(1);

    layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);

    mapOffLabel = new QLabel(this);
    mapOffLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    mapOffLabel->setPixmap(QPixmap(QStringLiteral(":/icons/map_off_en.png")));
    mapOffLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(mapOffLabel, 0, 0);
    mapOffLabel->show();

    // In the offline image's place: the key is our setting, so is its message.
    mapKeyLabel = new QLabel(QObject::tr("KZSTRING_MAP_KEY_MISSING"), this);
    mapKeyLabel->setObjectName(QStringLiteral("mapKeyLabel"));
    mapKeyLabel->setWordWrap(true);
    mapKeyLabel->setAlignment(Qt::AlignCenter);
    mapKeyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(mapKeyLabel, 0, 0);
    mapKeyLabel->hide();

    mapErrorLabel = new QLabel(this);
    mapErrorLabel->setObjectName(QStringLiteral("mapErrorLabel"));
    mapErrorLabel->setWordWrap(true);
    mapErrorLabel->setAlignment(Qt::AlignCenter);
    mapErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(mapErrorLabel, 1, 0);
    mapErrorLabel->hide();

    // Drawn from the event loop, after the main window's hand-off has returned.
    connect(this, &KZMapWidget::updateMap, this, &KZMapWidget::onUpdateMap,
            Qt::QueuedConnection);

    onCheckNetwork();

    networkTimer = new QTimer(this);
    networkTimer->setInterval(kNetworkPollMs);
    connect(networkTimer, &QTimer::timeout, this, &KZMapWidget::onCheckNetwork);
    networkTimer->start();

    // The panel lives as long as the process: its query must not run on into
    // the process's exit, where the settings it reads are being torn down.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        networkTimer->stop();
        queryPool.waitForDone();
    });
}

KZMapWidget::~KZMapWidget()
{
    // A query still running posts its answer to this panel; it must end first.
    queryPool.waitForDone();
    // The view's page reports the end of a load it cancels while it is deleted;
    // that report must not reach this panel once it is no longer one.
    if (webView) {
        webView->disconnect(this);
        delete webView;
        webView = nullptr;
    }
}

QString KZMapWidget::apiKey()
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString key =
        PlatformSettings::open()->value(QLatin1String(kApiKeySetting)).toString().trimmed();
    return uuid.match(key).hasMatch() ? key : QString();
}

// Runs on the query thread.
KZMapWidget::NetworkState KZMapWidget::queryNetworkState()
{
    NetworkState state;
    state.key = apiKey();
    state.apiUrl = usableApiUrl(
        PlatformSettings::open()->value(QLatin1String(kApiUrlSetting)).toString().trimmed());
    state.connected = NetworkConnection::current().isConnected();
    return state;
}

void KZMapWidget::onCheckNetwork()
{
    if (queryRunning)
        return;
    queryRunning = true;
    queryPool.start([this] {
        const NetworkState state = queryNetworkState();
        {
            const std::lock_guard<std::mutex> lock(queryMutex);
            queryResult = state;
        }
        // By name: the call carries no data of ours across the threads.
        QMetaObject::invokeMethod(this, "onNetworkQueried", Qt::QueuedConnection);
    });
}

void KZMapWidget::onNetworkQueried()
{
    NetworkState state;
    {
        const std::lock_guard<std::mutex> lock(queryMutex);
        state = queryResult;
    }
    queryRunning = false;
    applyNetworkState(state);
}

void KZMapWidget::applyNetworkState(const NetworkState& state)
{
    // Without a key the service sends no map. Online, that is not for the
    // offline image to say, which would send the user looking for a fault in
    // the connection.
    const bool usable = state.connected && !state.key.isEmpty();
    const bool keyMissing = state.connected && state.key.isEmpty();
    if (usable == networkConnected) {
        if (keyMissing != mapKeyMissing) {
            mapKeyMissing = keyMissing;
            if (!webView || !webView->isVisibleTo(this))
                showNoMap();
        }
        return;
    }
    networkConnected = usable;
    mapKeyMissing = keyMissing;
    if (networkConnected) {
        pageKey = state.key;
        pageApiUrl = state.apiUrl;
        hideNoMap();
        reloadPage();
        onUpdateMap(item);
        // With no route drawn (none yet, or the recording has gone) the panel
        // shows the offline image rather than an empty box.
        if (!webView || !webView->isVisibleTo(this))
            showNoMap();
    } else {
        if (webView)
            webView->hide();
        showNoMap();
    }
}

void KZMapWidget::showNoMap()
{
    mapKeyLabel->setVisible(mapKeyMissing);
    mapOffLabel->setVisible(!mapKeyMissing);
}

void KZMapWidget::hideNoMap()
{
    mapKeyLabel->hide();
    mapOffLabel->hide();
}

void KZMapWidget::reloadPage()
{
    if (webView)
        webView->disconnect(this);
    delete webView;
    webView = nullptr;
    routeScriptSent.clear();
    markerScriptSent.clear();
    if (!views) {
        QString error;
        views = MapViewModule::factory(&error);
        if (!views) {
            qCWarning(lcMap).noquote()
                << "map panel: the map view module cannot be loaded:" << error;
            mapErrorLabel->setText(QObject::tr("KZSTRING_MAP_MODULE_MISSING") + QLatin1Char('\n') + error);
            mapErrorLabel->show();
            return;
        }
        mapErrorLabel->hide();
    }
    webView = views->createView(this);
    webView->setFixedSize(kViewWidth, kViewHeight);
    // The module's view has these signals (MapViewFactory); it is not linked in.
    connect(webView, SIGNAL(linkClicked(QUrl)), this, SLOT(onLinkClickedSlot(QUrl)));
    connect(webView, SIGNAL(loadFinished(bool)), this, SLOT(onPageLoaded(bool)));

    QUrl url(kPageUrl, QUrl::TolerantMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), pageKey);
    if (!pageApiUrl.isEmpty())
        query.addQueryItem(QStringLiteral("api"), pageApiUrl);
    url.setQuery(query);
    views->load(webView, url);
    webView->hide();
}

QVariant KZMapWidget::evaluateScript(const QString& script)
{
    return webView ? views->evaluateJavaScript(webView, script) : QVariant();
}

void KZMapWidget::onPageLoaded(bool ok)
{
    if (!ok || !webView)
        return;
    if (!routeScriptSent.isEmpty())
        evaluateScript(routeScriptSent);
    if (!markerScriptSent.isEmpty())
        evaluateScript(markerScriptSent);
}

void KZMapWidget::setMapVisible(bool show)
{
    const bool visible = networkConnected && show;
    if (webView)
        webView->setVisible(visible);
    if (visible)
        hideNoMap();
    else
        showNoMap();
}

QString KZMapWidget::routeScript(const GpsPoint* points, int count, int* taken,
                                 double* startLat, double* startLon)
{
    QString script;
    script.reserve(200 + count * 22);
    script += QLatin1String("if (routePath) {myMap.geoObjects.remove(routePath); delete "
                            "routePath; routePath = null;}");
    script += QLatin1String("routePath = new ymaps.Polyline([");
    double previousLat = -1.0;
    double previousLon = -1.0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const double lat = points[i].latitude;
        const double lon = points[i].longitude;
        if (!inMapRange(lat, lon))
            continue;
        if (!(haversineDistance(previousLat, previousLon, lat, lon) > kRouteStepMetres))
            continue;
        previousLat = lat;
        previousLon = lon;
        if (n == 0) {
            *startLat = lat;
            *startLon = lon;
        } else {
            script += QLatin1Char(',');
        }
        script += QLatin1Char('[') + fixed(lat, 6) + QLatin1Char(',') + fixed(lon, 6)
                  + QLatin1Char(']');
        ++n;
    }
    *taken = n;
    script += QLatin1String("], {},{");
    script += QLatin1String("strokeColor: \"#FF0000\",");
    script += QLatin1String("strokeWidth: 4,");
    script += QLatin1String("strokeOpacity: 0.7");
    script += QLatin1String("});");
    script += QLatin1String("myMap.geoObjects.add(routePath);");
    if (n > 0) {
        script += QLatin1String("moveToLocation(") + fixed(*startLat, 6) + QLatin1Char(',')
                  + fixed(*startLon, 6) + QLatin1String(",0);");
    }
    return script;
}

QString KZMapWidget::markerScript(double lat, double lon, double angle)
{
    return QLatin1String("moveToLocation(") + fixed(lat, 6) + QLatin1Char(',') + fixed(lon, 6)
           + QLatin1Char(',') + fixed(angle, 2) + QLatin1Char(')');
}

void KZMapWidget::onUpdateMap(KZVideoItem* recording)
{
    if (!recording || !recording->track())
        return;
    track = recording->track();
    if (speedLabel)
        speedLabel->setGpsAvailable(track->pointCount() != 0);
    item = recording;
    routeScriptSent.clear();
    markerScriptSent.clear();

    if (!webView) {
        showNoMap();
        return;
    }
    if (!track->pointData() || track->pointCount() <= 0) {
        webView->hide();
        showNoMap();
        return;
    }

    int taken = 0;
    double startLat = 0.0;
    double startLon = 0.0;
    const QString script =
        routeScript(track->pointData(), track->pointCount(), &taken, &startLat, &startLon);
    if (taken == 0 || !networkConnected) {
        setMapVisible(false);
        return;
    }
    setMapVisible(true);
    evaluateScript(script);
    routeScriptSent = script;
}

GpsTrack* KZMapWidget::liveTrack()
{
    // The recording is a QObject: once it is deleted, item reads null.
    if (!item)
        track = nullptr;
    return track;
}

const GpsPoint* KZMapWidget::pointAt(double ratio)
{
    GpsTrack* t = liveTrack();
    if (!t)
        return nullptr;
    const int n = t->pointCount();
    const GpsPoint* points = t->pointData();
    if (n <= 0 || !points)
        return nullptr;
    const double index = std::trunc(ratio * n);
    if (!(index >= 0.0 && index < double(n)))
        return nullptr;
    return &points[int(index)];
}

const double* KZMapWidget::getGPSSpeed(double ratio)
{
    const GpsPoint* point = pointAt(ratio);
    return point ? &point->speedKmh : nullptr;
}

void KZMapWidget::getGPSLocation(double* lat, double* lon, double* angle, double ratio)
{
    const GpsPoint* point = pointAt(ratio);
    if (!point)
        return;
    *lat = point->latitude;
    *lon = point->longitude;
    *angle = point->heading;
}

void KZMapWidget::positionChanged(qlonglong current, qlonglong total)
{
    // A total of 0 takes the first point.
    const double ratio = total == 0 ? 0.0 : double(current) / double(total);
    const double* speed = getGPSSpeed(ratio);
    if (speed && *speed >= 0.0 && *speed < kSpeedLimitKmh)
        emit updateSpeed(int(*speed));

    // Without a point the position is (0, 0): far from anything sent, and out of
    // the map's range, so the next real point moves the marker again.
    double lat = 0.0;
    double lon = 0.0;
    double angle = 0.0;
    getGPSLocation(&lat, &lon, &angle, ratio);
    if (haversineDistance(lat, lon, lastSentLatitude, lastSentLongitude) > kMarkerStepMetres) {
        lastSentLatitude = lat;
        lastSentLongitude = lon;
        onMapMoveTo(lat, lon, angle);
    }
}

void KZMapWidget::onMapMoveTo(double lat, double lon, double angle)
{
    if (!webView || !inMapRange(lat, lon))
        return;
    const QString script = markerScript(lat, lon, angle);
    evaluateScript(script);
    markerScriptSent = script;
}

void KZMapWidget::forgetRecording(KZVideoItem* recording)
{
    if (recording && recording != item.data())
        return;
    const bool held = item || track;
    item = nullptr;
    track = nullptr;
    routeScriptSent.clear();
    markerScriptSent.clear();
    if (held)
        setMapVisible(false);
}

void KZMapWidget::onLinkClickedSlot(QUrl url)
{
    // Only web pages go to the browser; the page has no business opening files
    // or other programs.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}
