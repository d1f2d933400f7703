#pragma once

#include <QImage>

// A picture reduced to a few colour cells, so that a picture read back from the
// screen can be told from another and matched with the decoded one, whatever
// scaling and colour conversion the window that showed it used.
class PictureSignature
{
public:
    static constexpr int kColumns = 32;
    static constexpr int kRows = 18;

    // The mean colour of each cell of picture (its whole area).
    static QImage of(const QImage& picture);
    // Mean difference of two signatures per cell and colour channel, 0 to 255;
    // 255 when either is null.
    static double distance(const QImage& a, const QImage& b);
};
