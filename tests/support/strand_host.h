#pragma once

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_velk.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/view/canvas.h"
#include "support/fake_painter.h"

#include <QPointF>
#include <atomic>
#include <memory>
#include <vector>

// A painter that holds a strand brush, which the painter of this program does not.
class StrandPainter : public FakePainter
{
    Q_OBJECT
public:
    BrushVelk* GetBrushVelk() override { return mpBrushVelk; }
    BrushVelk* mpBrushVelk = nullptr;
};

// What the strand brush works with: a pointer state, a palette of one colour, a layer manager
// with one editable layer (current), the one-frame image and a composite onto that layer that
// counts its calls. withBrush false leaves the painter without a strand brush.
struct StrandHost
{
    StrandPainter painter;
    Canvas canvas;
    std::unique_ptr<LayerManager> layers;
    Mouse mouse;
    Palette palette;
    std::unique_ptr<ImageOneFrameVelk> image;
    std::unique_ptr<BrushVelk> brush;
    LayerEditable* layer = nullptr;
    std::atomic<int> composites{0};

    StrandHost(int width, int height, bool withBrush = true)
        : canvas(float(width), float(height), "")
    {
        painter.mpCanvas = &canvas;
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
        painter.mpMouse = &mouse;
        painter.mpPalette = &palette;
        palette.mUseGradient = false;
        palette.mBasicColor = ColorAuc(200, 40, 20, 255);
        layer = static_cast<LayerEditable*>(layers->AddNewLayerEditable());
        layers->SetCurrentLayerById(layer->GetId(), true);
        image = std::make_unique<ImageOneFrameVelk>(width, height, &palette);
        brush = std::make_unique<BrushVelk>(&mouse, width, height, &palette, layers.get());
        brush->SetImage(layer->GetImage());
        brush->SetImageOneFrame(image.get());
        brush->SetCompositeFunction([this](ImageOneFrameVelk* img, int mode, bool) {
            ++composites;
            return img->DrawStrokeOnImage(layer->GetImage(), mode);
        });
        if (withBrush)
            painter.mpBrushVelk = brush.get();
    }

    // Paints a stroke through the brush as the painter would, one brush step a point, then lets it
    // fade out (at most maxFade further steps).
    void Stroke(std::vector<QPointF> const& points, int maxFade = 200)
    {
        AffineTransformMapper identity;
        if (points.empty())
            return;
        mouse.SetPosition(float(points[0].x()), float(points[0].y()));
        mouse.SetButton(1);
        brush->BeginStroke();
        brush->BeginStrokeInternal(identity);
        for (QPointF const& p : points) {
            mouse.SetPosition(float(p.x()), float(p.y()));
            brush->Update(identity);
        }
        brush->FinishStroke();
        for (int i = 0; i < maxFade && brush->IsDrawing(); ++i)
            brush->Update(identity);
    }

    // Pixels of the layer with any alpha.
    int PaintedPixels() const
    {
        Image const* img = layer->GetImage();
        int count = 0;
        for (int i = 0; i < img->GetPixelsCount(); ++i)
            count += img->GetColors()[i].a > 0 ? 1 : 0;
        return count;
    }
};
