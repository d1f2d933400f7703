/*
 * Converts each decoded frame on the caller's thread to RGBA rows at the window's device-pixel
 * size; repaint() then uploads them to one texture and draws it as a full-window quad. showFrame
 * clears m_uploaded before repaint and returns it, so it reports whether paintGL actually reached
 * the upload. The texture and program are made in initializeGL and freed by releaseGL, both when
 * the context is about to be destroyed and from the destructor.
 */
#include "GlPlainPicture.h"

#include <QOpenGLContext>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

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

const char* const kFragmentShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 v_texCoord;
uniform sampler2D u_picture;
void main() {
    gl_FragColor = texture2D(u_picture, v_texCoord);
}
)";
} // namespace

GlPlainPicture::GlPlainPicture()
{
    // The quad covers the window: nothing of the last picture needs clearing.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

GlPlainPicture::~GlPlainPicture()
{
    // QOpenGLWidget's own destructor destroys the context after this one ran.
    disconnect(m_contextConnection);
    if (context()) {
        makeCurrent();
        releaseGL();
        doneCurrent();
    }
    sws_freeContext(m_sws);
}

bool GlPlainPicture::showFrame(const AVFrame* frame)
{
    // Device pixels: a 640×360 window at ratio 2 converts to 1280×720, the same size as the
    // viewport paintGL sets, so one texel lands on one framebuffer pixel.
    const QSize size = this->size() * devicePixelRatioF();
    // The cached context is reused while the source and destination sizes and formats stay the
    // same, and is replaced when any of them changes.
    m_sws = sws_getCachedContext(m_sws, frame->width, frame->height,
                                 AVPixelFormat(frame->format), size.width(), size.height(),
                                 AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws)
        return false;
    if (m_image.size() != size)
        m_image = QImage(size, QImage::Format_RGBA8888);
    uint8_t* dst[4] = {m_image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(m_image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return false;
    // paintGL sets this only after an upload; if the paint does not run, or takes the clearing
    // path (no program or texture), showFrame returns false.
    m_uploaded = false;
    repaint();
    return m_uploaded;
}

void GlPlainPicture::initializeGL()
{
    initializeOpenGLFunctions();
    m_program = std::make_unique<QOpenGLShaderProgram>();
    m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    m_program->bindAttributeLocation("a_position", 0);
    m_program->bindAttributeLocation("a_texCoord", 1);
    // Without a linked program paintGL only clears, so every showFrame then returns false.
    if (!m_program->link())
        m_program.reset();
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A new context holds no picture, so the next paint allocates the texture and uploads the
    // whole image.
    m_textureSize = QSize();
    m_uploaded = false;
    // initializeGL runs again for each new context; the old connection is dropped first so that
    // only one handler stays connected.
    disconnect(m_contextConnection);
    m_contextConnection = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        releaseGL();
        doneCurrent();
    });
}

void GlPlainPicture::releaseGL()
{
    // Deleting needs a current context; without one the name is only forgotten.
    if (m_texture && QOpenGLContext::currentContext())
        glDeleteTextures(1, &m_texture);
    m_texture = 0;
    m_program.reset();
}

void GlPlainPicture::paintGL()
{
    if (m_image.isNull() || !m_program || !m_texture) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    if (!m_uploaded) {
        // Each RGBA row is width × 4 bytes, always a multiple of 4, matching this alignment.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Storage is allocated again only when the size changes; otherwise the rows are written
        // into the existing texture.
        if (m_textureSize != m_image.size()) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_image.width(), m_image.height(), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, m_image.constBits());
            m_textureSize = m_image.size();
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_image.width(), m_image.height(), GL_RGBA,
                            GL_UNSIGNED_BYTE, m_image.constBits());
        }
        m_uploaded = true;
    }
    const QSize framebuffer = size() * devicePixelRatioF();
    glViewport(0, 0, framebuffer.width(), framebuffer.height());
    // The picture's top row is first in the texture.
    static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // Texture row 0, the picture's top, goes to the quad's top edge at y = 1, so v = 0 is placed
    // there.
    static const GLfloat texCoords[] = {0, 1, 1, 1, 0, 0, 1, 0};
    m_program->bind();
    m_program->setUniformValue("u_picture", 0);
    m_program->enableAttributeArray(0);
    m_program->enableAttributeArray(1);
    m_program->setAttributeArray(0, GL_FLOAT, positions, 2);
    m_program->setAttributeArray(1, GL_FLOAT, texCoords, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_program->disableAttributeArray(0);
    m_program->disableAttributeArray(1);
    m_program->release();
}
