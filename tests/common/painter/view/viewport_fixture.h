#pragma once

#include "common/painter/image/image.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/renderer.h"
#include "common/painter/view/viewport.h"
#include "support/private_settings.h"

#include <QMutexLocker>
#include <QTemporaryDir>
#include <memory>

// A renderer with a desktop of the test's choosing; it draws nothing.
class FakeRenderer : public Renderer
{
public:
    void Init() override {}
    void DrawRectangle(float, float, float, float) override {}
    void DrawPoints(RendererPoints const&) override {}
    void DrawImage(Image const*, float, float) override {}
    void SetColor(unsigned char, unsigned char, unsigned char, unsigned char) override {}
    int GetDesktopWidth() override { return mDesktopWidth; }
    int GetDesktopHeight() override { return mDesktopHeight; }
    int GetDevicePixelRatio() override { return 1; }
    int GetMaxTextureSize() override { return mMaxTextureSize; }
    void SetProjection(int, float, bool, float, float) override {}

    int mDesktopWidth = 800;
    int mDesktopHeight = 600;
    int mMaxTextureSize = 1 << 20;
};

// A canvas, a renderer whose widget is viewW x viewH and a viewport over them, with the settings
// in a private folder.
struct ViewportFixture
{
    explicit ViewportFixture(float canvasW = 100, float canvasH = 100, int viewW = 200, int viewH = 200)
        : canvas(canvasW, canvasH, "")
    {
        settingsOk = use_private_settings(dir.path());
        renderer.mWidth = viewW;
        renderer.mHeight = viewH;
        viewport = std::make_unique<Viewport>(&canvas, &renderer);
    }

    // Fills a box of the canvas with an opaque colour and reports it, as the layer manager does.
    void Paint(BoundingBox<int> const& box, ColorAuc colour)
    {
        canvas.Clear(box, colour);
        canvas.GetImage()->AddDirtyRect(box.x0, box.y0, box.x1, box.y1);
    }

    // A render-image pixel, read under the viewport lock.
    Image::Color RenderPixel(int x, int y)
    {
        QMutexLocker lock(viewport->GetMutex().GetMutex());
        return viewport->mpRenderImage->GetColor(x, y);
    }

    QTemporaryDir dir;
    bool settingsOk = false;
    Canvas canvas;
    FakeRenderer renderer;
    std::unique_ptr<Viewport> viewport;
};
