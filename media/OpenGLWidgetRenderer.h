#pragma once

#include "media/VideoFrameConverter.h"
#include "media/VideoRenderer.h"

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

// Shows frames with OpenGL. On a GPU the Y, U and V planes go to three textures
// as they are and a fragment shader converts to RGB, so the CPU never converts
// pixels; packed RGB frames (the zoom's crop filter makes them) go to one RGB
// texture as they are, frames of other formats are first brought to planar 4:2:0.
// On a software rasterizer (Mesa's llvmpipe) every shaded pixel is CPU time, and
// the window's compositing shades the picture once more anyway; there the video
// thread converts and scales each frame with swscale to RGBA at the picture's
// size, and the rows are written straight into the widget's framebuffer texture:
// one copy, no shader. A frame is drawn once: a paint that brings neither a new
// frame nor a new geometry leaves the framebuffer as it is.
class OpenGLWidgetRenderer : public QOpenGLWidget, public VideoRenderer, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    enum class Conversion {
        Automatic, // on the CPU under a software rasterizer, in the shader on a GPU
        Shader,
        Cpu
    };

    explicit OpenGLWidgetRenderer(QWidget* parent = nullptr);
    ~OpenGLWidgetRenderer() override;

    // True when this process can make an OpenGL context (tested once).
    static bool canCreateContext();
    // The GL_RENDERER text of that context: the implementation that draws
    // (tested with the context, once); empty when none can be made or asked.
    static QByteArray contextRenderer();
    // Whether an implementation of that GL_RENDERER text draws on the CPU.
    static bool isSoftwareRasterizer(const QByteArray& renderer);

    VideoRendererId id() const override { return VideoRendererId_OpenGLWidget; }
    bool isAvailable() const override;
    QWidget* widget() override { return this; }
    // The picture is on the screen when this window's composition is swapped.
    bool reportsShown() const override { return true; }

    // GUI thread. Where the colours are converted; the next paint follows it.
    void setConversion(Conversion conversion);
    // GUI thread. True when the last picture was converted on the CPU.
    bool convertsOnCpu() const { return m_drawnOnCpu; }
    // GUI thread. How often a texture of a picture's plane was given storage in
    // this renderer's life (pictures of one size and kind reuse theirs).
    int textureAllocations() const { return m_textureAllocations; }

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
    bool wantsCpu() const;
    // Draws frame with the shader into device, clearing the framebuffer's
    // bars when geometryChanged; false when it cannot.
    bool drawWithShader(const VideoFrame& frame, const QRect& device, bool geometryChanged);
    // Writes rows (RGBA, bottom row first, the size of device) into the
    // framebuffer's texture; false when the framebuffer has no texture.
    bool drawRows(const VideoFrame& frame, QImage rows, const QRect& device, bool geometryChanged);
    // Video thread: an image of size that no other thread holds, from a small pool.
    QImage* freeRowsImage(const QSize& size);
    // The picture's rectangle in framebuffer pixels (top-left origin).
    QRect deviceVideoRect() const;
    // GUI thread: asks for the paint of the frame frameId, reported shown once
    // the composition that holds it is swapped, or at once when none will be.
    void paintReceived(quint64 frameId);

    // The context's aboutToBeDestroyed handler; the destructor disconnects it,
    // because QOpenGLWidget's own destructor destroys the context after ours ran.
    QMetaObject::Connection m_contextConnection;
    std::mutex m_frameMutex;
    VideoFrame m_frame; // guarded by m_frameMutex: the frame to draw next
    QImage m_rows; // guarded by m_frameMutex: m_frame as RGBA rows, bottom up, or null
    // Written by the GUI thread, read by the video thread.
    std::atomic<bool> m_cpuConversion{false}; // the video thread makes RGBA rows
    std::atomic<double> m_devicePixelRatio{1.0};
    VideoFrameConverter m_converter; // video thread only
    std::vector<QImage> m_rowsPool; // video thread only
    // GUI thread (GL context) only, from here on.
    VideoFrameConverter m_paintConverter; // frames that came before a resize or a mode change
    QImage m_paintRows;
    quint64 m_unswappedId = 0; // the newest frame asked to be painted and not swapped yet
    Conversion m_conversion = Conversion::Automatic;
    bool m_softwareRasterizer = false;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    bool m_programFailed = false; // linking failed in this context: not tried again
    struct Uniforms {
        int y = -1, u = -1, v = -1, matrix = -1, offset = -1, scale = -1, rgb = -1;
    } m_uniforms; // of m_program, looked up once it is linked
    bool m_unpackRowLength = false; // the context reads rows wider than a texture's
    int m_textureAllocations = 0;
    GLuint m_textures[3] = {0, 0, 0};
    QSize m_planeSizes[3];
    bool m_planeRgb[3] = {false, false, false};
    bool m_rgb = false; // the uploaded picture is packed RGB
    quint64 m_uploadedId = 0;
    bool m_hasPicture = false;
    bool m_fullRange = false;
    bool m_bt709 = false;
    std::vector<unsigned char> m_packed;
    // What the framebuffer holds: paints that would draw the same leave it.
    bool m_drawn = false;
    bool m_drawnOnCpu = false;
    quint64 m_drawnId = 0;
    QRect m_drawnRect;
    QSize m_drawnSize;
};

} // namespace media
