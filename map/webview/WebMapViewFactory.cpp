/*
 * Makes the map panel's web views and lets callers load addresses and run scripts in them. load
 * and evaluateJavaScript act only on widgets that are KZWebView: any other widget is ignored, or
 * gets an empty QVariant.
 */
#include "map/webview/WebMapViewFactory.h"

#include "map/webview/KZWebView.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

QWidget* WebMapViewFactory::createView(QWidget* parent)
{
    auto* view = new KZWebView(parent);
    view->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);

    // These settings are global, so creating any view changes them for every web view in the
    // process, not just this one.
    QWebSettings* settings = QWebSettings::globalSettings();
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::AutoLoadImages, true);
    settings->setThirdPartyCookiePolicy(QWebSettings::AlwaysAllowThirdPartyCookies);
    return view;
}

void WebMapViewFactory::load(QWidget* view, const QUrl& url)
{
    if (auto* web = qobject_cast<KZWebView*>(view))
        web->load(url);
}

QVariant WebMapViewFactory::evaluateJavaScript(QWidget* view, const QString& script)
{
    auto* web = qobject_cast<KZWebView*>(view);
    return web ? web->page()->mainFrame()->evaluateJavaScript(script) : QVariant();
}
