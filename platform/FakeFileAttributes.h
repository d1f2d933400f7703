#pragma once

#include "platform/FileAttributes.h"

#include <QHash>

// Attributes set by a test, per exact path; any other path cannot be read.
class FakeFileAttributes : public FileAttributes
{
public:
    bool read(const QString& path, Attributes* attributes) const override
    {
        const auto it = entries.constFind(path);
        if (it == entries.constEnd())
            return false;
        if (attributes)
            *attributes = *it;
        return true;
    }

    QHash<QString, Attributes> entries;
};
