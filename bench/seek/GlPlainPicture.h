#pragma once

#include "DirectSeek.h"

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <memory>

struct SwsContext;

// The OpenGL renderer's yardstick: a plain OpenGL window that shows a decoded
// picture the shortest way a QOpenGLWidget has. libswscale converts it to RGBA
// at the window's size (bilinear, as the renderer scales on a software
// rasterizer), one texture made once takes the rows, one quad draws it, and
// repaint() paints, composes and flushes it at once.
class GlPlainPicture : public QOpenGLWidget, public DirectPicture, protected QOpenGLFunctions
{
public:
    GlPlainPicture();
    ~GlPlainPicture() override;
    GlPlainPicture(const GlPlainPicture&) = delete;
    GlPlainPicture& operator=(const GlPlainPicture&) = delete;

    bool showFrame(const AVFrame* frame) override;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseGL();

    QMetaObject::Connection m_contextConnection;
    SwsContext* m_sws = nullptr;
    QImage m_image; // the picture as RGBA rows, top row first
    bool m_uploaded = false; // m_image is in the texture
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    GLuint m_texture = 0;
    QSize m_textureSize;
};
