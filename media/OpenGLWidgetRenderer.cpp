#include "media/OpenGLWidgetRenderer.h"

#include "media/MediaLog.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

// OpenGL ES 2's headers lack it; ES 3 and desktop OpenGL have it.
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

namespace media {

namespace {
const char* const kVertexShader = R"(
attribute vec2 a_position;
attribute vec2 a_texCoord;
varying vec2 v_texCoord;
void main() {
    gl_Position = vec4(a_position, 0.0, 1.0);
    v_texCoord = a_texCoord;
}
)";

// YUV to RGB: subtract the offsets of the range, then the matrix of the colour space.
const char* const kFragmentShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 v_texCoord;
uniform sampler2D u_y;
uniform sampler2D u_u;
uniform sampler2D u_v;
uniform mat3 u_matrix;
uniform vec3 u_offset;
uniform vec3 u_scale;
uniform float u_rgb;
void main() {
    // One fetch a texture: in a software rasterizer every fetch costs.
    vec3 first = texture2D(u_y, v_texCoord).rgb;
    vec3 yuv = vec3(first.r, texture2D(u_u, v_texCoord).r, texture2D(u_v, v_texCoord).r);
    vec3 converted = u_matrix * ((yuv - u_offset) * u_scale);
    // Packed RGB frames (the zoom's crop filter) sit whole in the first texture.
    vec3 rgb = mix(converted, first, u_rgb);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
)";

// Column-major matrices from (Y, Cb, Cr) with Cb, Cr centred on 0.
const GLfloat kBt601[9] = {1.0f, 1.0f, 1.0f, 0.0f, -0.344136f, 1.772f, 1.402f, -0.714136f, 0.0f};
const GLfloat kBt709[9] = {1.0f, 1.0f, 1.0f, 0.0f, -0.187324f, 1.8556f, 1.5748f, -0.468124f, 0.0f};

bool isPlanarYuv8(int format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    if (!desc || desc->nb_components != 3 || (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0
        || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || (desc->flags & AV_PIX_FMT_FLAG_BE) != 0)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (desc->comp[i].depth != 8 || desc->comp[i].plane != i || desc->comp[i].step != 1)
            return false;
    }
    return true;
}

bool isRgb24(int format)
{
    return format == AV_PIX_FMT_RGB24;
}

// rect (in widget coordinates, inside area) in framebuffer pixels, as the
// widget's framebuffer is sized (the widget's size times the pixel ratio).
QRect deviceRect(const QRect& rect, const QSize& area, qreal pixelRatio)
{
    const QRect device(qRound(rect.x() * pixelRatio), qRound(rect.y() * pixelRatio),
                       qRound(rect.width() * pixelRatio), qRound(rect.height() * pixelRatio));
    return device & QRect(QPoint(0, 0), area * pixelRatio);
}

// One being written, one waiting to be drawn, one being drawn.
constexpr size_t kRowsPoolSize = 3;
} // namespace

OpenGLWidgetRenderer::OpenGLWidgetRenderer(QWidget* parent) : QOpenGLWidget(parent)
{
    // The framebuffer keeps its picture between paints, so a paint without a
    // new frame draws nothing.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    // A native window of its own: each new picture composes and swaps this
    // window alone. In a window without one, Qt composes the whole top-level
    // window with OpenGL for every picture, and for every repaint of any other
    // widget in it (the position bar, the time) as well. The widgets over the
    // picture (the region zoom's band, the full-screen controls) are its
    // children and are composed over it. Neither the widgets beside it nor its
    // parents need windows of their own for that.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setRendererSize(size());
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        if (m_unswappedId != 0)
            pictureShown(std::exchange(m_unswappedId, 0));
    });
}

OpenGLWidgetRenderer::~OpenGLWidgetRenderer()
{
    detachFromPlayer();
    disconnect(m_contextConnection);
    if (context()) {
        makeCurrent();
        releaseGL();
        doneCurrent();
    }
}

namespace {

struct ContextProbe
{
    bool created = false;
    QByteArray renderer;
};

// Makes one context and asks it which implementation draws. The probe may run
// on any thread: it asks only through an offscreen surface that is a pbuffer
// (as on X), since one that is a hidden window may be made on the GUI thread alone.
const ContextProbe& contextProbe()
{
    static const ContextProbe probe = [] {
        ContextProbe result;
        if (!QGuiApplication::instance())
            return result;
        QOpenGLContext context;
        result.created = context.create();
        const bool guiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (!result.created || (!guiThread && QGuiApplication::platformName() != "xcb"))
            return result;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (surface.isValid() && context.makeCurrent(&surface)) {
            const GLubyte* name = context.functions()->glGetString(GL_RENDERER);
            if (name)
                result.renderer = QByteArray(reinterpret_cast<const char*>(name));
            context.doneCurrent();
        }
        return result;
    }();
    return probe;
}

} // namespace

bool OpenGLWidgetRenderer::canCreateContext()
{
    return contextProbe().created;
}

QByteArray OpenGLWidgetRenderer::contextRenderer()
{
    return contextProbe().renderer;
}

// Mesa's llvmpipe, softpipe and swrast ("Software Rasterizer"), Google's
// SwiftShader, Windows' own GDI renderer and its Direct3D WARP device under Mesa.
bool OpenGLWidgetRenderer::isSoftwareRasterizer(const QByteArray& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer",
                             "SwiftShader", "GDI Generic", "Basic Render Driver"}) {
        if (renderer.contains(name))
            return true;
    }
    return false;
}

bool OpenGLWidgetRenderer::isAvailable() const
{
    return canCreateContext();
}

void OpenGLWidgetRenderer::setConversion(Conversion conversion)
{
    m_conversion = conversion;
    m_drawn = false;
    m_cpuConversion.store(wantsCpu());
    update();
}

bool OpenGLWidgetRenderer::wantsCpu() const
{
    switch (m_conversion) {
    case Conversion::Shader:
        return false;
    case Conversion::Cpu:
        return true;
    case Conversion::Automatic:
        break;
    }
    return m_softwareRasterizer;
}

QImage* OpenGLWidgetRenderer::freeRowsImage(const QSize& size)
{
    // An image only the pool holds can be written: no other thread gets a new
    // reference to it but from this one. Its rows are packed (width * 4 bytes,
    // as glTexSubImage2D reads them) and swscale writes none past them.
    for (QImage& image : m_rowsPool) {
        if (image.size() == size && image.isDetached()) {
            // The GUI thread's reads of its pixels come before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            return &image;
        }
    }
    for (QImage& image : m_rowsPool) {
        if (image.isDetached() || image.size() != size) {
            image = QImage(size, QImage::Format_RGBA8888);
            return &image;
        }
    }
    if (m_rowsPool.size() >= kRowsPoolSize)
        m_rowsPool.erase(m_rowsPool.begin());
    m_rowsPool.emplace_back(size, QImage::Format_RGBA8888);
    return &m_rowsPool.back();
}

bool OpenGLWidgetRenderer::receiveFrame(const VideoFrame& frame)
{
    VideoFrame drawable = frame;
    QImage rows;
    bool ok = frame.isValid();
    if (m_cpuConversion.load()) {
        const QRect device = deviceRect(videoRect(), rendererSize(), m_devicePixelRatio.load());
        if (ok && !device.isEmpty()) {
            QImage* image = freeRowsImage(device.size());
            ok = m_converter.scaleInto(frame, image, true);
            if (ok)
                rows = *image;
        }
    } else if (!isPlanarYuv8(frame.pixelFormat()) && !isRgb24(frame.pixelFormat())) {
        drawable = m_converter.toYuv420p(frame);
        ok = drawable.isValid();
    }
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_frame = drawable;
        m_rows = rows;
    }
    const quint64 frameId = frame.id();
    QMetaObject::invokeMethod(this, [this, frameId] { paintReceived(frameId); },
                              Qt::QueuedConnection);
    return ok;
}

void OpenGLWidgetRenderer::paintReceived(quint64 frameId)
{
    update();
    // A hidden or minimised window composes nothing: the video thread waits
    // for nothing that will not come.
    if (!isVisible() || window()->isMinimized()) {
        pictureShown(frameId);
        return;
    }
    m_unswappedId = qMax(m_unswappedId, frameId);
}

void OpenGLWidgetRenderer::onGeometryChanged()
{
    QMetaObject::invokeMethod(this, QOverload<>::of(&QWidget::update), Qt::QueuedConnection);
}

void OpenGLWidgetRenderer::initializeGL()
{
    initializeOpenGLFunctions();
    m_program.reset();
    m_programFailed = false;
    // OpenGL ES 2 has no row length: there rows that are wider than the picture
    // are packed before their upload.
    const QSurfaceFormat format = context()->format();
    m_unpackRowLength = !context()->isOpenGLES() || format.majorVersion() >= 3;
    m_softwareRasterizer =
        isSoftwareRasterizer(QByteArray(reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
    m_cpuConversion.store(wantsCpu());
    m_devicePixelRatio.store(devicePixelRatioF());
    glGenTextures(3, m_textures);
    // New textures have no storage yet, whatever the last context's had.
    for (int plane = 0; plane < 3; ++plane)
        m_planeSizes[plane] = QSize();
    for (GLuint texture : m_textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    m_uploadedId = 0;
    m_hasPicture = false;
    m_drawn = false;
    // A widget moved to another window gets a new context and runs this again.
    disconnect(m_contextConnection);
    m_contextConnection = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        releaseGL();
        doneCurrent();
    });
}

bool OpenGLWidgetRenderer::ensureProgram()
{
    if (m_program || m_programFailed)
        return bool(m_program);
    m_program = std::make_unique<QOpenGLShaderProgram>();
    m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    m_program->bindAttributeLocation("a_position", 0);
    m_program->bindAttributeLocation("a_texCoord", 1);
    if (!m_program->link()) {
        qCWarning(lcMedia, "OpenGLWidgetRenderer: %s", qPrintable(m_program->log()));
        m_program.reset();
        m_programFailed = true;
        return false;
    }
    m_uniforms.y = m_program->uniformLocation("u_y");
    m_uniforms.u = m_program->uniformLocation("u_u");
    m_uniforms.v = m_program->uniformLocation("u_v");
    m_uniforms.matrix = m_program->uniformLocation("u_matrix");
    m_uniforms.offset = m_program->uniformLocation("u_offset");
    m_uniforms.scale = m_program->uniformLocation("u_scale");
    m_uniforms.rgb = m_program->uniformLocation("u_rgb");
    return true;
}

void OpenGLWidgetRenderer::releaseGL()
{
    if (m_textures[0] && QOpenGLContext::currentContext()) {
        glDeleteTextures(3, m_textures);
        std::memset(m_textures, 0, sizeof m_textures);
    }
    m_program.reset();
    m_hasPicture = false;
    m_drawn = false;
}

void OpenGLWidgetRenderer::resizeGL(int w, int h)
{
    // The framebuffer is new: its picture is drawn again.
    m_drawn = false;
    m_devicePixelRatio.store(devicePixelRatioF());
    setRendererSize(QSize(w, h));
}

QRect OpenGLWidgetRenderer::deviceVideoRect() const
{
    return deviceRect(videoRect(), size(), devicePixelRatioF());
}

// Texture `texture` gets a w x h plane of one byte (or, rgb, three bytes) a pixel.
void OpenGLWidgetRenderer::uploadPlane(int texture, const unsigned char* data, int linesize, int w,
                                       int h, bool rgb)
{
    const int pixelBytes = rgb ? 3 : 1;
    const int rowBytes = w * pixelBytes;
    const bool rowLength = linesize != rowBytes && m_unpackRowLength
                           && linesize % pixelBytes == 0;
    if (linesize != rowBytes && !rowLength) {
        // Pack the rows (a copy, no conversion).
        m_packed.resize(size_t(rowBytes) * size_t(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(m_packed.data() + size_t(y) * rowBytes, data + y * linesize,
                        size_t(rowBytes));
        data = m_packed.data();
    }
    // The rows are read where the decoder left them, its padding stepped over.
    if (rowLength)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, linesize / pixelBytes);
    const GLenum format = rgb ? GL_RGB : GL_LUMINANCE;
    glBindTexture(GL_TEXTURE_2D, m_textures[texture]);
    if (m_planeSizes[texture] != QSize(w, h) || m_planeRgb[texture] != rgb) {
        // Storage only when the plane's size or kind changes; every other
        // picture is written into the storage there is.
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, format, GL_UNSIGNED_BYTE, data);
        m_planeSizes[texture] = QSize(w, h);
        m_planeRgb[texture] = rgb;
        ++m_textureAllocations;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, data);
    }
    if (rowLength)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

bool OpenGLWidgetRenderer::upload(const VideoFrame& frame)
{
    const AVFrame* f = frame.avFrame();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_rgb = isRgb24(f->format);
    if (m_rgb) {
        uploadPlane(0, f->data[0], f->linesize[0], f->width, f->height, true);
        return true;
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!desc)
        return false;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? f->width : AV_CEIL_RSHIFT(f->width, desc->log2_chroma_w);
        const int h = plane == 0 ? f->height : AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h);
        uploadPlane(plane, f->data[plane], f->linesize[plane], w, h, false);
    }
    m_fullRange = frame.isFullRange();
    m_bt709 = f->colorspace == AVCOL_SPC_BT709
              || (f->colorspace == AVCOL_SPC_UNSPECIFIED && f->height > 576);
    return true;
}

void OpenGLWidgetRenderer::paintGL()
{
    VideoFrame frame;
    QImage rows;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        frame = m_frame;
        rows = m_rows;
    }
    const QSize framebufferSize = size() * devicePixelRatioF();
    const QRect device = deviceVideoRect();
    const bool cpu = wantsCpu();
    m_cpuConversion.store(cpu);
    const quint64 id = frame.isValid() ? frame.id() : 0;
    const bool geometryChanged =
        !m_drawn || device != m_drawnRect || framebufferSize != m_drawnSize;
    if (!geometryChanged && id == m_drawnId && cpu == m_drawnOnCpu)
        return;
    bool drawn = false;
    bool drawnOnCpu = false;
    if (frame.isValid() && m_textures[0]) {
        if (cpu)
            drawn = drawnOnCpu =
                drawRows(frame, rows, device, geometryChanged || !m_drawnOnCpu);
        if (!drawn)
            drawn = drawWithShader(frame, device, geometryChanged);
    }
    if (!drawn) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    m_drawn = true;
    m_drawnOnCpu = drawnOnCpu;
    m_drawnId = id;
    m_drawnRect = device;
    m_drawnSize = framebufferSize;
}

bool OpenGLWidgetRenderer::drawRows(const VideoFrame& frame, QImage rows, const QRect& device,
                                    bool geometryChanged)
{
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_TEXTURE)
        return false; // a multisampled framebuffer: the shader draws
    GLint texture = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
    if (device.isEmpty())
        return false;
    if (rows.size() != device.size() || rows.format() != QImage::Format_RGBA8888) {
        // Converted before a resize (or before the mode was known): again, at this size.
        if (m_paintRows.size() != device.size() || !m_paintRows.isDetached())
            m_paintRows = QImage(device.size(), QImage::Format_RGBA8888);
        if (!m_paintConverter.scaleInto(frame, &m_paintRows, true))
            return false;
        rows = m_paintRows;
    }
    if (geometryChanged) {
        // Black around the picture, once a geometry: the picture covers the rest.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const int framebufferHeight = (size() * devicePixelRatioF()).height();
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, device.x(), framebufferHeight - device.y() - device.height(),
                    device.width(), device.height(), GL_RGBA, GL_UNSIGNED_BYTE, rows.constBits());
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

bool OpenGLWidgetRenderer::drawWithShader(const VideoFrame& frame, const QRect& device,
                                          bool geometryChanged)
{
    if (!ensureProgram())
        return false;
    if (frame.id() != m_uploadedId) {
        // Frames kept for the CPU's conversion come in any format.
        const bool asIs = isPlanarYuv8(frame.pixelFormat()) || isRgb24(frame.pixelFormat());
        const VideoFrame drawable = asIs ? frame : m_paintConverter.toYuv420p(frame);
        m_hasPicture = drawable.isValid() && upload(drawable);
        m_uploadedId = frame.id();
    }
    if (!m_hasPicture)
        return false;

    if (geometryChanged) {
        // Black around the picture, once a geometry: the picture covers the rest.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const int framebufferHeight = (size() * devicePixelRatioF()).height();
    glViewport(device.x(), framebufferHeight - device.y() - device.height(), device.width(),
               device.height());

    static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const GLfloat texCoords[] = {0, 1, 1, 1, 0, 0, 1, 0};
    m_program->bind();
    for (int plane = 0; plane < 3; ++plane) {
        glActiveTexture(GLenum(GL_TEXTURE0 + plane));
        glBindTexture(GL_TEXTURE_2D, m_textures[plane]);
    }
    m_program->setUniformValue(m_uniforms.y, 0);
    m_program->setUniformValue(m_uniforms.u, 1);
    m_program->setUniformValue(m_uniforms.v, 2);
    m_program->setUniformValue(m_uniforms.rgb, m_rgb ? 1.0f : 0.0f);
    glUniformMatrix3fv(m_uniforms.matrix, 1, GL_FALSE, m_bt709 ? kBt709 : kBt601);
    if (m_fullRange) {
        m_program->setUniformValue(m_uniforms.offset, QVector3D(0.0f, 128.0f / 255, 128.0f / 255));
        m_program->setUniformValue(m_uniforms.scale, QVector3D(1.0f, 1.0f, 1.0f));
    } else {
        m_program->setUniformValue(m_uniforms.offset,
                                   QVector3D(16.0f / 255, 128.0f / 255, 128.0f / 255));
        m_program->setUniformValue(m_uniforms.scale,
                                   QVector3D(255.0f / 219, 255.0f / 224, 255.0f / 224));
    }
    m_program->enableAttributeArray(0);
    m_program->enableAttributeArray(1);
    m_program->setAttributeArray(0, GL_FLOAT, positions, 2);
    m_program->setAttributeArray(1, GL_FLOAT, texCoords, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_program->disableAttributeArray(0);
    m_program->disableAttributeArray(1);
    m_program->release();
    glActiveTexture(GL_TEXTURE0);
    return true;
}

} // namespace media
