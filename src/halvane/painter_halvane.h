#pragma once

#include "common/painter/core/painter.h"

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

private:
    void RegisterLayerListeners();
    LayerKestra* FieldLayer();
    void RenderLoop(LayerKestra* layer);
};
