#pragma once

#include <QString>
#include <QStringList>

// The volume labels that the supported cameras give their cards, in their
// listed order.
extern const QStringList supportedModelNames;
// The supported models as the information box lists them: seven lines joined by
// line feeds, the first indented by one tab and the others by two.
extern const QString supportedModelsText;

// True when label equals an entry of supportedModelNames, ignoring letter case.
bool isSupportedModelName(const QString& label);
