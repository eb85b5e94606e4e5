#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/wetbrush/action_brush_stroke_fluid.h"
#include "common/painter/wetbrush/brush_osmel_engine_cpp.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine_cpp.h"
#include "common/painter/wetbrush/brush_osmel_tools.h"
#include "support/bare_painter.h"
#include "support/failing_allocator.h"

#include <QtTest>
#include <memory>

#include "common/painter/actions/actions_memory_holder.h"

#include <cstdlib>
#include <new>


using LT = FluidEngine_LayerType;

namespace {
// A painter with an artwork of wet layers and the portable engine, in this thread.
class WetPainter : public BarePainter
{
public:
    WetPainter(int width, int height)
    {
        mpActions = std::make_unique<Actions>();
        mpCanvas = std::make_unique<Canvas>(float(width), float(height), QString());
        mpLayerManager = std::make_unique<LayerManager>(this);
        engine = std::make_unique<FluidEngineCPP>(width, height, &fluid.mParams);
        engine->Init();
        fluid.SetLayerManager(mpLayerManager.get());
        fluid.SetEngine(engine.get());
        SetFluid(&fluid);
    }
    ~WetPainter() override { mpLayerManager.reset(); }

    LayerFluid* AddWetLayer()
    {
        auto* layer = dynamic_cast<LayerFluid*>(mpLayerManager->AddNewLayerFluid());
        mpLayerManager->SetCurrentLayerById(layer->GetId(), true);
        fluid.mpTargetImage = layer->GetImage();
        engine->LoadFromLayer(layer, mpLayerManager.get());
        UpdateOldSnapPix();
        return layer;
    }
    void Paint(int x, int y)
    {
        static_cast<float*>(engine->GetLayer(LT::LayerMass, 1))[y * engine->mGridWidth + x] = 2.0f;
        static_cast<float*>(engine->GetLayer(LT::LayerDensA, 1))[y * engine->mGridWidth + x] = 900.0f;
        static_cast<int*>(engine->GetLayer(LT::LayerFlow, 1))[y * engine->mGridWidth + x] = 200;
        engine->SetActiveRect(x - 2, y - 2, x + 2, y + 2);
    }
    bool Water() { return fluid.mParams.GetParameters().GetBool(FluidParameterIds::showWater)->GetValue(); }

    using Painter::mBeforeMainLoopEvents;
    using Painter::mpLayerManager;
    Fluid fluid;
    std::unique_ptr<FluidEngineCPP> engine;
};
} // namespace

class TestPainterWetPaths : public QObject
{
    Q_OBJECT
private slots:
    // The whole-layer reports of the engine are undo steps over the interior.
    void wholeLayerReportsAreUndoSteps()
    {
        WetPainter p(32, 24);
        p.AddWetLayer();
        p.Paint(12, 12);
        p.UpdateOldSnapPix();
        p.engine->WetAll();
        QCOMPARE(p.mpActions->GetCount(), 1);
        auto* a = dynamic_cast<ActionBrushStrokeFluid*>(p.mpActions->GetCurrentAction());
        QVERIFY(a);
        QCOMPARE(int(a->GetFluidActionType()), int(ActionBrushStrokeFluid::FLUID_ACTION_WET_ALL));
        QCOMPARE(a->GetDirtyRect(), p.engine->GetInteriorRect());
        // While the stack undoes, the report makes no step.
        p.mpActions->CreateNewActions(false);
        p.engine->DryAll();
        p.mpActions->CreateNewActions(true);
        QCOMPARE(p.mpActions->GetCount(), 1);
    }

    // Drying into the layer: with the water view on, an already dry engine is drawn once; a wet
    // one is fast-dried (one undo step); the view is on again afterwards; the grid is saved.
    void dryToLayer_data()
    {
        QTest::addColumn<bool>("water");
        QTest::addColumn<bool>("wet");
        QTest::addColumn<int>("steps");
        QTest::newRow("view on, dry engine") << true << false << 0;
        QTest::newRow("view on, wet engine") << true << true << 1;
        QTest::newRow("view off, wet engine") << false << true << 1;
        QTest::newRow("view off, dry engine") << false << false << 0;
    }
    void dryToLayer()
    {
        QFETCH(bool, water);
        QFETCH(bool, wet);
        QFETCH(int, steps);
        WetPainter p(32, 24);
        LayerFluid* layer = p.AddWetLayer();
        if (wet)
            p.Paint(12, 12);
        p.fluid.mParams.GetParameters().GetBool(FluidParameterIds::showWater)->SetValue(water);
        QCOMPARE(p.engine->IsDry(), !wet);
        int const frame = p.engine->mFrame;
        p.DryFluidToActiveLayer();
        QCOMPARE(p.Water(), water);
        QCOMPARE(p.mpActions->GetCount(), steps);
        if (!wet)
            QCOMPARE(p.engine->mFrame, frame + (water ? 1 : 0));
        Q_UNUSED(layer);
        QVERIFY(p.engine->IsDry());
    }

    void dryOnBitmapLayerDoesNothing()
    {
        WetPainter p(16, 16);
        p.AddWetLayer();
        p.Paint(8, 8);
        Layer* bitmap = p.mpLayerManager->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        p.mpLayerManager->SetCurrentLayerById(bitmap->GetId(), true);
        p.DryFluidToActiveLayer();
        QVERIFY(!p.engine->IsDry());
        QCOMPARE(p.mpActions->GetCount(), 0);
    }

    // Each press on a wet layer opens a stroke step; a press finishes the step of the stroke before
    // when no pass did so since its release.
    void strokesThroughThePress()
    {
        WetPainter p(48, 40);
        p.AddWetLayer();
        BrushOsmelPrerendEngineCPP prerend;
        prerend.Init();
        BrushOsmelDryEngineCPP engine(p.engine.get(), &prerend);
        auto owned = std::make_unique<BrushOsmelDry>(p.GetMouse(), 48, 40, nullptr);
        BrushOsmelDry* dry = owned.get();
        dry->mpFluidEngine = p.engine.get();
        dry->mpPrerendEngine = &prerend;
        dry->mpEngine = &engine;
        engine.mpBrush = dry;
        p.mpToolManager = std::make_unique<ToolManager>();
        p.mpToolManager->AddTool(ToolId::Enum(19), dry);
        p.mpToolManager->SetCurrentTool(ToolId::Enum(19));
        auto stroke = [&](float y, bool wetAllInside = false) {
            Mouse m;
            m.mButton = 1;
            m.mX = m.mPressX = 10.0f;
            m.mY = m.mPressY = y;
            p.UpdateMouse(m);
            QVERIFY(dry->IsDrawing());
            p.GetMouse()->mX = 20.0f;
            p.GetMouse()->mMoved = true;
            p.mpToolManager->Update(AffineTransformMapper());
            p.engine->Update(p.fluid.mpTargetImage, LT::LayerNone);
            if (wetAllInside)
                p.engine->WetAll();
            p.MouseRelease(Coord2d<float>(20.0f, y), 1);
            QVERIFY(!dry->IsDrawing());
        };
        auto* mass = static_cast<float*>(p.engine->GetLayer(LT::LayerMass, 1));
        std::fill(mass, mass + p.engine->mPlaneSize, 0.005f);
        p.UpdateOldSnapPix();
        stroke(10.0f);
        p.FinishWetStrokeAction();
        QCOMPARE(p.mpActions->GetCount(), 1);
        stroke(25.0f);
        stroke(30.0f);
        p.FinishWetStrokeAction();
        QCOMPARE(p.mpActions->GetCount(), 3);
        // A whole-layer step during a stroke leaves the stroke's own step pending.
        stroke(35.0f, true);
        QCOMPARE(p.mpActions->GetCount(), 4);
        p.FinishWetStrokeAction();
        QCOMPARE(p.mpActions->GetCount(), 5);
        // The tool manager owns none of its tools.
        p.mpToolManager.reset();
    }

    // A step that cannot be stored, with no older step to free, is dropped and the history with it;
    // the snapshot is refreshed all the same.
    void storeFailureClearsHistory()
    {
#ifndef FAILING_ALLOCATOR
        QSKIP("the allocator cannot be replaced in this build");
#endif
        WetPainter p(32, 24);
        ActionsMemoryHolder::Instance().SetActions(p.mpActions.get());
        p.AddWetLayer();
        p.Paint(12, 12);
        p.UpdateOldSnapPix();
        p.engine->WetAll();
        QCOMPARE(p.mpActions->GetCount(), 1);
        BoundingBox<int> const in = p.engine->GetInteriorRect();
        tFailFrom = size_t(in.GetWidth()) * size_t(in.GetHeight()) * 4;
        tFailures = 1000;
        p.engine->DryAll();
        tFailFrom = 0;
        tFailures = 0;
        QCOMPARE(p.mpActions->GetCount(), 0);
        QVERIFY(p.engine->mChangedBox.IsEmpty());
        ActionsMemoryHolder::Instance().SetActions(nullptr);
    }

    // Clearing a wet layer reloads the engine and makes one undo step that brings the paint back.
    void clearIsUndoable()
    {
        WetPainter p(32, 24);
        p.AddWetLayer();
        p.Paint(12, 12);
        p.UpdateOldSnapPix();
        p.ClearCurrentLayer();
        p.mBeforeMainLoopEvents.Process();
        QCOMPARE(p.mpActions->GetCount(), 1);
        auto* a = dynamic_cast<ActionBrushStrokeFluid*>(p.mpActions->GetCurrentAction());
        QCOMPARE(int(a->GetFluidActionType()), int(ActionBrushStrokeFluid::FLUID_ACTION_CLEAR));
        float const* dens = static_cast<float const*>(p.engine->GetLayer(LT::LayerDensA, 0));
        QCOMPARE(dens[12 * p.engine->mGridWidth + 12], 0.0f);
        p.Undo();
        QCOMPARE(dens[12 * p.engine->mGridWidth + 12], 900.0f);
    }
};

QTEST_MAIN(TestPainterWetPaths)
#include "test_painter_wet_paths.moc"
