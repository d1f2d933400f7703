#pragma once

#include <QWebPage>

// The map page's web page: it presents itself to the map service as a current
// desktop browser, whatever the address.
class KZWebPage : public QWebPage
{
    Q_OBJECT

public:
    explicit KZWebPage(QObject* parent = nullptr);
    ~KZWebPage() override;

protected:
    QString userAgentForUrl(const QUrl& url) const override;
};
