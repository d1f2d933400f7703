#pragma once

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

// One coded picture as the camera stores it in a video chunk.
struct EncodedFrame
{
    QByteArray data; // H.264 Annex B: start code, NAL units
    bool key = false; // an IDR picture, preceded by its SPS and PPS
};

// Encodes a short synthetic clip to H.264 with libavcodec: a moving bar and,
// when a QGuiApplication exists (fonts need one), a text such as the file's
// name, so that recordings can be told apart on screen.
class H264Frames
{
public:
    struct Options
    {
        int width = 320;
        int height = 180;
        int fps = 30;
        int count = 30;
        // Frames from one key frame to the next.
        int keyInterval = 30;
        QString label;
        // A line under the label that changes with the frame (a clock, a speed);
        // unset: none.
        std::function<QString(int index)> caption;
        // Pixel size of the text; 0: a tenth of the height.
        int textPixelSize = 0;
        // A background of 8 x 8 cells, each of its own colour (hue by column,
        // brightness by row), so that any part of the picture can be told from
        // the rest; otherwise one colour that changes with the frame.
        bool grid = false;
    };

    // The frames in decoding order (no B-frames, so also in display order);
    // empty, with a reason in *error, when no H.264 encoder is available.
    static std::vector<EncodedFrame> encode(const Options& options, QString* error = nullptr);
    // The picture of frame `index`.
    static QImage picture(const Options& options, int index);
    // The grid background: cell (column, row), 0 to kGridCells - 1, and its colour.
    static constexpr int kGridCells = 8;
    static QRect gridCell(const Options& options, int column, int row);
    static QColor gridColour(int column, int row);
    // Rewrites the first start code of a frame to `length` bytes (3 or 4).
    static QByteArray withLeadingStartCode(const QByteArray& frame, int length);
};
