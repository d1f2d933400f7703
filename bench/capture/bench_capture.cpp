// The brightness and contrast adjustment of the captured-image dialog on a
// 1920 x 1080 capture, for a few slider positions (target: under 15 ms median).
//
// Usage: bench_capture   (needs QT_QPA_PLATFORM=offscreen or a display).

#include "ui/KZImageWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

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

    KZImageWidget view;
    view.loadImage(path);
    constexpr int kRuns = 30;
    std::printf("brightness/contrast of a 1920x1080 capture, %d runs each (target < 15 ms median):\n",
                kRuns);
    for (int slider : {4, 50, 100}) {
        std::vector<double> ms;
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer timer;
            timer.start();
            view.setContrastLevel(slider);
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("  slider %3d: median %.2f ms, max %.2f ms\n", slider, ms[ms.size() / 2],
                    ms.back());
    }
    return 0;
}
