/*
 * Keeps the scene, the pixmap item and the loaded image as members. The view's transform holds the
 * zoom, and every contrast change redraws from the loaded image, so adjustments never stack.
 */
#include "ui/KZImageWidget.h"

#include <QImageReader>

KZImageWidget::KZImageWidget() : QGraphicsView(static_cast<QWidget*>(nullptr))
{
    setScene(&scene);
    scene.addItem(&pixmapItem);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setBackgroundBrush(QBrush(Qt::black, Qt::SolidPattern));
}

KZImageWidget::~KZImageWidget() = default;

bool KZImageWidget::loadImage(const QString& path)
{
    QImageReader reader(path, QByteArray());
    // Applies the orientation stored in the file; a failed read leaves a null image and an empty
    // pixmap.
    reader.setAutoTransform(true);
    loadedImage = reader.read();
    pixmapItem.setPixmap(QPixmap::fromImage(loadedImage));
    return true;
}

void KZImageWidget::fitImage()
{
    fitInView(&pixmapItem, Qt::IgnoreAspectRatio);
    // The fit ignores the aspect ratio, and only the horizontal scale is kept and compared.
    minScale = transform().m11();
}

void KZImageWidget::zoomBy(double factor)
{
    const double next = transform().m11() * factor;
    // Example: at 1.8, zooming in by 1.25 would give 2.25, so nothing happens; at 0.5 with a bound
    // of 0.45, zooming out gives 0.4 and fits instead.
    if (next > maxScale)
        return;
    if (next < minScale) {
        fitImage();
        return;
    }
    scale(factor, factor);
}

void KZImageWidget::setContrastLevel(int value)
{
    const double q = value / 100.0;
    const int brightness = int(q * 30.0);
    // Value 50 gives brightness 15 and contrast 200; value 0 gives 0 and 100, which returns the
    // image unchanged.
    const int contrast = 100 - int(q * -200.0);
    pixmapItem.setPixmap(applyBrightnessContrast(brightness, contrast));
}

QPixmap KZImageWidget::applyBrightnessContrast(int brightness, int contrast)
{
    QImage copy = loadedImage;
    if (brightness > 0 && contrast > 0 && contrast != 100 && !copy.isNull()) {
        // The tables work on four bytes a pixel.
        if (copy.format() != QImage::Format_RGB32 && copy.format() != QImage::Format_ARGB32)
            copy = copy.convertToFormat(QImage::Format_RGB32);
        else
            copy.detach();
        for (int j = 0; j < 256; ++j) {
            brightnessTable[j] = qBound(0, j + brightness * 255 / 100, 255);
            // Brightness 15 adds 38 to every channel; contrast 200 maps 200 to 273, which is
            // clamped to 255.
            contrastTable[j] = qBound(0, contrast * (j - 127) / 100 + 127, 255);
        }
        for (int y = 0; y < copy.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
            for (int x = 0; x < copy.width(); ++x) {
                const QRgb p = line[x];
                line[x] = qRgb(contrastTable[brightnessTable[qRed(p)]],
                               contrastTable[brightnessTable[qGreen(p)]],
                               contrastTable[brightnessTable[qBlue(p)]]);
            }
        }
    }
    return QPixmap::fromImage(copy);
}
