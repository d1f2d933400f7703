#pragma once

namespace media {

// Registers the widget renderers (VideoRendererId_Widget, VideoRendererId_OpenGLWidget)
// with VideoRenderer::create. Called once by main before any window exists.
void registerRenderers();

} // namespace media
