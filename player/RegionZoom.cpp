#include "player/RegionZoom.h"

#include "media/AVPlayer.h"
#include "media/LibAVFilterVideo.h"
#include "media/VideoFrame.h"
#include "media/VideoRenderer.h"
#include "player/KZPlayer.h"
#include "ui/KZDrawRectWidget.h"

void RegionZoom::clear()
{
    if (p.cropFilter) {
        p.cropFilter->uninstall();
        delete p.cropFilter;
        p.cropFilter = nullptr;
        if (p.renderer) {
            p.renderer->setOutAspectRatioMode(media::CustomAspectRation);
            p.renderer->setOutAspectRatio(kPictureAspect);
        }
        p.refreshFrame();
    }
    if (p.roiWidget)
        p.roiWidget->setSelectionEnabled(true);
}

void RegionZoom::select(double x, double y, double width, double height)
{
    clear();
    // The region is a part of the decoded picture. The renderer may still hold a
    // cropped frame of the zoom just removed, so the size is the decoder's.
    QSize frameSize = p.avPlayer->lastPresentedSourceFrame().size();
    if (frameSize.isEmpty() && p.renderer)
        frameSize = p.renderer->videoFrameSize();
    const int w = frameSize.width();
    const int h = frameSize.height();
    const int x0 = qBound(0, int(x * w), w);
    const int y0 = qBound(0, int(y * h), h);
    // FFmpeg's crop needs the region inside the frame; one pixel is kept free of
    // the right and bottom edges.
    const int cropWidth = qMax(0, qMin(int(width * w), w - x0 - 1));
    const int cropHeight = qMax(0, qMin(int(height * h), h - y0 - 1));

    if (p.renderer)
        p.renderer->setOutAspectRatioMode(media::VideoAspectRatio);
    p.cropFilter = new media::LibAVFilterVideo(p.avPlayer);
    p.cropFilter->setOptions(QString::asprintf("format=pix_fmts=rgb24,crop=%d:%d:%d:%d",
                                               cropWidth, cropHeight, x0, y0));
    p.cropFilter->installTo(p.avPlayer);
    if (p.roiWidget)
        p.roiWidget->setSelectionEnabled(false);
    p.refreshFrame();
}
