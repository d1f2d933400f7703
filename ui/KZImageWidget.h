#pragma once

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPixmap>

// Shows one captured image: zoomed between the fitted size and twice the full
// size, panned by dragging, and brightened with a raised contrast in one step
// through two 256-entry tables. Every adjustment starts from the image as loaded.
class KZImageWidget : public QGraphicsView
{
    Q_OBJECT

public:
    // No parent: the layout that takes the view in makes it a child.
    KZImageWidget();
    ~KZImageWidget() override;

    // Reads the file (format from its content); true also when nothing could be
    // read, which leaves the view empty.
    bool loadImage(const QString& path);
    // Stretches the image over the whole view; the fitted scale becomes the lower bound.
    void fitImage();
    // Scales by factor unless that passes the upper bound; below the lower bound
    // it fits instead.
    void zoomBy(double factor);
    // Slider 0 to 100: brightness up to +30 % and contrast up to 300 %.
    void setContrastLevel(int value);
    QPixmap applyBrightnessContrast(int brightness, int contrast);
    QPixmap currentPixmap() const { return pixmapItem.pixmap(); }
    QSize sizeHint() const override { return QSize(400, 400); }

    double minimumScale() const { return minScale; }
    double maximumScale() const { return maxScale; }

private:
    QGraphicsScene scene;
    QGraphicsPixmapItem pixmapItem; // after the scene: it leaves the scene first
    QImage loadedImage;
    double minScale = 0.1;
    double maxScale = 2.0;
    int brightnessTable[256] = {};
    int contrastTable[256] = {};
};
