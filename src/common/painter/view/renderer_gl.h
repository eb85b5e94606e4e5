#pragma once

#include "common/painter/view/renderer.h"

class NamedMutex;

// A back end over fixed-function OpenGL. Every operation needs a current OpenGL context in the
// calling thread; the size of the largest texture is known once Init has run in one.
class RendererGl : public Renderer
{
public:
    RendererGl();
    ~RendererGl() override;

    void Init() override;
    void DrawRectangle(float x, float y, float width, float height) override;
    void DrawPoints(RendererPoints const& points) override;
    void DrawImage(Image const* image, float x, float y) override;
    void SetColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha) override;
    // In device pixels.
    int GetDesktopWidth() override { return GetDesktopGeometryWidth() * GetDevicePixelRatio(); }
    int GetDesktopHeight() override { return GetDesktopGeometryHeight() * GetDevicePixelRatio(); }
    int GetDevicePixelRatio() override { return GetDesktopPixelRatio(); }
    // 0 before Init.
    int GetMaxTextureSize() override { return mMaxTextureSize; }
    void SetProjection(int, float offsetY, bool flipY, float zNear, float zFar) override;

    bool IsInitialized() const { return mInitialized; }
    // Guards a context shared between threads; the renderer's own operations do not take it.
    NamedMutex* GetContextMutex() const { return mpContextMutex; }

    static int GetViewportWidth() { return GetGlViewportWidth(); }
    static int GetViewportHeight() { return GetGlViewportHeight(); }
    static void DrawLine(int x1, int y1, int x2, int y2, int width, unsigned char red, unsigned char green,
                         unsigned char blue, unsigned char alpha);

private:
    int mMaxTextureSize = 0;
    bool mInitialized = false;
    NamedMutex* mpContextMutex = nullptr;
};
