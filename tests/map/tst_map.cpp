// The map panel in the real web view, with the map service played by a stand-in
// on the loopback interface (MapStandInServer): the route and the marker the
// page receives, the speed read-out, the offline image, reconnection, the
// certificate check of the page's requests, the connection rule of Linux, and
// the panel letting go of recordings that leave the list.

#include "GpsRecordingWriter.h"
#include "MapStandInServer.h"
#include "TestFiles.h"
#include "app/Startup.h"
#include "library/GpsTrack.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoGroup.h"
#include "library/KZVideoItem.h"
#include "library/RecordingType.h"
#include "map/KZMapWidget.h"
#include "map/KZSpeedLabel.h"
#include "map/MapViewModule.h"
#include "platform/FakeNetworkConnection.h"
#include "platform/LinuxNetworkConnection.h"
#include "platform/PlatformSettings.h"
#include "player/KZPlayer.h"
#include "ui/KZVideoListWidget.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/MainWindow.h"

#include "NmeaTrack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;
const QString kKey = QStringLiteral("0a1b2c3d-4e5f-6789-abcd-ef0123456789");

struct Fix
{
    double lat;
    double lon;
    QString knots = QStringLiteral("10.0");
};
using Fixes = QList<Fix>;
using Points = QList<QPair<double, double>>;

// ddmm.mmmmmmmm with as many degree digits as asked.
QString nmeaAngle(double degrees, int degreeDigits)
{
    degrees = qAbs(degrees);
    const int whole = int(degrees);
    return QStringLiteral("%1%2")
        .arg(whole, degreeDigits, 10, QLatin1Char('0'))
        .arg((degrees - whole) * 60.0, 11, 'f', 8, QLatin1Char('0'));
}

QString rmc(const Fix& fix)
{
    const QString body =
        QStringLiteral("GPRMC,123000,A,%1,%2,%3,%4,%5,084.4,170524,,")
            .arg(nmeaAngle(fix.lat, 2), QLatin1String(fix.lat < 0 ? "S" : "N"),
                 nmeaAngle(fix.lon, 3), QLatin1String(fix.lon < 0 ? "W" : "E"), fix.knots);
    return QLatin1Char('$') + body + QLatin1Char('*') + NmeaTrack::checksum(body);
}

QVariant evalPage(KZMapWidget& panel, const QString& script)
{
    return panel.evaluateScript(script);
}

QJsonArray pageJson(KZMapWidget& panel, const QString& expression)
{
    const QString text =
        evalPage(panel, QStringLiteral("JSON.stringify(") + expression + QLatin1Char(')'))
            .toString();
    return QJsonDocument::fromJson(("{\"v\":" + text + "}").toUtf8()).object().value("v").toArray();
}

// [[lat, lon], ...] as pairs.
Points pairsOf(const QJsonArray& array)
{
    Points points;
    for (const QJsonValue& v : array)
        points << qMakePair(v.toArray().at(0).toDouble(), v.toArray().at(1).toDouble());
    return points;
}

bool samePoints(const Points& a, const Points& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (qAbs(a[i].first - b[i].first) > 1e-6 || qAbs(a[i].second - b[i].second) > 1e-6)
            return false;
    }
    return true;
}

QString describe(const Points& points)
{
    QStringList parts;
    for (const auto& p : points)
        parts << QStringLiteral("[%1,%2]").arg(p.first, 0, 'f', 6).arg(p.second, 0, 'f', 6);
    return parts.join(QLatin1Char(','));
}

// The share of the image's pixels that equal the other's, over the smaller size.
double sameShare(const QImage& a, const QImage& b)
{
    const int w = qMin(a.width(), b.width());
    const int h = qMin(a.height(), b.height());
    if (w == 0 || h == 0)
        return 0.0;
    int same = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            same += a.pixel(x, y) == b.pixel(x, y);
    }
    return double(same) / (w * h);
}

} // namespace

Q_DECLARE_METATYPE(Fixes)
Q_DECLARE_METATYPE(Points)

class TestMap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // First: nothing before it has gone online in this process.
    void webViewModuleComesWithTheFirstMap();
    void unloadableModuleIsReported_data();
    void unloadableModuleIsReported();
    void linuxConnectionRule_data();
    void linuxConnectionRule();
    void readsKernelTablesAsTheirCopies();
    void distances_data();
    void distances();
    void scriptTexts();
    void routePoints_data();
    void routePoints();
    void markerFollowsPlayback();
    void speedReadOut_data();
    void speedReadOut();
    void offlineImageAndDashes();
    void missingKeyIsSaid_data();
    void missingKeyIsSaid();
    void reconnectionRedrawsLastRoute();
    void setMapVisible_data();
    void setMapVisible();
    void certificateErrorsFailTheRequest();
    void forgetsRecordingsLeavingTheList();

private:
    KZVideoItem* recording(const Fixes& fixes);
    std::unique_ptr<KZMapWidget> onlinePanel();
    void setOnline(KZMapWidget& panel, bool online);
    bool pageReady(KZMapWidget& panel);
    void setSetting(const char* name, const QString& value);

    QTemporaryDir m_dir;
    int m_serial = 0;
    GpsRecordingWriter m_writer;
    std::vector<std::unique_ptr<KZVideoItem>> m_items;
    FakeNetworkConnection m_connection;
    MapStandInServer m_service;
};

void TestMap::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A settings file of this run's own, before anything opens the settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    qApp->setStyleSheet(loadStyleSheet());
    NetworkConnection::setCurrent(&m_connection);
    QVERIFY(m_service.start());
    setSetting(KZMapWidget::kApiKeySetting, kKey);
    setSetting(KZMapWidget::kApiUrlSetting, m_service.apiUrl());

}

void TestMap::init()
{
    m_connection.connected = false;
    setSetting(KZMapWidget::kApiKeySetting, kKey);
    setSetting(KZMapWidget::kApiUrlSetting, m_service.apiUrl());
}

void TestMap::cleanup()
{
    m_items.clear();
    MapViewModule::setFileName(QString());
}

namespace {

// Whether a shared library whose file name holds name is mapped into this process.
bool isMapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

// The panel loads the web engine's module when it first goes online, not
// before; the map then works as before: the route reaches the page.
void TestMap::webViewModuleComesWithTheFirstMap()
{
    KZMapWidget offline;
    offline.networkTimer->stop();
    setOnline(offline, false);
    offline.onUpdateMap(recording(Fixes{{55.75, 37.6}, {55.76, 37.61}}));
    QVERIFY(!offline.webView);
    QVERIFY(!isMapped("libQt5WebKit"));
    QVERIFY(!isMapped(MapViewModule::kFileName));

    auto panel = onlinePanel();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(isMapped("libQt5WebKitWidgets"));
    QVERIFY(isMapped(MapViewModule::kFileName));
    QVERIFY(!panel->mapErrorLabel->isVisible());
    const Points route{{55.75, 37.6}, {55.76, 37.61}};
    panel->onUpdateMap(recording(Fixes{{55.75, 37.6}, {55.76, 37.61}}));
    QVERIFY(panel->webView->isVisible());
    QTRY_VERIFY(samePoints(pairsOf(pageJson(*panel, "standIn.routes()[0]")), route));
}

void TestMap::unloadableModuleIsReported_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QByteArray() << "no such file";
    QTest::newRow("not a library") << QByteArray("\x7f" "ELF but no more") << "kzmapview.so";
    QTest::newRow("empty file") << QByteArray("") << "kzmapview.so";
}

// Without a loadable module the panel says why under the offline image, keeps
// working without a map, and shows the map once the module is there.
void TestMap::unloadableModuleIsReported()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString dir = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(dir));
    const QString file = QDir(dir).filePath(QLatin1String(MapViewModule::kFileName));
    if (!content.isNull()) {
        QFile module(file);
        QVERIFY(module.open(QIODevice::WriteOnly));
        QCOMPARE(module.write(content), qint64(content.size()));
    }
    MapViewModule::setFileName(file);

    KZMapWidget panel;
    panel.networkTimer->stop();
    KZSpeedLabel speed;
    panel.speedLabel = &speed;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("map view module cannot be loaded"));
    setOnline(panel, true);
    panel.onUpdateMap(recording(Fixes{{55.75, 37.6}, {55.76, 37.61}}));
    panel.positionChanged(1, 2);
    QVERIFY(!panel.webView);
    QVERIFY(panel.mapOffLabel->isVisible());
    QVERIFY(panel.mapErrorLabel->isVisible());
    QVERIFY2(panel.mapErrorLabel->text().contains(reason), qPrintable(panel.mapErrorLabel->text()));
    QVERIFY(panel.mapErrorLabel->text().contains(QLatin1String("KZSTRING_MAP_MODULE_MISSING")));
    QVERIFY(speed.gpsAvailable);
    QVERIFY(!panel.evaluateScript(QStringLiteral("1 + 1")).isValid());

    // Back to the module of the build: the next time online the map is there.
    MapViewModule::setFileName(QString());
    setOnline(panel, false);
    setOnline(panel, true);
    QVERIFY(panel.webView);
    QVERIFY(!panel.mapErrorLabel->isVisible());
    QVERIFY(panel.webView->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(pageReady(panel), kWaitMs);
    QTRY_VERIFY(pageJson(panel, "standIn.routes()").size() == 1);
}

void TestMap::setSetting(const char* name, const QString& value)
{
    auto settings = PlatformSettings::open();
    if (value.isEmpty())
        settings->remove(QLatin1String(name));
    else
        settings->setValue(QLatin1String(name), value);
    settings->sync();
}

// A recording whose .DAT sidecar holds one sentence per fix; its track is built.
KZVideoItem* TestMap::recording(const Fixes& fixes)
{
    const QString avi = m_dir.filePath(
        QStringLiteral("DCIM/20240517_%1.AVI").arg(++m_serial, 6, 10, QLatin1Char('0')));
    QStringList sentences;
    for (const Fix& fix : fixes)
        sentences << rmc(fix);
    QString error;
    failUnlessWritten(m_writer.write(avi, sentences, GpsRecordingWriter::Sidecar, &error), avi,
                      error);
    m_items.push_back(std::make_unique<KZVideoItem>(avi, nullptr));
    KZVideoItem* item = m_items.back().get();
    item->loadAVIInfo();
    return item;
}

void TestMap::setOnline(KZMapWidget& panel, bool online)
{
    m_connection.connected = online;
    // A query already running may have read the state before; this one reads it now.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.networkQueryRunning(), kWaitMs);
    panel.onCheckNetwork();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.networkQueryRunning(), kWaitMs);
    QCOMPARE(panel.networkConnected, online);
}

bool TestMap::pageReady(KZMapWidget& panel)
{
    return panel.webView
           && evalPage(panel, QStringLiteral("typeof standIn !== 'undefined' && mapApiState"))
                  == QStringLiteral("ready");
}

std::unique_ptr<KZMapWidget> TestMap::onlinePanel()
{
    auto panel = std::make_unique<KZMapWidget>();
    panel->networkTimer->stop();
    panel->resize(320, 334);
    panel->show();
    setOnline(*panel, true);
    if (QTest::currentTestFailed())
        return panel;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(pageReady(*panel), kWaitMs); }();
    return panel;
}

// ---- The connection rule of Linux --------------------------------------------

void TestMap::linuxConnectionRule_data()
{
    QTest::addColumn<QStringList>("interfaces"); // "name flags operstate"
    QTest::addColumn<QString>("ipv4Addresses");
    QTest::addColumn<QString>("ifInet6");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("ipv6Route");
    QTest::addColumn<bool>("connected");

    const QString routeHead =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QString defaultV4 = routeHead
                              + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    const QString subnetOnly =
        routeHead + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    const QString lo = "lo 0x9 unknown";
    const QString ethUp = "eth0 0x1003 up";
    const QString ethAddress = "eth0 192.168.2.20\n";
    const QString zero32 = "00000000000000000000000000000000";
    const QString defaultV6 = zero32 + " 00 " + zero32 + " 00 fe800000000000000000000000000001 "
                              "00000400 00000001 00000000 00000003 eth0\n";
    const QString rejectV6 = zero32 + " 00 " + zero32 + " 00 " + zero32
                             + " ffffffff 00000001 00000000 00200200 lo\n";
    const QString globalV6 = "20010db8000000000000000000000020 02 40 00 80 eth0\n";
    const QString linkV6 = "fe800000000000000000000000000020 02 40 20 80 eth0\n";

    QTest::newRow("IPv4 address and default route")
        << QStringList{lo, ethUp} << ethAddress << "" << defaultV4 << "" << true;
    QTest::newRow("no default route") << QStringList{lo, ethUp} << ethAddress << "" << subnetOnly
                                      << "" << false;
    QTest::newRow("interface down (flags)") << QStringList{lo, "eth0 0x1002 down"} << ethAddress
                                            << "" << defaultV4 << "" << false;
    QTest::newRow("cable out (operstate)") << QStringList{lo, "eth0 0x1003 lowerlayerdown"}
                                           << ethAddress << "" << defaultV4 << "" << false;
    QTest::newRow("operstate unknown (tunnel)") << QStringList{lo, "eth0 0x1091 unknown"}
                                                << ethAddress << "" << defaultV4 << "" << true;
    QTest::newRow("no address") << QStringList{lo, ethUp} << "" << "" << defaultV4 << "" << false;
    QTest::newRow("loopback address only") << QStringList{lo, ethUp} << "eth0 127.0.0.2\n" << ""
                                           << defaultV4 << "" << false;
    QTest::newRow("only loopback is up")
        << QStringList{lo} << "lo 127.0.0.1\n" << "" << routeHead + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
        << "" << false;
    QTest::newRow("default route not up")
        << QStringList{lo, ethUp} << ethAddress << ""
        << routeHead + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n" << ""
        << false;
    QTest::newRow("default route through another interface")
        << QStringList{lo, ethUp, "wlan0 0x1003 down"} << ethAddress << ""
        << routeHead + "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" << ""
        << false;
    QTest::newRow("IPv6 global address and default route")
        << QStringList{lo, ethUp} << "" << globalV6 << routeHead << defaultV6 << true;
    QTest::newRow("IPv6 link-local address only")
        << QStringList{lo, ethUp} << "" << linkV6 << routeHead << defaultV6 << false;
    QTest::newRow("IPv6 unreachable default on loopback")
        << QStringList{lo, ethUp} << "" << globalV6 << routeHead << rejectV6 << false;
    QTest::newRow("IPv6 address, IPv4 default route")
        << QStringList{lo, ethUp} << "" << globalV6 << defaultV4 << "" << true;
    QTest::newRow("no tables at all") << QStringList{} << "" << "" << "" << "" << false;
}

void TestMap::linuxConnectionRule()
{
    QFETCH(QStringList, interfaces);
    QFETCH(QString, ipv4Addresses);
    QFETCH(QString, ifInet6);
    QFETCH(QString, route);
    QFETCH(QString, ipv6Route);
    QFETCH(bool, connected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    LinuxNetworkConnection::Paths paths;
    paths.sysClassNet = root.filePath(QStringLiteral("sys/class/net"));
    paths.ipv4Route = root.filePath(QStringLiteral("proc/net/route"));
    paths.ipv6Route = root.filePath(QStringLiteral("proc/net/ipv6_route"));
    paths.ifInet6 = root.filePath(QStringLiteral("proc/net/if_inet6"));
    paths.ipv4Addresses = root.filePath(QStringLiteral("addresses"));
    QVERIFY(QDir().mkpath(paths.sysClassNet));
    for (const QString& line : interfaces) {
        const QStringList f = line.split(QLatin1Char(' '));
        const QString dir = paths.sysClassNet + QLatin1Char('/') + f.at(0);
        QVERIFY(writeFileBytes(dir + QStringLiteral("/flags"), f.at(1).toLatin1() + '\n'));
        QVERIFY(writeFileBytes(dir + QStringLiteral("/operstate"), f.at(2).toLatin1() + '\n'));
    }
    QVERIFY(writeFileBytes(paths.ipv4Addresses, ipv4Addresses.toLatin1()));
    if (!ifInet6.isEmpty())
        QVERIFY(writeFileBytes(paths.ifInet6, ifInet6.toLatin1()));
    if (!route.isEmpty())
        QVERIFY(writeFileBytes(paths.ipv4Route, route.toLatin1()));
    if (!ipv6Route.isEmpty())
        QVERIFY(writeFileBytes(paths.ipv6Route, ipv6Route.toLatin1()));

    QCOMPARE(LinuxNetworkConnection(paths).isConnected(), connected);
}

// The kernel's files state a size of 0; they must be read as their copies are.
void TestMap::readsKernelTablesAsTheirCopies()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    LinuxNetworkConnection::Paths copies;
    copies.sysClassNet = root.filePath(QStringLiteral("net"));
    copies.ipv4Route = root.filePath(QStringLiteral("route"));
    copies.ipv6Route = root.filePath(QStringLiteral("ipv6_route"));
    copies.ifInet6 = root.filePath(QStringLiteral("if_inet6"));
    const LinuxNetworkConnection::Paths kernel;
    auto copy = [](const QString& from, const QString& to) {
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            return true; // absent here, absent in the copy
        return writeFileBytes(to, in.readAll());
    };
    QVERIFY(copy(kernel.ipv4Route, copies.ipv4Route));
    QVERIFY(copy(kernel.ipv6Route, copies.ipv6Route));
    QVERIFY(copy(kernel.ifInet6, copies.ifInet6));
    const QStringList names =
        QDir(kernel.sysClassNet).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        for (const char* file : {"flags", "operstate"}) {
            QVERIFY(copy(kernel.sysClassNet + '/' + name + '/' + file,
                         copies.sysClassNet + '/' + name + '/' + file));
        }
    }
    QVERIFY(!QFileInfo(kernel.ipv4Route).exists() || QFileInfo(copies.ipv4Route).size() > 0);
    QCOMPARE(LinuxNetworkConnection().isConnected(), LinuxNetworkConnection(copies).isConnected());
}

// ---- Distances and scripts ------------------------------------------------------

void TestMap::distances_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<double>("metres");
    QTest::addColumn<double>("tolerance");

    // 6378137 m x 0.0174533: the literal factor, not pi / 180 (which gives 111319.491).
    QTest::newRow("one degree of latitude") << 0.0 << 0.0 << 1.0 << 0.0 << 111319.5385 << 0.001;
    QTest::newRow("same point") << 55.75 << 37.6 << 55.75 << 37.6 << 0.0 << 0.0;
    QTest::newRow("opposite points stay finite") << 0.0 << 0.0 << 0.0 << 180.0 << 20037510.0 << 100.0;
}

void TestMap::distances()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, metres);
    QFETCH(double, tolerance);
    const double d = haversineDistance(lat1, lon1, lat2, lon2);
    QVERIFY2(std::isfinite(d) && qAbs(d - metres) <= tolerance,
             qPrintable(QString::number(d, 'f', 4)));
}

// What the page is sent, character by character.
void TestMap::scriptTexts()
{
    GpsPoint points[3];
    points[0].latitude = 55.75;
    points[0].longitude = 37.6;
    points[1].latitude = 55.7500001; // 1 cm on: left out
    points[1].longitude = 37.6;
    points[2].latitude = 55.751;
    points[2].longitude = -37.6125;
    int taken = 0;
    double lat = 0.0;
    double lon = 0.0;
    QCOMPARE(KZMapWidget::routeScript(points, 3, &taken, &lat, &lon),
             QStringLiteral("if (routePath) {myMap.geoObjects.remove(routePath); delete routePath; "
                            "routePath = null;}routePath = new ymaps.Polyline([[55.750000,37.600000],"
                            "[55.751000,-37.612500]], {},{strokeColor: \"#FF0000\",strokeWidth: 4,"
                            "strokeOpacity: 0.7});myMap.geoObjects.add(routePath);"
                            "moveToLocation(55.750000,37.600000,0);"));
    QCOMPARE(taken, 2);
    QCOMPARE(KZMapWidget::markerScript(55.7512345, 37.6, 84.0),
             QStringLiteral("moveToLocation(55.751235,37.600000,84.00)"));
}

// ---- The route in the page -----------------------------------------------------

void TestMap::routePoints_data()
{
    QTest::addColumn<Fixes>("fixes");
    QTest::addColumn<Points>("route");
    QTest::addColumn<Points>("centre"); // where the map and the marker went

    QTest::newRow("range limits are left out")
        << Fixes{{30.0, 37.0}, {55.0, 37.0}, {90.0, 37.0}, {55.1, -180.0}, {55.2, 180.0},
                 {30.0001, 179.9999}}
        << Points{{55.0, 37.0}, {30.0001, 179.9999}} << Points{{55.0, 37.0}};
    QTest::newRow("points within 2 m of the one before are left out")
        << Fixes{{55.75, 37.6}, {55.7500089, 37.6}, {55.7500178, 37.6}, {55.7500267, 37.6},
                 {55.7500356, 37.6}}
        // 0.99 m steps: 1.98 m after the first point is too close; 2.97 m is not.
        << Points{{55.75, 37.6}, {55.7500267, 37.6}} << Points{{55.75, 37.6}};
    QTest::newRow("one-point route still moves the map")
        << Fixes{{55.75, 37.6}, {55.750005, 37.600005}, {55.75, 37.6}}
        << Points{{55.75, 37.6}} << Points{{55.75, 37.6}};
    QTest::newRow("southern and western points within range")
        << Fixes{{31.5, -70.25}, {31.6, -70.35}}
        << Points{{31.5, -70.25}, {31.6, -70.35}} << Points{{31.5, -70.25}};
}

void TestMap::routePoints()
{
    QFETCH(Fixes, fixes);
    QFETCH(Points, route);
    QFETCH(Points, centre);

    auto panel = onlinePanel();
    QVERIFY(!QTest::currentTestFailed());
    // An earlier route goes when the next one is drawn.
    panel->onUpdateMap(recording(Fixes{{60.0, 30.0}, {60.1, 30.1}}));
    QTRY_COMPARE(pageJson(*panel, "standIn.routes()").size(), 1);

    panel->onUpdateMap(recording(fixes));
    QTRY_VERIFY(samePoints(pairsOf(pageJson(*panel, "standIn.routes()[0]")), route)
                && pageJson(*panel, "standIn.routes()").size() == 1);
    const QJsonArray options = pageJson(*panel, "[standIn.polylines[1].options.strokeColor,"
                                                "standIn.polylines[1].options.strokeWidth,"
                                                "standIn.polylines[1].options.strokeOpacity]");
    QCOMPARE(options, (QJsonArray{"#FF0000", 4, 0.7}));
    QVERIFY2(samePoints(pairsOf(pageJson(*panel, "[standIn.marker]")), centre),
             qPrintable(describe(pairsOf(pageJson(*panel, "[standIn.marker]")))));
    const QJsonArray centres = pageJson(*panel, "standIn.centers");
    QVERIFY(samePoints(pairsOf(QJsonArray{centres.last()}), centre));
    QVERIFY(panel->webView->isVisible());
    QVERIFY(!panel->mapOffLabel->isVisible());
}

// The marker moves only after 20 m of travel; a report without a point resets
// the last position sent, so the next point moves the marker again.
void TestMap::markerFollowsPlayback()
{
    auto panel = onlinePanel();
    QVERIFY(!QTest::currentTestFailed());
    // Ten points 9 m apart going north (0.0000809 degrees of latitude each).
    Fixes fixes;
    for (int i = 0; i < 10; ++i)
        fixes << Fix{55.75 + i * 0.0000809, 37.6};
    panel->onUpdateMap(recording(fixes));
    QTRY_COMPARE(pageJson(*panel, "standIn.routes()").size(), 1);
    const int movesBefore = pageJson(*panel, "standIn.centers").size();

    auto markerLat = [&] { return pageJson(*panel, "standIn.marker").at(0).toDouble(); };
    // Point 0: the first report is far from (0, 0), so the marker goes there.
    panel->positionChanged(0, 10000);
    QCOMPARE(pageJson(*panel, "standIn.centers").size(), movesBefore + 1);
    QVERIFY(qAbs(markerLat() - 55.75) < 1e-6);
    // Points 1 and 2: 9 and 18 m on; no move.
    panel->positionChanged(1000, 10000);
    panel->positionChanged(2000, 10000);
    QCOMPARE(pageJson(*panel, "standIn.centers").size(), movesBefore + 1);
    // Point 3: 27 m on; the marker moves there.
    panel->positionChanged(3000, 10000);
    QCOMPARE(pageJson(*panel, "standIn.centers").size(), movesBefore + 2);
    QVERIFY(qAbs(markerLat() - (55.75 + 3 * 0.0000809)) < 1e-6);
    // At the end there is no point: nothing is sent, but the last position is reset.
    panel->positionChanged(10000, 10000);
    QCOMPARE(pageJson(*panel, "standIn.centers").size(), movesBefore + 2);
    // So point 3 again (0 m from the last move) moves the marker once more.
    panel->positionChanged(3000, 10000);
    QCOMPARE(pageJson(*panel, "standIn.centers").size(), movesBefore + 3);
    QCOMPARE(pageJson(*panel, "standIn.pans").size(), pageJson(*panel, "standIn.centers").size());
}

// ---- The speed read-out ---------------------------------------------------------

void TestMap::speedReadOut_data()
{
    QTest::addColumn<QString>("knots");
    QTest::addColumn<QString>("shown"); // empty: no report

    QTest::newRow("10 knots") << "10.0" << "18";
    QTest::newRow("499.9 km/h") << "269.9244" << "499";
    QTest::newRow("exactly 500 km/h") << "269.97840172786175" << "";
    QTest::newRow("above 500 km/h") << "300.0" << "";
    QTest::newRow("negative speed") << "-1.0" << "";
    QTest::newRow("standing still") << "0.0" << "0";
}

void TestMap::speedReadOut()
{
    QFETCH(QString, knots);
    QFETCH(QString, shown);

    // Offline: positions still feed the read-out.
    KZMapWidget panel;
    panel.networkTimer->stop();
    KZSpeedLabel speed;
    panel.speedLabel = &speed;
    connect(&panel, &KZMapWidget::updateSpeed, &speed, &KZSpeedLabel::onUpdateSpeed);
    QSignalSpy reports(&panel, &KZMapWidget::updateSpeed);
    panel.onUpdateMap(recording(Fixes{{55.75, 37.6, "5.0"}, {55.76, 37.6, knots}}));
    QVERIFY(speed.gpsAvailable);
    QCOMPARE(speed.numberLabel->text(), QString());

    panel.positionChanged(1, 2); // ratio 0.5: the second point
    if (shown.isEmpty()) {
        QCOMPARE(reports.count(), 0);
        QCOMPARE(speed.numberLabel->text(), QString());
    } else {
        QCOMPARE(reports.count(), 1);
        QCOMPARE(speed.numberLabel->text(), shown);
    }
    // Beyond the end and with no duration: the end has no point, 0 takes the first.
    panel.positionChanged(2, 2);
    QCOMPARE(reports.count(), shown.isEmpty() ? 0 : 1);
    panel.positionChanged(5, 0);
    QCOMPARE(speed.numberLabel->text(), QStringLiteral("9"));
}

// Offline, and for a recording without GPS points: the offline image and "---".
void TestMap::offlineImageAndDashes()
{
    KZMapWidget panel;
    panel.networkTimer->stop();
    panel.resize(320, 334);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    KZSpeedLabel speed;
    speed.setGpsAvailable(true);
    panel.speedLabel = &speed;

    panel.onUpdateMap(recording(Fixes{}));
    QVERIFY(!speed.gpsAvailable);
    QCOMPARE(speed.numberLabel->text(), QStringLiteral("---"));
    QCOMPARE(speed.numberLabel->objectName(), QStringLiteral("kmhLabel"));
    QVERIFY(!speed.numberLabel->isEnabled());

    QVERIFY(!panel.webView);
    QVERIFY(panel.mapOffLabel->isVisible());
    const QImage offline = QImage(QStringLiteral(":/icons/map_off_en.png"))
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!offline.isNull());
    const QImage whole = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect where = panel.mapOffLabel->geometry();
    // Centred in the label, as its alignment places it.
    const QRect picture(where.topLeft()
                            + QPoint((where.width() - offline.width()) / 2,
                                     (where.height() - offline.height()) / 2),
                        offline.size());
    // The offline image over the panel's own ground (its margin), as it must look.
    QImage expected(offline.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(whole.pixel(1, 1));
    QPainter(&expected).drawImage(0, 0, offline);
    const double share = sameShare(whole.copy(picture), expected);
    QVERIFY2(share > 0.95, qPrintable(QString::number(share)));

    // A recording with points lights the read-out; offline it still shows the image.
    panel.onUpdateMap(recording(Fixes{{55.75, 37.6}}));
    QVERIFY(speed.gpsAvailable);
    QVERIFY(panel.mapOffLabel->isVisible());
    QVERIFY(!panel.webView);
}

void TestMap::missingKeyIsSaid_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("connected");
    QTest::newRow("no key, online") << "" << true;
    QTest::newRow("key not in UUID form, online")
        << "0a1b2c3d-4e5f-6789-abcd-ef012345678&x=" << true;
    QTest::newRow("no key, offline") << "" << false;
    QTest::newRow("key not in UUID form, offline")
        << "0a1b2c3d-4e5f-6789-abcd-ef012345678&x=" << false;
}

// Without a usable key the panel says so while the machine is online: the
// offline image means offline only. No map page is made without a key, and the
// panel goes back and forth with the key and the connection.
void TestMap::missingKeyIsSaid()
{
    QFETCH(QString, key);
    QFETCH(bool, connected);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("lang_en.qm"), QStringLiteral(":/language")));
    QCoreApplication::installTranslator(&translator);
    const QString said = translator.translate("QObject", "KZSTRING_MAP_KEY_MISSING");
    QVERIFY(said.contains(QLatin1String(KZMapWidget::kApiKeySetting)));

    setSetting(KZMapWidget::kApiKeySetting, key);
    KZMapWidget panel;
    panel.networkTimer->stop();
    panel.resize(320, 334);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::removeTranslator(&translator);
    const auto check = [&](bool keyShown) {
        QTRY_VERIFY_WITH_TIMEOUT(!panel.networkQueryRunning(), kWaitMs);
        panel.onCheckNetwork();
        QTRY_VERIFY_WITH_TIMEOUT(!panel.networkQueryRunning(), kWaitMs);
        QVERIFY(!panel.networkConnected);
        QVERIFY(!panel.webView || !panel.webView->isVisible());
        QCOMPARE(panel.mapKeyLabel->isVisible(), keyShown);
        QCOMPARE(panel.mapOffLabel->isVisible(), !keyShown);
    };
    m_connection.connected = connected;
    check(connected);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(panel.mapKeyLabel->text(), said);
    QVERIFY(!panel.webView);
    // A recording with a route, and the main window asking for the map, change
    // nothing of that.
    panel.onUpdateMap(recording(Fixes{{55.75, 37.6}, {55.76, 37.6}}));
    panel.setMapVisible(true);
    QCOMPARE(panel.mapKeyLabel->isVisible(), connected);
    QCOMPARE(panel.mapOffLabel->isVisible(), !connected);
    // The connection comes and goes: each time the panel tells which it is.
    m_connection.connected = !connected;
    check(!connected);
    QVERIFY(!QTest::currentTestFailed());
    m_connection.connected = connected;
    check(connected);
    QVERIFY(!QTest::currentTestFailed());

    // The same panel shows the map once the key is there, online.
    setSetting(KZMapWidget::kApiKeySetting, kKey);
    setOnline(panel, true);
    QVERIFY(panel.webView);
    QVERIFY(panel.webView->isVisible());
    QVERIFY(!panel.mapKeyLabel->isVisible());
    QVERIFY(!panel.mapOffLabel->isVisible());
    // The key goes again: the map goes, and the panel says why.
    setSetting(KZMapWidget::kApiKeySetting, key);
    QTRY_VERIFY_WITH_TIMEOUT(!panel.networkQueryRunning(), kWaitMs);
    panel.onCheckNetwork();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.networkQueryRunning(), kWaitMs);
    QVERIFY(!panel.networkConnected);
    QVERIFY(!panel.webView->isVisible());
    QVERIFY(panel.mapKeyLabel->isVisible());
    QVERIFY(!panel.mapOffLabel->isVisible());
}

// Offline and back: the view is built anew and shows the last route at once,
// without a new recording being drawn.
void TestMap::reconnectionRedrawsLastRoute()
{
    auto panel = onlinePanel();
    QVERIFY(!QTest::currentTestFailed());
    // Online before any route: the offline image, not an empty panel.
    QVERIFY(panel->mapOffLabel->isVisible());
    QVERIFY(!panel->webView->isVisible());
    const Points route{{55.75, 37.6}, {55.76, 37.61}};
    panel->onUpdateMap(recording(Fixes{{55.75, 37.6}, {55.76, 37.61}}));
    QTRY_VERIFY(samePoints(pairsOf(pageJson(*panel, "standIn.routes()[0]")), route));

    setOnline(*panel, false);
    QVERIFY(!panel->webView->isVisible());
    QVERIFY(panel->mapOffLabel->isVisible());

    QPointer<QWidget> old = panel->webView;
    setOnline(*panel, true);
    QVERIFY(!old);
    QVERIFY(panel->webView);
    QVERIFY(!panel->mapOffLabel->isVisible());
    QVERIFY(panel->webView->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(pageReady(*panel), kWaitMs);
    QTRY_VERIFY(samePoints(pairsOf(pageJson(*panel, "standIn.routes()[0]")), route));
    QCOMPARE(pageJson(*panel, "standIn.routes()").size(), 1);
}

void TestMap::setMapVisible_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("show");
    QTest::addColumn<bool>("mapShown");
    QTest::newRow("online, shown") << true << true << true;
    QTest::newRow("online, hidden") << true << false << false;
    QTest::newRow("offline, shown") << false << true << false;
    QTest::newRow("offline, hidden") << false << false << false;
}

void TestMap::setMapVisible()
{
    QFETCH(bool, online);
    QFETCH(bool, show);
    QFETCH(bool, mapShown);
    auto panel = onlinePanel();
    QVERIFY(!QTest::currentTestFailed());
    panel->onUpdateMap(recording(Fixes{{55.75, 37.6}, {55.76, 37.61}}));
    QVERIFY(panel->webView->isVisible());
    setOnline(*panel, online);
    panel->setMapVisible(!show);
    panel->setMapVisible(show);
    QCOMPARE(panel->webView->isVisible(), mapShown);
    QCOMPARE(panel->mapOffLabel->isVisible(), !mapShown);
}

// The page's requests keep the certificate check: a service with a certificate
// nobody vouches for gets no request, and the page shows the offline image.
// Trusting that certificate lets the same request through, so the server works.
void TestMap::certificateErrorsFailTheRequest()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS back end here");
    const QString certPath = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = m_dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyPath,
                   "-out", certPath});
    QVERIFY2(openssl.waitForFinished(60000) && openssl.exitCode() == 0,
             openssl.readAllStandardError().constData());
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(&certFile, QSsl::Pem);
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    QVERIFY(!certificate.isNull() && !key.isNull());

    MapStandInServer secure;
    QVERIFY(secure.start(certificate, key));
    setSetting(KZMapWidget::kApiUrlSetting, secure.apiUrl());
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();

    QStringList warnings;
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && sink)
                *sink << text;
        });
    {
        KZMapWidget panel;
        panel.networkTimer->stop();
        panel.show();
        setOnline(panel, true);
        QTRY_COMPARE_WITH_TIMEOUT(evalPage(panel, "mapApiState").toString(),
                                  QStringLiteral("failed"), kWaitMs);
        QVERIFY(secure.requests.isEmpty());
        QTRY_VERIFY(secure.abandonedConnections > 0);
        bool logged = false;
        for (const QString& w : qAsConst(warnings))
            logged |= w.contains(secure.apiUrl()) && !w.contains(kKey);
        QVERIFY2(logged, qPrintable(warnings.join('\n')));
    }
    {
        QSslConfiguration trusting = original;
        trusting.setCaCertificates(original.caCertificates() << certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        KZMapWidget panel;
        panel.networkTimer->stop();
        setOnline(panel, true);
        QTRY_VERIFY_WITH_TIMEOUT(pageReady(panel), kWaitMs);
        QCOMPARE(secure.requests.size(), 1);
        QVERIFY(secure.requests.at(0).startsWith(QStringLiteral("GET /2.1/?lang=ru_RU&apikey=")));
    }
    QSslConfiguration::setDefaultConfiguration(original);
    qInstallMessageHandler(previous);
    sink = nullptr;
    setSetting(KZMapWidget::kApiUrlSetting, m_service.apiUrl());
}

// ---- Recordings leaving the list ---------------------------------------------

// The panel lets go of the recording it drew when that recording is removed
// from the list and when another list is loaded: position reports then change
// nothing and a reconnection draws nothing. Freeing the recordings afterwards
// (as closing does) leaves nothing that reads them (AddressSanitizer run).
void TestMap::forgetsRecordingsLeavingTheList()
{
    MainWindow* w = new MainWindow(nullptr);
    w->firstShow = false;
    KZMapWidget* panel = w->mapWidget;
    panel->networkTimer->stop();
    setOnline(*panel, true);
    QTRY_VERIFY_WITH_TIMEOUT(pageReady(*panel), kWaitMs);
    KZVideoFileList* list = KZVideoFileList::instance();
    QSignalSpy speeds(panel, &KZMapWidget::updateSpeed);

    auto load = [&](const QStringList& names) {
        QList<QUrl> urls;
        for (const QString& name : names) {
            const QString path = m_dir.filePath(QStringLiteral("card/DCIM/") + name);
            QString error;
            QVERIFY2(m_writer.write(path, NmeaTrack::track(NmeaTrack::Fix(), 20),
                                    GpsRecordingWriter::Strd, &error),
                     qPrintable(error));
            urls << QUrl::fromLocalFile(path);
        }
        QSignalSpy ended(list, &KZVideoFileList::listUpdateEnd);
        QVERIFY(KZVideoFileListLoader::start(urls, false));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWaitMs);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    };
    auto draw = [&](KZVideoItem* item) {
        item->loadAVIInfo();
        QVERIFY(item->track() && item->track()->pointCount() == 20);
        emit panel->updateMap(item);
        QTRY_COMPARE(pageJson(*panel, "standIn.routes()").size(), 1);
        speeds.clear();
        emit KZPlayer::instance()->positionChanged(500, 1000);
        QCOMPARE(speeds.count(), 1);
    };
    // After the recording went: no speed, and a reconnection draws no route.
    auto checkForgotten = [&] {
        speeds.clear();
        emit KZPlayer::instance()->positionChanged(600, 1000);
        QCOMPARE(speeds.count(), 0);
        setOnline(*panel, false);
        setOnline(*panel, true);
        QTRY_VERIFY_WITH_TIMEOUT(pageReady(*panel), kWaitMs);
        QCOMPARE(pageJson(*panel, "standIn.polylines").size(), 0);
        QVERIFY(panel->mapOffLabel->isVisible() || !panel->webView->isVisible());
    };

    load({"20240517_130000.AVI", "20240517_130100.AVI"});
    QVERIFY(!QTest::currentTestFailed());
    KZVideoGroup* group = list->findGroup(TYPE_NORMAL);
    QCOMPARE(group->items.size(), 2);
    KZVideoItem* removed = group->items.at(0);
    draw(removed);
    QVERIFY(!QTest::currentTestFailed());

    // Removal from the list, as the list panel's trash button does it.
    w->listWidget->refreshList(1, nullptr);
    removed->checked = true;
    w->listWidget->onDeleteList();
    QCOMPARE(group->items.size(), 1);
    checkForgotten();
    QVERIFY(!QTest::currentTestFailed());

    // Another list loaded while a recording is drawn.
    draw(group->items.at(0));
    QVERIFY(!QTest::currentTestFailed());
    load({"20240517_130200.AVI"});
    QVERIFY(!QTest::currentTestFailed());
    checkForgotten();
    QVERIFY(!QTest::currentTestFailed());

    // Every recording and track freed, as at close; reports and reconnection read none.
    list->clear();
    emit KZPlayer::instance()->positionChanged(700, 1000);
    setOnline(*panel, false);
    setOnline(*panel, true);
    QCOMPARE(speeds.count(), 0);
    // The window stays, as in the viewer (its rows still name the freed recordings,
    // so nothing touches the list panel any more).
}

QTEST_MAIN(TestMap)
#include "tst_map.moc"
