#pragma once

#include <QFlags>
#include <QString>

// The file-system attributes the camera's recordings are judged by: whether a
// path is a folder and whether it carries the read-only mark that the camera
// sets on event recordings.
class FileAttributes
{
public:
    enum Attribute {
        ReadOnly = 0x1,
        Directory = 0x10,
    };
    Q_DECLARE_FLAGS(Attributes, Attribute)

    virtual ~FileAttributes() = default;

    // The attributes of path into *attributes; false when they cannot be read
    // (no such file, or a folder on the way cannot be searched).
    virtual bool read(const QString& path, Attributes* attributes) const = 0;

    // The implementation in use: the system's, unless a test installed another.
    static FileAttributes& current();
    // Installs a replacement (not owned); nullptr restores the system's.
    static void setCurrent(FileAttributes* attributes);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileAttributes::Attributes)
