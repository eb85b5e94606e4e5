#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/core/painter.h"

#include <QMutex>
#include <memory>

class BrushKestra;
class LayerKestra;

// The painter of this program: the generic painter plus the light-field render, which runs inside
// the main-loop passes of the painter thread.
class PainterHalvane : public Painter
{
    Q_OBJECT
public:
    explicit PainterHalvane(QObject* parent = nullptr);
    ~PainterHalvane() override;

    void MainLoop_AppSpecific() override;
    // Draws the accumulated light into the layer (with its effects) or straight onto the canvas.
    // With reuse, a picture the same as the last one is only put back where its target lost it.
    void ComposeKestraLayer(bool reuse = false);

    // Iterations of one render batch: more as the render goes on, and more on larger pictures.
    static int BatchSize(int iterations, float megapixels);

    BrushKestra* GetBrushKestra() override;

protected:
    // The light field's hooks into the painter (painter_halvane_hooks.cpp).
    void SetupProgramBrushes(ToolManager* tools, int width, int height) override;
    void AddDefaultProgramLayers(LayerManager* layers) override;
    LayerBitmap* ProgramRenderLayer() override;
    void SampleFactorChanging(bool fullResolution) override;
    void ProgramRenderLayerResized(LayerBitmap* layer, int oldWidth, int oldHeight) override;
    void RestartProgramRender(LayerBitmap* layer) override;
    void RecomposeProgramRender(LayerBitmap* layer) override;
    bool ClearProgramLayer(LayerBitmap* layer) override;
    void ProgramCurrentLayerChanged(Layer* layer) override;

private:
    void RegisterLayerListeners();
    LayerKestra* FieldLayer();
    void RenderLoop(LayerKestra* layer);

    // The field brush; the painter owns it among the program's tools.
    BrushKestra* mpBrushKestra = nullptr;

    // Where the canvas image changed since the light was last drawn onto it, heard from the image
    // in whatever thread changes it. Shared with the listener, which the canvas may outlive us by.
    struct CanvasChanges
    {
        QMutex mutex;
        BoundingBox<int> box;
        void Add(BoundingBox<int> const& b);
        BoundingBox<int> Take();
    };
    std::shared_ptr<CanvasChanges> mpCanvasChanges = std::make_shared<CanvasChanges>();
    // Gone when the painter goes: a layer notification posted before runs after it and finds it gone.
    std::shared_ptr<char> mpAlive = std::make_shared<char>();
};
