#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>

// A stand-in for the map service on the loopback interface: it answers every
// GET with a small JavaScript API offering what the map page uses (ymaps.ready,
// Map with geoObjects, setCenter and panTo, Placemark, Polyline). The API
// records in the page's global "standIn" what it receives, so a test reads the
// page's state back with evaluateJavaScript. With a certificate it speaks TLS.
class MapStandInServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit MapStandInServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1 (any free port); with a certificate and key, over TLS.
    bool start(const QSslCertificate& certificate = QSslCertificate(),
               const QSslKey& key = QSslKey());
    // The API's address, for the "map_api_url" setting.
    QString apiUrl() const;

    // The request lines received ("GET /2.1/?lang=... HTTP/1.1"), in order.
    QStringList requests;
    // Connections whose TLS handshake failed or that closed before a request.
    int abandonedConnections = 0;

    static QByteArray apiScript();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QTcpSocket* socket);

    QSslCertificate m_certificate;
    QSslKey m_key;
};
