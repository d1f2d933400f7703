#pragma once

#include "platform/StorageVolumes.h"

#include <QList>

// Drives set by a test. Every question is recorded in calls, as "type ROOT",
// "media ROOT" or "label ROOT", so a test can tell what was asked and in which order.
class FakeStorageVolumes : public StorageVolumes
{
public:
    struct Drive
    {
        QString root;
        DriveType type = DriveType::Removable;
        bool media = true;
        QString label;
    };

    QStringList driveRoots() const override
    {
        QStringList roots;
        for (const Drive& drive : drives)
            roots << drive.root;
        return roots;
    }

    DriveType driveType(const QString& root) const override
    {
        calls << QStringLiteral("type ") + root;
        const Drive* drive = find(root);
        return drive ? drive->type : DriveType::NoRootDir;
    }

    bool hasMedia(const QString& root) const override
    {
        calls << QStringLiteral("media ") + root;
        const Drive* drive = find(root);
        return drive && drive->media;
    }

    QString volumeLabel(const QString& root) const override
    {
        calls << QStringLiteral("label ") + root;
        const Drive* drive = find(root);
        return drive ? drive->label : QString();
    }

    QList<Drive> drives;
    mutable QStringList calls;

private:
    const Drive* find(const QString& root) const
    {
        for (const Drive& drive : drives) {
            if (drive.root == root)
                return &drive;
        }
        return nullptr;
    }
};
