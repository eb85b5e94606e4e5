/*
 * Helpers both back ends share: the fixed-function GL projection and the GL viewport size, in the
 * calling thread's current context, plus the primary screen's desktop geometry and pixel ratio.
 */
#include "common/painter/view/renderer.h"

#include <GL/gl.h>
#include <QGuiApplication>
#include <QScreen>

void Renderer::SetGlProjection(int width, int height, float offsetY, bool flipY, float zNear, float zFar)
{
    // -1 selects the default plane (near 0, far 10000); any other value is used as given.
    const double nearPlane = zNear == -1.0f ? 0.0 : double(zNear);
    const double farPlane = zFar == -1.0f ? 10000.0 : double(zFar);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, double(width), 0.0, double(height), nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The model-view maps y to offsetY − y: with offsetY 600, a y of 100 lands at 500.
    if (flipY) {
        glScalef(1.0f, -1.0f, 1.0f);
        glTranslatef(0.0f, -offsetY, 0.0f);
    }
}

int Renderer::GetGlViewportWidth()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return viewport[2];
}

int Renderer::GetGlViewportHeight()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return viewport[3];
}

// The desktop spans every screen, as the primary screen's virtual geometry does.
static QRect desktop_geometry()
{
    QScreen const* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

int Renderer::GetDesktopGeometryWidth()
{
    const QRect r = desktop_geometry();
    // QRect's right and left are inclusive, hence the +1; without a primary screen the empty rect
    // gives 0.
    return r.right() - r.left() + 1;
}

int Renderer::GetDesktopGeometryHeight()
{
    const QRect r = desktop_geometry();
    return r.bottom() - r.top() + 1;
}

int Renderer::GetDesktopPixelRatio()
{
    QScreen const* screen = QGuiApplication::primaryScreen();
    // Truncated to int, so a ratio of 1.5 reports 1.
    return screen ? int(screen->devicePixelRatio()) : 1;
}
