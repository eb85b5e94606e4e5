#pragma once

#include "common/qt/timeline/render_mode.h"

class Layer;
class PainterQtInterface;

// Render mode's view of the painter: its light-field layer through the program's registered hooks
// and its canvas, copied while the painter is paused.
class PainterRenderHost : public RenderHost
{
public:
    explicit PainterRenderHost(PainterQtInterface* painter = nullptr)
        : mpPainter(painter)
    {
    }
    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }

    bool HasLightField() override;
    int TargetIterations() override;
    int IterationsDone() override;
    void GoToFrame(int frame) override;
    void ContinueFrame(int frame) override;
    bool TakeFieldsChanged() override;
    QImage CopyFrame(bool artworkOnly) override;
    QSize CanvasSize() override;

private:
    Layer* LightField();

    PainterQtInterface* mpPainter;
};
