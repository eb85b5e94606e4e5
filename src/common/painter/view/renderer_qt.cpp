/*
 * Draws through the borrowed QPainter, and each drawing call returns without drawing while it is
 * unset. Images are wrapped in a QImage over their own pixels. Only the projection still goes to
 * GL, over the current GL viewport.
 */
#include "common/painter/view/renderer_qt.h"

#include "common/painter/image/image.h"

#include <QPainter>
#include <QPainterPath>

void RendererQt::DrawRectangle(float x, float y, float width, float height)
{
    if (!mpPainter)
        return;
    // Position and size are truncated to int, so a width of 10.9 draws 10.
    const QRect r{int(x), int(y), int(width), int(height)};
    mpPainter->drawRects(&r, 1);
}

void RendererQt::DrawPoints(RendererPoints const& points)
{
    if (!mpPainter)
        return;
    for (int i = 0; i < points.mCount; ++i) {
        const ColorAuc& c = points.mColors[size_t(i)];
        // Each point gets its own one-pixel square-cap pen in its colour; the last point's pen
        // stays set on the painter.
        mpPainter->setPen(
            QPen(QBrush(QColor(c.r, c.g, c.b, c.a)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const Coord2d<float>& p = points.mPoints[size_t(i)];
        mpPainter->drawPoint(int(p.x), int(p.y));
    }
}

void RendererQt::DrawImage(Image const* image, float x, float y)
{
    // The widget this renderer serves has no OpenGL context, so the image goes through the painter.
    if (!mpPainter || !image || !image->GetPixels())
        return;
    // The QImage reads the image's buffer in place, with rows of 4 bytes per pixel, and it lives
    // only for this draw.
    const QImage view(image->GetPixels(), image->GetWidth(), image->GetHeight(), 4 * image->GetWidth(),
                      Image::GetQImageFormat());
    mpPainter->drawImage(QPoint(int(x), int(y)), view);
}

void RendererQt::SetColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha)
{
    if (mpPainter)
        mpPainter->setPen(QColor(red, green, blue, alpha));
}

void RendererQt::SetProjection(int, float offsetY, bool flipY, float zNear, float zFar)
{
    SetGlProjection(GetGlViewportWidth(), GetGlViewportHeight(), offsetY, flipY, zNear, zFar);
}

void RendererQt::DrawPolyline(std::vector<Coord2d<int>> const& points, int)
{
    if (!mpPainter || !mpPath || points.empty())
        return;
    // moveTo opens a new subpath; whatever the path held before is kept and drawn along with it.
    mpPath->moveTo(QPointF(points[0].x, points[0].y));
    for (size_t i = 1; i < points.size(); ++i)
        mpPath->lineTo(QPointF(points[i].x, points[i].y));
    mpPainter->drawPath(*mpPath);
}
