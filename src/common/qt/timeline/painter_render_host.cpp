/*
 * Answers render mode's questions about the painter: it finds the light-field layer in the layer
 * manager, reaches iteration counts and restarts through the hooks in program_panels, and copies
 * the canvas. Each method copes with a missing painter, layer or hook and returns -1, 0, false, an
 * empty image or an empty size instead. GoToFrame and ContinueFrame both set the animation's
 * current frame and apply it before touching the layer. GoToFrame then restarts the light field,
 * while ContinueFrame lets it go on.
 */
#include "common/qt/timeline/painter_render_host.h"

#include "common/painter/animation/animation.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/main_window_panels.h"
#include "common/qt/widgets/image_helpers.h"

#include <new>

Layer* PainterRenderHost::LightField()
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    // Null when there is no painter, no layer manager or no layer of that type.
    return layers ? layers->GetLayerByType(LayerType::Enum(3)) : nullptr;
}

bool PainterRenderHost::HasLightField()
{
    return LightField() != nullptr;
}

int PainterRenderHost::TargetIterations()
{
    Layer* layer = LightField();
    ProgramPanels const& panels = program_panels();
    // Returns -1 when the layer, the lookup hook or an integer target parameter is missing.
    if (!layer || !panels.lightFieldParameter)
        return -1;
    auto* target = dynamic_cast<ParameterInt*>(panels.lightFieldParameter(layer, LightFieldParameter::TARGET_ITERATIONS));
    return target ? target->GetValue() : -1;
}

int PainterRenderHost::IterationsDone()
{
    Layer* layer = LightField();
    ProgramPanels const& panels = program_panels();
    // Returns 0 with no layer or no hook, the same answer as "nothing done yet".
    return layer && panels.lightFieldIterationsDone ? panels.lightFieldIterationsDone(layer) : 0;
}

void PainterRenderHost::GoToFrame(int frame)
{
    Animation* animation = Animation::Instance();
    animation->mCurrentFrame = frame;
    // The fields take the frame's keyed values before the light is rendered again.
    animation->ApplyCurrentFrame();
    Layer* layer = LightField();
    // Without a light-field layer or hook the frame is still applied; only the restart is skipped.
    if (layer && program_panels().restartLightField)
        program_panels().restartLightField(layer);
}

void PainterRenderHost::ContinueFrame(int frame)
{
    Animation* animation = Animation::Instance();
    animation->mCurrentFrame = frame;
    animation->ApplyCurrentFrame();
    // Goes on from the iterations already done instead of restarting. This hook takes the painter,
    // not the layer.
    if (mpPainter && program_panels().continueLightField)
        program_panels().continueLightField(mpPainter);
}

bool PainterRenderHost::TakeFieldsChanged()
{
    // False when the painter or the hook is missing; otherwise the hook's own answer.
    return mpPainter && program_panels().takeFieldsChanged && program_panels().takeFieldsChanged(mpPainter);
}

QImage PainterRenderHost::CopyFrame(bool artworkOnly)
{
    Canvas* canvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    if (!canvas || !canvas->GetImage())
        return QImage();
    // The painter waits while its canvas is copied, so the frame is one whole picture.
    mpPainter->Pause();
    QImage picture;
    try {
        Image const& image = *canvas->GetImage();
        // The box is cropped to the canvas's safe bounding box only for artworkOnly. Otherwise
        // 0,0,-1,-1 goes to the conversion unchanged.
        BoundingBox<int> box(0, 0, -1, -1);
        if (artworkOnly)
            box = canvas->GetSafeBoundingBox();
        // Converted to ARGB32, whatever format image_to_qimage returns.
        picture = image_to_qimage(image, box.x0, box.y0, box.x1, box.y1).convertToFormat(QImage::Format_ARGB32);
    } catch (std::bad_alloc const&) {
        picture = QImage();
    }
    mpPainter->Resume();
    return picture;
}

QSize PainterRenderHost::CanvasSize()
{
    Canvas* canvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    // An empty size when there is no painter or no canvas.
    return canvas ? QSize(canvas->GetWidth(), canvas->GetHeight()) : QSize();
}
