#pragma once

#include <QtPlugin>

class QString;
class QUrl;
class QVariant;
class QWidget;

// What the map panel asks of the web view module (map/webview), which the panel
// loads when it first shows a map, so that the web engine is neither loaded nor
// relocated at the viewer's start. A view made here is a widget that emits
// loadFinished(bool) when its page has loaded and linkClicked(QUrl) for a link
// the user follows (links are never followed by the view itself); it applies
// the certificate checks of KZWebView.
class MapViewFactory
{
public:
    virtual ~MapViewFactory() = default;

    virtual QWidget* createView(QWidget* parent) = 0;
    // view is one made by createView.
    virtual void load(QWidget* view, const QUrl& url) = 0;
    virtual QVariant evaluateJavaScript(QWidget* view, const QString& script) = 0;
};

#define KZ_MAP_VIEW_FACTORY_IID "kzviewer.MapViewFactory/1"
Q_DECLARE_INTERFACE(MapViewFactory, KZ_MAP_VIEW_FACTORY_IID)
