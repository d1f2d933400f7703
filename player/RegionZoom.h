#pragma once

#include <QRectF>

class KZPlayer;

// The player's region zoom: a region chosen on the overlay (fractions of the
// 16:9 picture) becomes an FFmpeg crop of the decoded frame, shown at the
// region's own aspect; clearing it gives back the whole frame at 16:9. Either
// way a paused picture is refreshed, and region selection is allowed only while
// no zoom is on. The state is the player's (cropFilter, roiWidget, renderer);
// its slots forward here. A region drawn on a zoomed picture zooms further into
// what was outlined. GUI thread only.
class RegionZoom
{
public:
    // Without zoom every frame is shown as 16:9, whatever its own size.
    static constexpr double kPictureAspect = 16.0 / 9.0;

    explicit RegionZoom(KZPlayer& player) : p(player) {}

    void clear();
    void select(double x, double y, double width, double height);

private:
    // Fractions of the overlay's picture area as fractions of the zoomed picture
    // the renderer shows.
    QRectF withinShownPicture(double x, double y, double width, double height) const;

    KZPlayer& p;
};
