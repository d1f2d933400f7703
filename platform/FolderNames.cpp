/*
 * Finds the entries of a folder whose bytes do not come back unchanged after a decode and
 * re-encode, and writes raw name bytes as printable text.
 */
#include "platform/FolderNames.h"

#include <QFile>

#include <cstring>
#include <dirent.h>

QList<QByteArray> undecodableFileNames(const QString& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name, int(std::strlen(entry->d_name)));
        // A name whose bytes change on this round trip cannot be rebuilt from its QString form, so
        // it is reported.
        if (QFile::encodeName(QFile::decodeName(name)) != name)
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

QString escapedName(const QByteArray& name)
{
    QString text;
    for (const char c : name) {
        const uchar byte = uchar(c);
        // The backslash is escaped too, so a literal "\x41" in a name stays apart from an escaped
        // byte.
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text;
}
