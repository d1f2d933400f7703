#include "DatSidecarWriter.h"

#include <QSaveFile>

QByteArray DatSidecarWriter::build(const Options& options)
{
    // The head is the line, a line feed and NULs up to its size (cut when longer).
    QByteArray head = options.headLine.toUtf8() + '\n';
    head = head.left(qMax(0, options.headSize));
    head.append(QByteArray(qMax(0, options.headSize) - head.size(), '\0'));
    QByteArray out = head;
    for (const QString& sentence : options.sentences)
        out += sentence.toLatin1() + options.separator;
    return out;
}

bool DatSidecarWriter::write(const QString& path, const Options& options, QString* error)
{
    const QByteArray bytes = build(options);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
