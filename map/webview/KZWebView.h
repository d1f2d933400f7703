#pragma once

#include <QList>
#include <QSslError>
#include <QWebView>

class QNetworkReply;

// The view of the map page. Its page's requests keep the certificate checks:
// a request whose certificate does not verify is logged and fails, so nobody on
// the path can serve the page a script of theirs.
class KZWebView : public QWebView
{
    Q_OBJECT

public:
    explicit KZWebView(QWidget* parent = nullptr);
    ~KZWebView() override;

private slots:
    void handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
};
