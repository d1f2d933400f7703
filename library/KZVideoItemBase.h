#pragma once

#include <QObject>

// Base of the recording class; it adds nothing of its own.
class KZVideoItemBase : public QObject
{
    Q_OBJECT

public:
    explicit KZVideoItemBase(QObject* parent = nullptr) : QObject(parent) {}
    ~KZVideoItemBase() override = default;
};
