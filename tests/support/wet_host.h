/*
 * Drives the wet-media brushes the way the painter does, for tests. The constructor builds every
 * brush with its engine, registers the undo stack globally and turns the fluid's whole-layer
 * reports into undo steps. Stroke feeds mouse positions one at a time, and Step runs each painter
 * pass. Step also widens the pending stroke action by the engine's render box, and records that
 * action once the brush stops. Refresh copies the engine into the shared previous-state buffer
 * after every recorded step.
 */
#pragma once

#include "common/painter/actions/actions.h"
#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/palette.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/wetbrush/action_brush_stroke_fluid.h"
#include "common/painter/wetbrush/brush_osmel_engine_cpp.h"
#include "common/painter/wetbrush/brush_osmel_paint_interface.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine_cpp.h"
#include "common/painter/wetbrush/brush_osmel_tilt.h"
#include "common/painter/wetbrush/brush_osmel_tools.h"
#include "support/fluid_host.h"

#include <map>
#include <memory>
#include <vector>

// A wet-media painter for tests: the simulation host plus the portable prerender and dab engines,
// the fourteen wet-media tools under ids 7 to 20 bound to them as the brush manager binds them,
// an undo stack, and the painter's wet undo steps (stroke start, stroke end, whole-layer reports).
struct WetHost : FluidHost
{
    Mouse mouse;
    Palette palette;
    Actions actions;
    BrushOsmelPrerendEngineCPP prerend;
    std::vector<std::unique_ptr<BrushOsmelEngine_Base>> engines;
    std::map<int, std::unique_ptr<BrushOsmel>> brushes;
    std::unique_ptr<ActionBrushStrokeFluid> pending;
    AffineTransformMapper identity;
    // The tools under their ids, as a wet-media painter registers them (it owns none).
    ToolManager tools;

    WetHost(int width, int height)
        : FluidHost(width, height)
    {
        // Each host replaces the globally registered undo stack, and the destructor sets it back
        // to null.
        ActionsMemoryHolder::Instance().SetActions(&actions);
        prerend.Init();
        FluidEngine* e = engine.get();
        // Brushes are keyed by their own tool id, so a second brush with the same id would delete
        // the first. A brush has no image until Stroke gives it the fluid's target image.
        auto bind = [&](BrushOsmel* brush) {
            brush->mpFluidEngine = e;
            brush->mpPrerendEngine = &prerend;
            brush->SetImage(nullptr);
            brushes[int(brush->GetToolId())].reset(brush);
        };
        // Paint brushes get their parameters initialised before their engine exists. The engines
        // list owns the engine and the brushes map owns the brush.
        auto paint = [&](BrushOsmelPaintInterface* brush) {
            brush->InitInterfaceParameters();
            brush->InitPaintParameters();
            auto* engine = new BrushOsmelPaintEngineCPP(e, &prerend);
            engine->mpBrush = brush;
            brush->mpPaintEngine = engine;
            engines.emplace_back(engine);
            bind(brush);
        };
        paint(new BrushOsmelPaintWatercolor(&mouse, width, height, &palette));
        paint(new BrushOsmelPaintAcrylic(&mouse, width, height, &palette));
        paint(new BrushOsmelPaintInk(&mouse, width, height, &palette));
        paint(new BrushOsmelPaintPencil(&mouse, width, height, &palette));
        paint(new BrushOsmelPaintPastel(&mouse, width, height, &palette));
        paint(new BrushOsmelPaintMarker(&mouse, width, height, &palette));
        paint(new BrushOsmelPaintAirbrush(&mouse, width, height, &palette));
        tool<BrushOsmelSmudge, BrushOsmelSmudgeEngineCPP>(bind, width, height);
        tool<BrushOsmelEraser, BrushOsmelEraserEngineCPP>(bind, width, height);
        tool<BrushOsmelBlend, BrushOsmelBlendEngineCPP>(bind, width, height);
        tool<BrushOsmelBlow, BrushOsmelBlowEngineCPP>(bind, width, height);
        tool<BrushOsmelWet, BrushOsmelWetEngineCPP>(bind, width, height);
        tool<BrushOsmelDry, BrushOsmelDryEngineCPP>(bind, width, height);
        // The tilt brush has no engine of its own; it works on the fluid and the undo stack
        // directly.
        brushes[20].reset(new BrushOsmelTilt(&mouse, width, height, &palette, fluid.get(), &actions));
        QObject::connect(fluid.get(), &Fluid::ActionFluidEnd,
                         [this](ActionBrushStrokeFluid::FluidActionType t) { WholeLayerAction(t); });
        // The tool manager only borrows these pointers; brushes still owns them.
        for (auto& entry : brushes)
            tools.AddTool(ToolId::Enum(entry.first), entry.second.get());
    }

    ~WetHost()
    {
        ActionsMemoryHolder::Instance().SetActions(nullptr);
        // The engines' dabs end before the brushes they point back to.
        engines.clear();
    }

    // Engine and brush point at each other, so the engine must not outlive the brush; the
    // destructor clears engines for that reason.
    template <typename B, typename E, typename Bind> void tool(Bind& bind, int width, int height)
    {
        auto* brush = new B(&mouse, width, height, &palette);
        auto* engine = new E(this->engine.get(), &prerend);
        engine->mpBrush = brush;
        brush->mpEngine = engine;
        engines.emplace_back(engine);
        bind(brush);
    }

    BrushOsmel* Brush(int id) { return brushes.at(id).get(); }
    template <typename T> T* As(int id) { return dynamic_cast<T*>(Brush(id)); }

    // Called after each recorded step, so the buffer matches the engine state that step leaves
    // behind.
    void Refresh() { ActionBrushStrokeFluid::GetPreviousStateBuffer().CopyFrom(*engine); }

    LayerFluid* CurrentWetLayer() { return dynamic_cast<LayerFluid*>(artwork.layers->GetCurrentLayer()); }

    void WholeLayerAction(ActionBrushStrokeFluid::FluidActionType type)
    {
        LayerFluid* layer = CurrentWetLayer();
        // Records nothing when the current layer is not wet or when the undo stack's block count
        // is nonzero. Otherwise the step covers the engine's whole interior rectangle.
        if (!layer || actions.GetBlockCount() != 0)
            return;
        auto action = std::make_unique<ActionBrushStrokeFluid>(layer->GetId(), artwork.layers.get(), fluid.get(), type);
        BoundingBox<int> const r = engine->GetInteriorRect();
        action->AddDirtyRect(r.x0, r.y0, r.x1, r.y1);
        action->Finish();
        actions.AddAction(std::move(action));
        Refresh();
    }

    // A stroke of brush id through the given canvas points, one painter pass a point, then the
    // release and the passes of the tail until the brush stops.
    void Stroke(int id, std::vector<Coord2d<float>> const& points, float pressure = -1.0f)
    {
        BrushOsmel* brush = Brush(id);
        brush->SetImage(fluid->mpTargetImage);
        // A fresh Mouse per stroke keeps the previous stroke's state out of this one.
        mouse = Mouse();
        mouse.mButton = 1;
        mouse.SetPosition(points.front());
        mouse.SetPressPosition(int(points.front().x), int(points.front().y));
        mouse.mPressX = points.front().x;
        mouse.mPressY = points.front().y;
        // Only a wet current layer gets a pending action; otherwise Step records nothing.
        if (LayerFluid* layer = CurrentWetLayer())
            pending = std::make_unique<ActionBrushStrokeFluid>(layer->GetId(), artwork.layers.get(), fluid.get(),
                                                               ActionBrushStrokeFluid::FLUID_ACTION_STROKE);
        brush->BeginStroke();
        brush->BeginStrokeInternal(identity);
        for (size_t i = 0; i < points.size(); ++i) {
            // The first point is the press itself; each later point moves the previous position
            // along and marks the mouse as moved.
            if (i > 0) {
                mouse.mPrevX = mouse.mX;
                mouse.mPrevY = mouse.mY;
                mouse.mX = points[i].x;
                mouse.mY = points[i].y;
                mouse.mMoved = true;
            }
            // The default of -1 leaves the brush's own pressure untouched.
            if (pressure >= 0.0f)
                brush->SetWacomPressure(pressure);
            Step(brush);
        }
        mouse.mButton = 0;
        brush->FinishStroke();
        mouse.mMoved = false;
        // The tail is capped at 100 passes.
        for (int guard = 0; brush->IsDrawing() && guard < 100; ++guard)
            Step(brush);
        // If the brush stopped right at its release, no Step saw it stopped, so this pass finishes
        // and records the action. If it is still drawing after 100 passes, the action stays
        // pending.
        if (pending)
            Step(brush);
    }

    // Sets a float parameter of a brush's live set by id.
    template <typename Ids> void SetParameter(int tool, typename Ids::Enum id, float value)
    {
        // The brush must hold a parameter set of this id type; the cast gives null otherwise.
        auto* sets = dynamic_cast<BrushOsmelParameterSets<typename Ids::Enum>*>(Brush(tool));
        sets->mParameters.GetFloat(id)->SetValue(value);
    }

    void Step(BrushOsmel* brush)
    {
        // A brush that has stopped gets no update, but the pass still runs.
        if (brush->IsDrawing())
            brush->Update(identity);
        Pass();
        if (!pending)
            return;
        BoundingBox<int> const& box = engine->mRenderBox;
        // The dirty area grows by the render box on every pass of the stroke.
        pending->AddDirtyRect(box.x0, box.y0, box.x1, box.y1);
        // The action stays open while the brush draws and is finished on the first pass after it
        // stops.
        if (brush->IsDrawing())
            return;
        pending->Finish();
        actions.AddAction(std::move(pending));
        Refresh();
    }
};
