#include "ui/WindowGeometry.h"

#include "platform/PlatformSettings.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QMainWindow>
#include <QRect>
#include <QScreen>

namespace {

constexpr quint16 kLastKnownMajor = 2;
constexpr int kMajorOffset = 4;
// The default size; the main window's minimum size makes it 1088 x 758.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
// A stored blob shorter than this holds no geometry.
constexpr int kMinGeometrySize = 10;

// The screen whose available area holds most of rect; the primary screen when
// none holds any of it (a screen that is gone, coordinates far off).
QScreen* screenHolding(const QRect& rect)
{
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect common = screen->availableGeometry().intersected(rect);
        const qint64 area = qint64(common.width()) * common.height();
        if (!common.isEmpty() && area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

// A restored window must lie on a screen: the stored rectangle may be a tiny
// one in a corner that the minimum size has since enlarged past the screen's
// edge, lie on a screen that is gone, or far off. It is moved inside the
// available area of the screen it overlaps most; one that cannot fit there
// gets the default size, at that area's top left when it still cannot fit.
void keepOnScreen(QMainWindow* window)
{
    QScreen* screen = screenHolding(window->frameGeometry());
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    if (area.contains(frame))
        return;
    if (frame.width() > area.width() || frame.height() > area.height()) {
        window->resize(kDefaultWidth, kDefaultHeight);
        frame = window->frameGeometry();
    }
    const int x = qMax(area.left(), qMin(frame.left(), area.right() + 1 - frame.width()));
    const int y = qMax(area.top(), qMin(frame.top(), area.bottom() + 1 - frame.height()));
    window->move(x, y);
}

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
        keepOnScreen(window);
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
