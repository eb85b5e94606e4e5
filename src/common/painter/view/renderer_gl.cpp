/*
 * Draws with fixed-function OpenGL immediate mode in the calling thread's current context. Init
 * reads the largest texture size once. The untextured primitives switch GL_TEXTURE_2D off while
 * they draw and back on afterwards, so they leave it enabled whatever it was before.
 */
#include "common/painter/view/renderer_gl.h"

#include "common/painter/base/named_mutex.h"
#include "common/painter/image/image.h"

#include <GL/gl.h>

RendererGl::RendererGl()
    : mpContextMutex(new NamedMutex("MutexGLContext", QMutex::Recursive))
{}

RendererGl::~RendererGl()
{
    delete mpContextMutex;
}

void RendererGl::Init()
{
    // Stays 0 if the query writes nothing, which is the value GetMaxTextureSize gives before Init.
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    mMaxTextureSize = size;
    mInitialized = true;
}

void RendererGl::DrawRectangle(float x, float y, float width, float height)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LINE_SMOOTH);
    glBegin(GL_LINE_LOOP);
    glVertex2f(x, y);
    glVertex2f(x + width, y);
    glVertex2f(x + width, y + height);
    glVertex2f(x, y + height);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

void RendererGl::DrawPoints(RendererPoints const& points)
{
    glDisable(GL_TEXTURE_2D);
    glPointSize(1.0f);
    glBegin(GL_POINTS);
    // Reads mCount entries from both vectors; each colour is set before its vertex.
    for (int i = 0; i < points.mCount; ++i) {
        const ColorAuc& c = points.mColors[size_t(i)];
        glColor4ub(c.r, c.g, c.b, c.a);
        glVertex2f(points.mPoints[size_t(i)].x, points.mPoints[size_t(i)].y);
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

void RendererGl::DrawImage(Image const* image, float x, float y)
{
    if (!image || !image->GetPixels())
        return;
    // The raster position is truncated to int, and the pixels are drawn from it in the image's own
    // GL format and type.
    glRasterPos2i(int(x), int(y));
    glDrawPixels(image->GetWidth(), image->GetHeight(), Image::GetGLFormat(), Image::GetGLType(),
                 image->GetPixels());
}

void RendererGl::SetColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha)
{
    glColor4ub(red, green, blue, alpha);
}

void RendererGl::SetProjection(int, float offsetY, bool flipY, float zNear, float zFar)
{
    // The box is the widget size kept in mWidth and mHeight, not the GL viewport that the Qt back
    // end projects over.
    SetGlProjection(mWidth, mHeight, offsetY, flipY, zNear, zFar);
}

void RendererGl::DrawLine(int x1, int y1, int x2, int y2, int width, unsigned char red, unsigned char green,
                          unsigned char blue, unsigned char alpha)
{
    glDisable(GL_TEXTURE_2D);
    glColor4ub(red, green, blue, alpha);
    // The colour and the line width stay set after the call.
    glLineWidth(float(width));
    glBegin(GL_LINES);
    glVertex2i(x1, y1);
    glVertex2i(x2, y2);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}
