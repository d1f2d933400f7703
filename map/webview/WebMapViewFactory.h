#pragma once

#include "map/MapViewFactory.h"

#include <QObject>

// The web view module's entry: map views on QtWebKit (KZWebView).
class WebMapViewFactory : public QObject, public MapViewFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KZ_MAP_VIEW_FACTORY_IID)
    Q_INTERFACES(MapViewFactory)

public:
    QWidget* createView(QWidget* parent) override;
    void load(QWidget* view, const QUrl& url) override;
    QVariant evaluateJavaScript(QWidget* view, const QString& script) override;
};
