/*
 * Returns one fixed desktop-browser user agent for every request, since the address argument is
 * never read.
 */
#include "map/webview/KZWebPage.h"

KZWebPage::KZWebPage(QObject* parent) : QWebPage(parent) {}

KZWebPage::~KZWebPage() = default;

QString KZWebPage::userAgentForUrl(const QUrl&) const
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                          "(KHTML, like Gecko) Chrome/101.0.4951.64 Safari/537.36 "
                          "Edg/101.0.1210.47");
}
