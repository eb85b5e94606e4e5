#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/image/color_a.h"

#include <atomic>
#include <vector>

class Image;

// Points with a colour each, for Renderer::DrawPoints. Colours are BGRA bytes; both vectors hold at
// least mCount entries.
struct RendererPoints
{
    std::vector<Coord2d<float>> mPoints;
    std::vector<ColorAuc> mColors;
    int mCount = 0;
};

// The canvas widget's drawing back end: the screen facts the viewport needs (widget size, desktop
// size, pixel ratio, largest texture) and a few drawing primitives. The widget keeps mWidth and
// mHeight equal to its own size; the viewport thread reads them.
class Renderer
{
public:
    Renderer() = default;
    virtual ~Renderer() = default;

    Renderer(Renderer const&) = delete;
    Renderer& operator=(Renderer const&) = delete;

    virtual void Init() = 0;
    virtual void DrawRectangle(float x, float y, float width, float height) = 0;
    virtual void DrawPoints(RendererPoints const& points) = 0;
    virtual void DrawImage(Image const* image, float x, float y) = 0;
    virtual void SetColor(unsigned char red, unsigned char green, unsigned char blue,
                          unsigned char alpha) = 0;
    virtual int GetDesktopWidth() = 0;
    virtual int GetDesktopHeight() = 0;
    virtual int GetDevicePixelRatio() = 0;
    virtual int GetMaxTextureSize() = 0;
    // An orthographic projection over the view (0..width, 0..height); -1 for zNear or zFar stands
    // for 0 or 10000. With flipY the y axis points down from offsetY. The first argument is unused.
    virtual void SetProjection(int, float offsetY, bool flipY, float zNear, float zFar) = 0;

    std::atomic<int> mWidth{0};
    std::atomic<int> mHeight{0};

protected:
    // The legacy GL projection both back ends set, over a box of the given size.
    static void SetGlProjection(int width, int height, float offsetY, bool flipY, float zNear, float zFar);
    // Entries 2 and 3 of GL_VIEWPORT.
    static int GetGlViewportWidth();
    static int GetGlViewportHeight();
    // The desktop's geometry, in device-independent pixels.
    static int GetDesktopGeometryWidth();
    static int GetDesktopGeometryHeight();
    static int GetDesktopPixelRatio();
};
