/*
 * Fills VideoRenderer's factory table: the two widget makers give null when the process has no
 * QApplication, and the null renderer can be made in every case.
 */
#include "media/RegisterRenderers.h"

#include "media/NullRenderer.h"
#include "media/OpenGLWidgetRenderer.h"
#include "media/VideoRenderer.h"
#include "media/WidgetRenderer.h"

#include <QApplication>

namespace media {

void registerRenderers()
{
    // Widgets need a QApplication; without one there is nothing to create.
    VideoRenderer::registerRenderer(VideoRendererId_Widget, []() -> VideoRenderer* {
        // qobject_cast gives null both when no application object exists and when it is only a
        // QCoreApplication or QGuiApplication.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return nullptr;
        return new WidgetRenderer;
    });
    VideoRenderer::registerRenderer(VideoRendererId_OpenGLWidget, []() -> VideoRenderer* {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return nullptr;
        return new OpenGLWidgetRenderer;
    });
    VideoRenderer::registerRenderer(VideoRendererId_Null, []() -> VideoRenderer* {
        return new NullRenderer;
    });
}

} // namespace media
