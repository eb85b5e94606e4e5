/*
 * Connects the painter's program hooks to the light-field layer and its brush. SetupProgramBrushes
 * creates the field brush and keeps a raw pointer to it in mpBrushKestra, while AdoptProgramTool
 * takes ownership; it then makes the brush the current tool. The layer hooks cast the given
 * LayerBitmap to LayerKestra and only set its mRestart or mRecompose flags, or resize its fields.
 * ProgramCurrentLayerChanged repoints the brush at the fields of a newly current Kestra layer, so
 * it expects SetupProgramBrushes to have run first.
 */
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/tool_manager.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"

#include <memory>

BrushKestra* PainterHalvane::GetBrushKestra()
{
    return mpBrushKestra;
}

void PainterHalvane::SetupProgramBrushes(ToolManager* tools, int width, int height)
{
    auto brush = std::make_unique<BrushKestra>(&mMouse, width, height);
    brush->SetImageOneFrame(mpImageOneFrame.get());
    // The raw pointer is taken before std::move below, which leaves brush empty; from then on the
    // tool is owned through AdoptProgramTool.
    mpBrushKestra = brush.get();
    AdoptProgramTool(ToolId::FIELD_BRUSH, std::move(brush));
    tools->SetCurrentTool(ToolId::FIELD_BRUSH);
}

void PainterHalvane::AddDefaultProgramLayers(LayerManager* layers)
{
    // The light field goes first, over the bitmap layer.
    auto* field = static_cast<LayerKestra*>(layers->AddNewLayerKestra());
    field->SetName("Halvane");
    field->mRestart = true;
    layers->MoveLayer(1, 0);
}

LayerBitmap* PainterHalvane::ProgramRenderLayer()
{
    return FieldLayer();
}

void PainterHalvane::SampleFactorChanging(bool fullResolution)
{
    // The brush may not exist yet when the sample factor changes; at full resolution the brush
    // samples bilinearly.
    if (mpBrushKestra)
        mpBrushKestra->mBilinear = fullResolution;
}

void PainterHalvane::ProgramRenderLayerResized(LayerBitmap* layer, int oldWidth, int oldHeight)
{
    Image* image = layer->GetImage();
    // The fields are resized from the old size to the image's current size, so the layer's image
    // must already have its new dimensions when this runs.
    static_cast<LayerKestra*>(layer)->GetKestraFields()->Resize(oldWidth, oldHeight, image->GetWidth(),
                                                                image->GetHeight(), true);
}

void PainterHalvane::RestartProgramRender(LayerBitmap* layer)
{
    static_cast<LayerKestra*>(layer)->mRestart = true;
}

void PainterHalvane::RecomposeProgramRender(LayerBitmap* layer)
{
    static_cast<LayerKestra*>(layer)->mRecompose = true;
}

bool PainterHalvane::ClearProgramLayer(LayerBitmap* layer)
{
    // Layers of other types are left untouched and reported with false.
    if (layer->GetType() != LayerType::KESTRA)
        return false;
    // Clearing restarts the render; there is nothing to undo.
    layer->Clear();
    static_cast<LayerKestra*>(layer)->mRestart = true;
    return true;
}

void PainterHalvane::ProgramCurrentLayerChanged(Layer* layer)
{
    // A dynamic_cast here, unlike the static_casts above, because any layer type can become
    // current; other types leave the brush on the fields it had.
    if (auto* field = dynamic_cast<LayerKestra*>(layer))
        mpBrushKestra->mpKestraFields = field->GetKestraFields();
}
