/*
 * Reduces a picture to a 32×18 RGB32 thumbnail and compares two thumbnails by their mean absolute
 * channel difference.
 */
#include "PictureSignature.h"

#include <cstdlib>

QImage PictureSignature::of(const QImage& picture)
{
    if (picture.isNull())
        return QImage();
    // Smooth scaling blends the source pixels of each cell, so small scaling differences between
    // windows change the signature little.
    return picture.convertToFormat(QImage::Format_RGB32)
        .scaled(kColumns, kRows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double PictureSignature::distance(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(qRed(rowA[x]) - qRed(rowB[x]))
                   + std::abs(qGreen(rowA[x]) - qGreen(rowB[x]))
                   + std::abs(qBlue(rowA[x]) - qBlue(rowB[x]));
        }
    }
    // Dividing by three channels per cell keeps the result on 0 to 255: signatures differing by 10
    // in every channel give 10.
    return double(sum) / (3.0 * a.width() * a.height());
}
