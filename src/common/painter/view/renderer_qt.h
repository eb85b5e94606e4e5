#pragma once

#include "common/painter/view/renderer.h"

class QPainter;
class QPainterPath;

// The back end of the plain canvas widget: draws with a QPainter. The painter and the path are
// borrowed and must be set before the drawing operations are used; without them they draw nothing.
class RendererQt : public Renderer
{
public:
    RendererQt() = default;

    void Init() override {}
    void DrawRectangle(float x, float y, float width, float height) override;
    void DrawPoints(RendererPoints const& points) override;
    void DrawImage(Image const* image, float x, float y) override;
    void SetColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha) override;
    int GetDesktopWidth() override { return GetDesktopGeometryWidth(); }
    int GetDesktopHeight() override { return GetDesktopGeometryHeight(); }
    int GetDevicePixelRatio() override { return GetDesktopPixelRatio(); }
    // Never limits the render image.
    int GetMaxTextureSize() override { return 2147483647; }
    // Over the current GL viewport; needs a current OpenGL context.
    void SetProjection(int, float offsetY, bool flipY, float zNear, float zFar) override;

    // The path gets a line through the points and the painter draws it. The second argument is unused.
    void DrawPolyline(std::vector<Coord2d<int>> const& points, int);

    void SetPainter(QPainter* painter) { mpPainter = painter; }
    void SetPath(QPainterPath* path) { mpPath = path; }
    QPainter* GetPainter() const { return mpPainter; }

    static int GetViewportWidth() { return GetGlViewportWidth(); }
    static int GetViewportHeight() { return GetGlViewportHeight(); }

private:
    QPainter* mpPainter = nullptr;
    QPainterPath* mpPath = nullptr;
};
