#include "common/painter/base/stage_timer.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/tools/placed_picture.h"
#include "common/painter/tools/tool_transform.h"
#include "common/painter/view/canvas.h"

#include <QColor>
#include <cstdint>
#include <cstring>

namespace
{

// The colour as its 32-bit 0xAARRGGBB word.
QColor packed_argb_to_qcolor(ColorAuc color)
{
    uint32_t argb;
    std::memcpy(&argb, &color, sizeof argb);
    return QColor(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24));
}

} // namespace

void Painter::SetupPainterCore_Brushes()
{
    StageTimer timer("src/common/painter/painter_setup_brushes", "SetupPainterCore_Brushes");
    int const width = mpCanvas->GetWidth();
    int const height = mpCanvas->GetHeight();
    QThread* const painterThread = GetThread();

    mpToolManager = std::make_unique<ToolManager>();
    ToolManager* tools = mpToolManager.get();
    mpBrushPickColor = std::make_unique<BrushPickColor>(&mMouse, width, height, this);
    tools->AddCurrentToolCallback(
        painterThread,
        [this](ToolId::Enum id) {
            // The picker keeps the colour in force when it was chosen, so Escape can bring it back.
            if (id == ToolId::PICK_COLOR)
                mpBrushPickColor->SetStoredColor(packed_argb_to_qcolor(mpPalette->mBasicColor.load()));
            UpdateToolsEnabled();
        },
        true);
    tools->AddTool(ToolId::PICK_COLOR, mpBrushPickColor.get());

    mpToolTransform = std::make_unique<ToolTransform>(this);
    // Starts moving the current layer when nothing is being placed and the layer is not locked.
    auto startMoving = [this] {
        if (IsScalableImageActive())
            return;
        Layer* layer = mpLayerManager->GetLayerById(mpLayerManager->GetCurrentLayerId());
        if (layer && !layer->IsLocked())
            mpToolTransform->Begin();
    };
    tools->AddCurrentToolCallback(
        painterThread,
        [startMoving](ToolId::Enum id) {
            if (id == ToolId::TRANSFORM)
                startMoving();
        },
        true);
    // The transform follows the current layer and its lock.
    auto followLayer = [this, startMoving] {
        if (mpToolManager->GetCurrentToolId() != ToolId::TRANSFORM)
            return;
        // A layer being moved is let go when another layer becomes current or it is locked.
        if (mpPlacedPicture && mpPlacedPicture->IsActive() && mpPlacedPicture->GetMode() == 1) {
            mpPlacedPicture->Discard();
            emit RedrawGLWidget();
        }
        startMoving();
    };
    mpLayerManager->AddCurrentLayerChangedCallback(
        painterThread, [followLayer](int) { followLayer(); }, false);
    mpLayerManager->AddCurrentLayerParameterChangedCallback(
        painterThread,
        [followLayer](int, Parameter* p) {
            if (p->GetId() == LayerParameterIds::LOCKED)
                followLayer();
        },
        false);
    tools->AddTool(ToolId::TRANSFORM, mpToolTransform.get());

    mpRenderImage = std::make_unique<Image>(width, height);
    // The tools of an earlier core go once the program's new ones are in place.
    std::vector<std::unique_ptr<Tool>> earlierTools;
    earlierTools.swap(mProgramTools);
    SetupProgramBrushes(tools, width, height);
    earlierTools.clear();
    timer.Stage(14);
    timer.Stage(15);
    mpLayerManager->AddCurrentLayerParameterChangedCallback(
        painterThread,
        [this](int, Parameter* p) {
            if (p->GetId() == LayerParameterIds::VISIBLE || p->GetId() == LayerParameterIds::LOCKED)
                UpdateToolsEnabled();
        },
        true);
    timer.Stage(16);
    mpLayerManager->AddCurrentLayerChangedCallback(
        painterThread,
        [this](int id) {
            // A notice queued for a layer that is no longer current is stale.
            if (id != mpLayerManager->GetCurrentLayerId())
                return;
            Layer* layer = mpLayerManager->GetLayerById(id);
            if (!layer)
                return;
            UpdateOldSnapPix();
            ProgramCurrentLayerChanged(layer);
        },
        true);
    timer.Stage(17);
    mpLayerManager->AddCurrentLayerChangedCallback(
        painterThread, [this](int) { UpdateBrushesTarget(); }, true);
    timer.Stage(18);
}

void Painter::AdoptProgramTool(ToolId::Enum id, std::unique_ptr<Tool> tool)
{
    mpToolManager->AddTool(id, tool.get());
    mProgramTools.push_back(std::move(tool));
}

// ---- default program hooks: a painter without a program part -------------------------------------

void Painter::SetupProgramBrushes(ToolManager*, int, int) {}

void Painter::AddDefaultProgramLayers(LayerManager*) {}

LayerBitmap* Painter::ProgramRenderLayer()
{
    return nullptr;
}

void Painter::SampleFactorChanging(bool) {}

void Painter::ProgramRenderLayerResized(LayerBitmap*, int, int) {}

void Painter::RestartProgramRender(LayerBitmap*) {}

void Painter::RecomposeProgramRender(LayerBitmap*) {}

bool Painter::ClearProgramLayer(LayerBitmap*)
{
    return false;
}

void Painter::ProgramCurrentLayerChanged(Layer*) {}
