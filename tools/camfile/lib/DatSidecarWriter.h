#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writes the .DAT file the camera keeps beside an AVI recording: a head of
// headSize bytes whose first line begins with the magic, then the sentences.
class DatSidecarWriter
{
public:
    struct Options
    {
        // The head's first line; the camera's begins with "VELM".
        QString headLine = QStringLiteral("VELM 1.0");
        int headSize = 26;
        QStringList sentences;
        // Written after each sentence; the reader splits on "$" and ignores it.
        QByteArray separator = "\r\n";
    };

    static QByteArray build(const Options& options);
    static bool write(const QString& path, const Options& options, QString* error = nullptr);
};
