/*
 * Answers one HTTP request per loopback connection, in plain text or over TLS depending on whether
 * start was given a certificate. incomingConnection wraps the descriptor in the matching socket.
 * serve waits for the end of the header, logs the request line into requests, replies with
 * apiScript and closes.
 */
#include "MapStandInServer.h"

#include <QHostAddress>
#include <QSslSocket>

#include <memory>

MapStandInServer::MapStandInServer(QObject* parent) : QTcpServer(parent) {}

bool MapStandInServer::start(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
    // Port 0 lets the system pick a free port; apiUrl reads it back through serverPort.
    return listen(QHostAddress::LocalHost, 0);
}

QString MapStandInServer::apiUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/2.1/")
        .arg(m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(serverPort());
}

void MapStandInServer::incomingConnection(qintptr descriptor)
{
    if (m_certificate.isNull()) {
        auto socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        serve(socket);
        return;
    }
    auto socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // Clients are not asked for certificates; only the server presents one.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // serve connects its handlers before the handshake starts, so no signal from this socket is
    // missed.
    serve(socket);
    socket->startServerEncryption();
}

void MapStandInServer::serve(QTcpSocket* socket)
{
    // Both lambdas share this per-connection state through shared_ptr, so it lives as long as
    // their connections to the socket's signals.
    auto received = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, received, answered] {
        received->append(socket->readAll());
        // A header split across reads accumulates until the blank line arrives. Only the first
        // complete header is answered, and data after the answer is ignored.
        if (*answered || !received->contains("\r\n\r\n"))
            return;
        *answered = true;
        requests << QString::fromLatin1(received->left(received->indexOf("\r\n")));
        const QByteArray body = apiScript();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/javascript\r\n"
                      "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Together with Connection: close, this ends the connection after a single response.
        socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, answered] {
        // A disconnect before any answer was sent counts as abandoned.
        if (!*answered)
            ++abandonedConnections;
        socket->deleteLater();
    });
}

QByteArray MapStandInServer::apiScript()
{
    // Each constructor logs its arguments. log.routes lists only the points of polylines still in
    // the map's geoObjects, so removed lines drop out.
    return R"JS(
(function () {
    var log = { maps: 0, polylines: [], added: [], removed: [], centers: [], pans: [],
                marker: null, placemarkOptions: null, mapState: null, fullscreen: false };
    var nextId = 1;
    var theMap = null;
    function GeoObjects() { this.items = []; }
    GeoObjects.prototype.add = function (o) { this.items.push(o); log.added.push(o.standInId); };
    GeoObjects.prototype.remove = function (o) {
        var i = this.items.indexOf(o);
        if (i >= 0) this.items.splice(i, 1);
        log.removed.push(o.standInId);
    };
    function Polyline(points, properties, options) {
        this.standInId = nextId++;
        this.points = points;
        this.options = options;
        log.polylines.push({ id: this.standInId, points: points, options: options });
    }
    function Placemark(coordinates, properties, options) {
        this.standInId = nextId++;
        log.marker = coordinates;
        log.placemarkOptions = options;
        this.geometry = { setCoordinates: function (c) { log.marker = c; } };
    }
    function Map(element, state, options) {
        log.maps++;
        log.mapState = state;
        theMap = this;
        this.geoObjects = new GeoObjects();
        this.container = { enterFullscreen: function () { log.fullscreen = true; } };
    }
    Map.prototype.setCenter = function (c) { log.centers.push(c); };
    Map.prototype.panTo = function (c) { log.pans.push(c); };
    // The points of the lines on the map now.
    log.routes = function () {
        var lines = [];
        if (!theMap) return lines;
        for (var i = 0; i < theMap.geoObjects.items.length; ++i) {
            if (theMap.geoObjects.items[i].points) lines.push(theMap.geoObjects.items[i].points);
        }
        return lines;
    };
    window.standIn = log;
    window.ymaps = { ready: function (f) { setTimeout(f, 0); }, Map: Map,
                     Polyline: Polyline, Placemark: Placemark };
})();
)JS";
}
