#pragma once

#include "media/VideoFrameConverter.h"
#include "media/VideoRenderer.h"

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <memory>
#include <mutex>
#include <vector>

namespace media {

// Shows frames with OpenGL: the Y, U and V planes go to three textures as they
// are and a fragment shader converts to RGB, so the CPU never converts pixels.
// Packed RGB frames (the zoom's crop filter makes them) go to one RGB texture as
// they are; frames of other formats are first brought to planar 4:2:0.
class OpenGLWidgetRenderer : public QOpenGLWidget, public VideoRenderer, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    explicit OpenGLWidgetRenderer(QWidget* parent = nullptr);
    ~OpenGLWidgetRenderer() override;

    // True when this process can make an OpenGL context (tested once).
    static bool canCreateContext();

    VideoRendererId id() const override { return VideoRendererId_OpenGLWidget; }
    bool isAvailable() const override;
    QWidget* widget() override { return this; }

protected:
    bool receiveFrame(const VideoFrame& frame) override;
    void onGeometryChanged() override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    bool upload(const VideoFrame& frame);
    // Builds the shader program at the first picture: compiling it is dear in a
    // software rasterizer, and the window's first paint needs none.
    bool ensureProgram();
    void uploadPlane(int texture, const unsigned char* data, int linesize, int w, int h, bool rgb);
    void releaseGL();

    // The context's aboutToBeDestroyed handler; the destructor disconnects it,
    // because QOpenGLWidget's own destructor destroys the context after ours ran.
    QMetaObject::Connection m_contextConnection;
    std::mutex m_frameMutex;
    VideoFrame m_frame; // guarded by m_frameMutex: the frame to draw next
    VideoFrameConverter m_converter; // video thread only
    // GUI thread (GL context) only, from here on.
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    bool m_programFailed = false; // linking failed in this context: not tried again
    GLuint m_textures[3] = {0, 0, 0};
    QSize m_planeSizes[3];
    bool m_planeRgb[3] = {false, false, false};
    bool m_rgb = false; // the uploaded picture is packed RGB
    quint64 m_uploadedId = 0;
    bool m_hasPicture = false;
    bool m_fullRange = false;
    bool m_bt709 = false;
    std::vector<unsigned char> m_packed;
};

} // namespace media
