#include "ui/WindowGeometry.h"

#include "platform/PlatformSettings.h"

#include <QDataStream>
#include <QMainWindow>
#include <QRect>

namespace {

constexpr quint16 kLastKnownMajor = 2;
constexpr int kMajorOffset = 4;
// The default size; the main window's minimum size makes it 1088 x 758.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
// A stored blob shorter than this holds no geometry.
constexpr int kMinGeometrySize = 10;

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

void WindowGeometry::restoreWindowGeometry(QMainWindow* window)
{
    const auto settings = PlatformSettings::open();
    if (settings->contains(QStringLiteral("geometry"))) {
        window->restoreGeometry(
            normalizeGeometry(settings->value(QStringLiteral("geometry")).toByteArray()));
        window->restoreState(settings->value(QStringLiteral("windowState")).toByteArray(), 0);
    } else {
        window->resize(kDefaultWidth, kDefaultHeight);
    }
}

QByteArray WindowGeometry::defaultGeometry(QMainWindow* window)
{
    window->resize(kDefaultWidth, kDefaultHeight);
    return window->saveGeometry();
}

void WindowGeometry::store(QMainWindow* window, bool normal, const QByteArray& normalGeometry)
{
    QByteArray geometry;
    if (normal) {
        geometry = normalizeGeometry(asVersion2(window->saveGeometry()));
    } else {
        geometry = normalizeGeometry(asVersion2(normalGeometry));
        if (geometry.size() < kMinGeometrySize) {
            // Stored in the same form as any other, so that the next start
            // reads it: the default size.
            geometry = normalizeGeometry(asVersion2(defaultGeometry(window)));
        }
    }
    const auto settings = PlatformSettings::open();
    settings->setValue(QStringLiteral("geometry"), geometry);
    settings->setValue(QStringLiteral("windowState"), window->saveState(0));
}
