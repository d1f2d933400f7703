// The brightness and contrast adjustment of the captured-image dialog on a
// 1920 x 1080 capture, for a few slider positions (target: under 15 ms median).
//
// The yardstick, timed in the same rounds and taking turns with the dialog, is
// the plainest way to the same picture: a copy of the loaded QImage, one
// 256-entry table per level (brightness and contrast folded into one) applied
// in a loop over the pixels, and the QPixmap made of it. Its picture is checked
// to be the dialog's. The line starting "ratio:" holds the medians against it.
//
// Usage: bench_capture   (needs QT_QPA_PLATFORM=offscreen or a display).

#include "MachineLoad.h"
#include "ui/KZImageWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The dialog's levels for a slider position, adjusted directly.
QPixmap plainAdjust(const QImage& loaded, int slider)
{
    const double q = slider / 100.0;
    const int brightness = int(q * 30.0);
    const int contrast = 100 - int(q * -200.0);
    uchar table[256];
    for (int j = 0; j < 256; ++j) {
        const int lifted = qBound(0, j + brightness * 255 / 100, 255);
        table[j] = uchar(qBound(0, contrast * (lifted - 127) / 100 + 127, 255));
    }
    QImage copy = loaded.convertToFormat(QImage::Format_RGB32);
    copy.detach();
    const int width = copy.width();
    for (int y = 0; y < copy.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            line[x] = qRgb(table[qRed(p)], table[qGreen(p)], table[qBlue(p)]);
        }
    }
    return QPixmap::fromImage(std::move(copy));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QImage picture(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&picture);
    for (int i = 0; i < 64; ++i)
        painter.fillRect((i % 8) * 240, (i / 8) * 135, 240, 135, QColor::fromHsv(i * 5, 200, 60 + i * 3));
    painter.end();
    const QString path = dir.filePath(QStringLiteral("capture.jpg"));
    if (!picture.save(path, "JPG")) {
        std::fprintf(stderr, "cannot write the capture\n");
        return 1;
    }
    // The picture as the dialog reads it.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage loaded = reader.read();

    KZImageWidget view;
    view.loadImage(path);
    constexpr int kRuns = 30;
    std::printf("brightness/contrast of a 1920x1080 capture, %d runs each (target < 15 ms median):\n",
                kRuns);
    QByteArray ratios;
    for (int slider : {4, 50, 100}) {
        std::vector<double> ms;
        std::vector<double> plainMs;
        for (int i = 0; i < kRuns; ++i) {
            // Each goes first in every other run.
            for (int turn = 0; turn < 2; ++turn) {
                QElapsedTimer timer;
                timer.start();
                if ((i + turn) % 2 == 0) {
                    view.setContrastLevel(slider);
                    ms.push_back(timer.nsecsElapsed() / 1e6);
                } else {
                    const QPixmap plain = plainAdjust(loaded, slider);
                    plainMs.push_back(timer.nsecsElapsed() / 1e6);
                    if (i == 0 && plain.toImage() != view.currentPixmap().toImage()) {
                        std::fprintf(stderr, "the plain adjustment differs at slider %d\n", slider);
                        return 1;
                    }
                }
            }
        }
        std::printf("  slider %3d: median %.2f ms, max %.2f ms; plain table loop median %.2f ms\n",
                    slider, median(ms), *std::max_element(ms.begin(), ms.end()), median(plainMs));
        ratios += QByteArray(ratios.isEmpty() ? "" : ", ") + "slider "
                  + QByteArray::number(slider) + " "
                  + QByteArray::number(median(ms) / median(plainMs), 'f', 2);
    }
    std::printf("ratio: brightness/contrast/plain table loop %s (load average %s)\n",
                ratios.constData(), MachineLoad::describe().constData());
    return 0;
}
