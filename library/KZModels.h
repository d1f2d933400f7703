#pragma once

#include <QObject>
#include <QStringList>

// Carrier of the folder listing's name filters; never instantiated.
class KZModels : public QObject
{
    Q_OBJECT

public:
    // "*." and each entry of videoFileExtensions, in its order.
    static QStringList nameFilters();

private:
    KZModels() = delete;
};
