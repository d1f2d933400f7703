#include "ui/WindowGeometry.h"

#include <QDataStream>
#include <QRect>

namespace {

constexpr quint16 kLastKnownMajor = 2;
constexpr int kMajorOffset = 4;

} // namespace

QByteArray WindowGeometry::normalizeGeometry(const QByteArray& blob)
{
    if (blob.size() < 4)
        return QByteArray();
    QDataStream in(blob);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    in >> magic;
    if (magic != kMagic)
        return QByteArray();
    quint16 major = 0;
    quint16 minor = 0;
    in >> major >> minor;
    if (major > kLastKnownMajor)
        return QByteArray();
    QRect frame;
    QRect normal;
    qint32 screen = 0;
    in >> frame >> normal >> screen;

    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << kMagic << major << minor << frame << normal << screen << quint8(0) << quint8(0)
           << qint32(0);
    return out;
}

QByteArray WindowGeometry::asVersion2(const QByteArray& blob)
{
    if (blob.size() < kStoredSize)
        return blob;
    QDataStream in(blob);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    in >> magic >> major;
    if (magic != kMagic || major != kLastKnownMajor + 1)
        return blob;
    QByteArray out = blob.left(kStoredSize);
    QDataStream patch(&out, QIODevice::ReadWrite);
    patch.setVersion(QDataStream::Qt_4_0);
    patch.device()->seek(kMajorOffset);
    patch << kLastKnownMajor;
    return out;
}
