#pragma once

#include <QObject>

// Shared enums and ids of the media framework.
namespace media {
Q_NAMESPACE

enum MediaStatus {
    UnknownMediaStatus,
    NoMedia,
    LoadingMedia, // load() was called; the file is being opened on a worker thread
    LoadedMedia, // opened; play() starts at once
    StalledMedia,
    BufferingMedia,
    BufferedMedia,
    EndOfMedia, // playback reached the end of the streams by itself
    InvalidMedia // the file cannot be opened or holds nothing we can decode
};
Q_ENUM_NS(MediaStatus)

enum SeekType {
    AccurateSeek, // decode forward from the key frame to the frame shown at the target
    KeyFrameSeek, // land on the key frame at or before the target
    AnyFrameSeek // same as KeyFrameSeek here
};
Q_ENUM_NS(SeekType)

enum OutAspectRatioMode {
    RendererAspectRatio, // fill the renderer
    VideoAspectRatio, // the frame's own display aspect ratio
    CustomAspectRation // the ratio given with setOutAspectRatio (name kept as callers spell it)
};
Q_ENUM_NS(OutAspectRatioMode)

using VideoRendererId = int;
constexpr VideoRendererId VideoRendererId_Widget = 1;
constexpr VideoRendererId VideoRendererId_OpenGLWidget = 2;
constexpr VideoRendererId VideoRendererId_Null = 100;

} // namespace media
