#include "map/webview/KZWebView.h"

#include "map/webview/KZWebPage.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

KZWebView::KZWebView(QWidget* parent) : QWebView(parent)
{
    qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
    setPage(new KZWebPage(this));
    connect(page()->networkAccessManager(), &QNetworkAccessManager::sslErrors, this,
            &KZWebView::handleSslErrors);
}

KZWebView::~KZWebView() = default;

// The errors are not ignored: the reply ends with an error of its own and the
// page sees a failed load. The query (it carries the service key) is not logged.
void KZWebView::handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& error : errors)
        texts << error.errorString();
    qWarning().noquote() << "map page: refused" << reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo) << "-"
                         << texts.join(QStringLiteral("; "));
}
