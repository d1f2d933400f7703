#include "player/RegionZoom.h"

#include "media/AVPlayer.h"
#include "media/LibAVFilterVideo.h"
#include "media/VideoFrame.h"
#include "media/VideoRenderer.h"
#include "player/KZPlayer.h"
#include "ui/KZDrawRectWidget.h"

#include <QWidget>

void RegionZoom::clear()
{
    if (p.cropFilter) {
        p.cropFilter->uninstall();
        delete p.cropFilter;
        p.cropFilter = nullptr;
        p.cropRect = QRect();
        if (p.renderer) {
            p.renderer->setOutAspectRatioMode(media::CustomAspectRation);
            p.renderer->setOutAspectRatio(kPictureAspect);
        }
        p.refreshFrame();
    }
    if (p.roiWidget)
        p.roiWidget->setSelectionEnabled(true);
}

QRectF RegionZoom::withinShownPicture(double x, double y, double width, double height) const
{
    // The overlay measures the region against its 16:9 area; a zoomed picture is
    // shown at its own aspect in the renderer's video rectangle instead.
    const QRectF area = p.roiWidget->pictureArea();
    QWidget* picture = p.renderer->widget();
    const QPoint offset = picture->mapFromGlobal(p.roiWidget->mapToGlobal(QPoint(0, 0)));
    const QRectF outlined(area.x() + x * area.width() + offset.x(),
                          area.y() + y * area.height() + offset.y(), width * area.width(),
                          height * area.height());
    const QRectF shown = p.renderer->videoRect();
    if (shown.isEmpty())
        return QRectF(x, y, width, height);
    return QRectF((outlined.x() - shown.x()) / shown.width(),
                  (outlined.y() - shown.y()) / shown.height(), outlined.width() / shown.width(),
                  outlined.height() / shown.height());
}

void RegionZoom::select(double x, double y, double width, double height)
{
    // A region drawn on a zoomed picture (selection is allowed again after a
    // switch of full screen) is a part of what that picture shows.
    const QRect zoomed = p.cropFilter ? p.cropRect : QRect();
    QRectF within(x, y, width, height);
    if (!zoomed.isEmpty() && p.roiWidget && p.renderer && p.renderer->widget())
        within = withinShownPicture(x, y, width, height);
    clear();
    // The region is a part of the decoded picture. The renderer may still hold a
    // cropped frame of the zoom just removed, so the size is the decoder's.
    QSize frameSize = p.avPlayer->lastPresentedSourceFrame().size();
    if (frameSize.isEmpty() && p.renderer)
        frameSize = p.renderer->videoFrameSize();
    const int w = frameSize.width();
    const int h = frameSize.height();
    // Whole-frame pixels: the region of the whole frame, or of the zoom shown.
    const QRect base = zoomed.isEmpty() ? QRect(0, 0, w, h) : zoomed;
    const int x0 = qBound(base.x(), base.x() + int(within.x() * base.width()),
                          base.x() + base.width());
    const int y0 = qBound(base.y(), base.y() + int(within.y() * base.height()),
                          base.y() + base.height());
    // FFmpeg's crop needs the region inside the frame; one pixel is kept free of
    // the right and bottom edges.
    int cropWidth = qMin(int(within.width() * base.width()), base.x() + base.width() - x0);
    int cropHeight = qMin(int(within.height() * base.height()), base.y() + base.height() - y0);
    cropWidth = qMax(0, qMin(cropWidth, w - x0 - 1));
    cropHeight = qMax(0, qMin(cropHeight, h - y0 - 1));

    if (p.renderer)
        p.renderer->setOutAspectRatioMode(media::VideoAspectRatio);
    p.cropFilter = new media::LibAVFilterVideo(p.avPlayer);
    p.cropFilter->setOptions(QString::asprintf("format=pix_fmts=rgb24,crop=%d:%d:%d:%d",
                                               cropWidth, cropHeight, x0, y0));
    p.cropFilter->installTo(p.avPlayer);
    p.cropRect = QRect(x0, y0, cropWidth, cropHeight);
    if (p.roiWidget)
        p.roiWidget->setSelectionEnabled(false);
    p.refreshFrame();
}
