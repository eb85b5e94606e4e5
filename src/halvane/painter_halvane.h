#pragma once

#include "common/painter/core/painter.h"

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
    void ComposeKestraLayer();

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
};
