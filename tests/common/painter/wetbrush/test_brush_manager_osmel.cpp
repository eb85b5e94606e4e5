/*
 * Tests for the wet-media brush manager. They check the engine type names, what SetEngine returns
 * and prints for each type, how it rebinds the host's fluid front and brushes, and that engines
 * are reused. They also check that state planes are carried between the portable and SIMD engines,
 * and what happens when a prerender engine fails to build. Every test makes a WetHost and a
 * manager of the same size and registers brushes before SetEngine. Only the registered brushes are
 * rebound. ErrCapture wraps the calls whose warnings are checked. FailingManager swaps in
 * prerender engines that fail.
 */
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/fluid_engine_simd_mp.h"
#include "common/painter/fluid/fluid_exception.h"
#include "common/painter/wetbrush/brush_manager_osmel.h"
#include "common/painter/wetbrush/brush_osmel_engine_simd_mp.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine_simd_mp.h"
#include "support/wet_host.h"

#include <QtTest>
#include <cstring>
#include <iostream>
#include <sstream>

using LT = FluidEngine_LayerType;
using T = FluidEngineType;

namespace {
// Every host and manager in this file is built with these same dimensions.
constexpr int kW = 37;
constexpr int kH = 29;

// What the standard error stream receives while it lives.
struct ErrCapture
{
    // Declared before old on purpose: old's initializer calls text.rdbuf(), so text must already
    // be constructed.
    std::ostringstream text;
    // Restored in the destructor body, before text is destroyed, so std::cerr never points at a
    // dead buffer.
    std::streambuf* old;
    ErrCapture()
        : old(std::cerr.rdbuf(text.rdbuf()))
    {}
    ~ErrCapture() { std::cerr.rdbuf(old); }
    std::string str() const { return text.str(); }
};

// A prerender engine whose Init fails, by result or by exception.
class FailingPrerend : public BrushOsmelPrerendEngineCPP
{
public:
    explicit FailingPrerend(bool raise)
        : mRaise(raise)
    {}
    // Fails in one of two ways. Returning false should surface from SetEngine as a
    // BrushOsmelEngineException naming the prerender engine. Throwing should let the runtime_error
    // pass out unchanged.
    bool Init() override
    {
        if (mRaise)
            throw std::runtime_error("no planes");
        return false;
    }
    bool mRaise;
};

class FailingManager : public BrushManagerOsmel
{
public:
    using BrushManagerOsmel::BrushManagerOsmel;
    // A countdown: each prerender engine built while it is positive uses up one failure, and later
    // builds are real.
    int failures = 0; // how many prerender engines still fail
    bool raise = false;

protected:
    // Hands out FailingPrerend while failures remain, then falls back to the base factory for the
    // same type.
    std::unique_ptr<BrushOsmelPrerendEngine> NewPrerendEngine(FluidEngineType::Enum type) override
    {
        if (failures > 0) {
            --failures;
            return std::make_unique<FailingPrerend>(raise);
        }
        return BrushManagerOsmel::NewPrerendEngine(type);
    }
};

// The wet-media host's brushes registered with a manager (the host keeps owning them).
void register_brushes(WetHost& host, BrushManagerOsmel& m, std::vector<int> const& ids)
{
    // The manager gets raw pointers to the front and brushes, and the host frees them.
    m.SetFluid(host.fluid.get());
    for (int id : ids)
        m.AddTool(ToolId::Enum(id), host.Brush(id));
}

std::vector<int> all_ids()
{
    std::vector<int> ids;
    // Ids 7 through 20 inclusive: fourteen tools, the last being the tilt tool.
    for (int id = 7; id <= 20; ++id)
        ids.push_back(id);
    return ids;
}

// Reading through float is only meaningful for layers the engine stores as floats. Flow is float
// only in the SIMD engine.
float* fplane(FluidEngine* e, LT::Enum t)
{
    return static_cast<float*>(e->GetLayer(t, 2));
}

// Index into a bordered plane. For example, with mBorderTop = 1, mBorderLeft = 1 and mGridWidth =
// 39, cell (0, 0) is 1 * 39 + 0 + 1 = 40.
int64_t cell(FluidEngine* e, int x, int y)
{
    return int64_t(y + e->mBorderTop) * e->mGridWidth + x + e->mBorderLeft;
}
} // namespace

class TestBrushManagerOsmel : public QObject
{
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("cpp") << int(T::CPP) << "engine_cpp";
        QTest::newRow("opencl") << int(T::OPENCL) << "engine_opencl";
        QTest::newRow("simdmp") << int(T::SIMDMP) << "engine_simdmp";
        QTest::newRow("none") << int(T::NONE) << "engine_none";
    }
    void names()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(QString(T::ToString(T::Enum(type))), name);
        // The reverse lookup is checked only for types up to SIMDMP, so the NONE row checks
        // ToString alone.
        if (type <= int(T::SIMDMP))
            QCOMPARE(int(T::FromString(name.toLatin1().constData())), type);
        // Parsing needs an exact match: a trailing space or an empty string gives NONE.
        QCOMPARE(T::FromString("engine_cpp "), T::NONE);
        QCOMPARE(T::FromString("engine_simdmp"), T::SIMDMP);
        QCOMPARE(T::FromString(""), T::NONE);
    }

    // Each type: what SetEngine answers, which type is current after it and what it reports.
    void setEngine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("message");
        // Asking for NONE is not a failure: the manager substitutes CPP and warns.
        QTest::newRow("none defaults to cpp")
            << int(T::NONE) << true << int(T::CPP) << "WARNING: Cannot set engine of type NONE, defaulting to C++ engine";
        QTest::newRow("cpp") << int(T::CPP) << true << int(T::CPP) << "";
        QTest::newRow("simdmp") << int(T::SIMDMP) << true << int(T::SIMDMP) << "";
        // OPENCL cannot be built here, so the call fails and leaves no current type.
        QTest::newRow("opencl") << int(T::OPENCL) << false << int(T::NONE)
                                << "WARNING: Not any suitable engine of type 1\n"
                                   "ERROR: Failed to create engine of type engine_opencl";
    }
    void setEngine()
    {
        QFETCH(int, type);
        QFETCH(bool, result);
        QFETCH(int, current);
        QFETCH(QString, message);
        WetHost host(kW, kH);
        BrushManagerOsmel m(kW, kH);
        register_brushes(host, m, all_ids());
        // Started after registration, so only SetEngine's output is examined.
        ErrCapture err;
        QCOMPARE(m.SetEngine(T::Enum(type), false), result);
        QCOMPARE(int(m.GetEngineType()), current);
        // The check is a substring search, so the empty messages for CPP and SIMDMP always pass.
        QVERIFY2(QString::fromStdString(err.str()).contains(message), err.str().c_str());
        if (!result) {
            // Nothing rebound: the front and the brushes keep the host's engines.
            QCOMPARE(host.fluid->mpEngine, static_cast<FluidEngine*>(host.engine.get()));
            QCOMPARE(host.Brush(7)->mpFluidEngine, static_cast<FluidEngine*>(host.engine.get()));
            return;
        }
        FluidEngine* fluid = m.GetFluidEngine(T::Enum(current));
        QVERIFY(fluid);
        QCOMPARE(host.fluid->mpEngine, fluid);
        // The new engine must read its parameters from the front, not from a copy.
        QCOMPARE(fluid->mpParams, &host.fluid->mParams);
        // Flow is stored as float only in the SIMD engine.
        bool const simd = current == int(T::SIMDMP);
        QCOMPARE(fluid->IsFlowFloat(), simd);
        // Brushes 7 to 19 all share the current fluid and prerender engines. Id 20 is checked
        // separately below.
        for (int id = 7; id <= 19; ++id) {
            BrushOsmel* b = host.Brush(id);
            QCOMPARE(b->mpFluidEngine, fluid);
            QCOMPARE(b->mpPrerendEngine, m.GetPrerendEngine(T::Enum(current)));
        }
        // Ids 7 to 13 have paint engines: row r of the manager belongs to brush 7 + r, and each
        // engine points back at its brush.
        for (int row = 0; row < 7; ++row) {
            auto* brush = host.As<BrushOsmelPaintInterface>(7 + row);
            QCOMPARE(brush->mpPaintEngine, m.GetPaintEngine(row, T::Enum(current)));
            QCOMPARE(brush->mpPaintEngine->mpBrush, static_cast<BrushOsmel*>(brush));
            QCOMPARE(dynamic_cast<BrushOsmelPaintEngineSimdMP*>(brush->mpPaintEngine) != nullptr, simd);
        }
        // Smudge (14), eraser (15) and dry (19) each get their own engine kind. The SIMD variant
        // must appear exactly when SIMDMP is current.
        auto* smudge = host.As<BrushOsmelSmudge>(14);
        QCOMPARE(smudge->mpEngine, m.GetSmudgeEngine(T::Enum(current)));
        QCOMPARE(dynamic_cast<BrushOsmelSmudgeEngineSimdMP*>(smudge->mpEngine) != nullptr, simd);
        QCOMPARE(dynamic_cast<BrushOsmelDryEngineSimdMP*>(host.As<BrushOsmelDry>(19)->mpEngine) != nullptr, simd);
        QCOMPARE(host.As<BrushOsmelEraser>(15)->mpEngine->mpBrush, host.Brush(15));
        // The tilt tool is left alone.
        QVERIFY(host.Brush(20)->mpFluidEngine != fluid);
    }

    void enginesReusedAndOnlyRegisteredBound()
    {
        WetHost host(kW, kH);
        BrushManagerOsmel m(kW, kH);
        // Only brush 8 (paint row 1) and brush 16 are registered.
        register_brushes(host, m, {8, 16});
        QVERIFY(m.SetEngine(T::CPP, false));
        FluidEngine* cpp = m.GetFluidEngine(T::CPP);
        BrushOsmelPaintEngine* paint = m.GetPaintEngine(1, T::CPP);
        // Engines of a type are built only when that type is first asked for.
        QVERIFY(!m.GetFluidEngine(T::SIMDMP));
        QVERIFY(m.SetEngine(T::SIMDMP, true));
        FluidEngine* simd = m.GetFluidEngine(T::SIMDMP);
        QVERIFY(m.SetEngine(T::CPP, true));
        // CreateEngines on an already built type must keep the existing objects, as the pointer
        // checks below require.
        QVERIFY(m.CreateEngines(T::SIMDMP));
        QCOMPARE(m.GetFluidEngine(T::CPP), cpp);
        QCOMPARE(m.GetPaintEngine(1, T::CPP), paint);
        QCOMPARE(m.GetFluidEngine(T::SIMDMP), simd);
        QCOMPARE(host.fluid->mpEngine, cpp);
        QCOMPARE(host.As<BrushOsmelPaintInterface>(8)->mpPaintEngine, paint);
        QCOMPARE(host.Brush(16)->mpFluidEngine, cpp);
        // Unregistered ids are skipped.
        QCOMPARE(host.Brush(7)->mpFluidEngine, static_cast<FluidEngine*>(host.engine.get()));
        QCOMPARE(host.Brush(19)->mpFluidEngine, static_cast<FluidEngine*>(host.engine.get()));
    }

    // The simulation planes, the prerender planes and the paint and smudge state go across and
    // come back; the paper's wetness is converted between its int and float scales bit for bit.
    void stateCarriedBothWays()
    {
        WetHost host(kW, kH);
        BrushManagerOsmel m(kW, kH);
        register_brushes(host, m, all_ids());
        QVERIFY(m.SetEngine(T::CPP, false));
        FluidEngine* cpp = m.GetFluidEngine(T::CPP);
        // In the portable engine the flow layer holds ints, filled below with values 0 to 255.
        auto* flow = static_cast<int*>(cpp->GetLayer(LT::LayerFlow, 2));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                flow[cell(cpp, x, y)] = (x * 7 + y * 13) % 256;
                fplane(cpp, LT::LayerDensA)[cell(cpp, x, y)] = float(x) * 0.37f + float(y);
            }
        // Sentinel values at arbitrary indices in a paint state plane, smudge plane 9 and the
        // prerender shape plane, to be looked for after the switch.
        m.GetPaintEngine(3, T::CPP)->GetStatePlane(1, nullptr, nullptr)[12345] = 77.5f;
        m.GetSmudgeEngine(T::CPP)->GetStatePlane(9, nullptr, nullptr)[777] = 0.25f;
        m.GetPrerendEngine(T::CPP)->GetShapePlane()[4242] = 0.5f;

        // Capturing from here catches the missing-layer warning printed while state is copied.
        ErrCapture err;
        // With true, the switch copies the current engine's state, as the checks below expect.
        QVERIFY(m.SetEngine(T::SIMDMP, true));
        FluidEngine* simd = m.GetFluidEngine(T::SIMDMP);
        QCOMPARE(host.fluid->mpEngine, simd);
        auto* sflow = fplane(simd, LT::LayerFlow);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                QCOMPARE(sflow[cell(simd, x, y)], FluidEngine::FlowToFloat((x * 7 + y * 13) % 256));
                QCOMPARE(fplane(simd, LT::LayerDensA)[cell(simd, x, y)], float(x) * 0.37f + float(y));
            }
        QCOMPARE(m.GetPaintEngine(3, T::SIMDMP)->GetStatePlane(1, nullptr, nullptr)[12345], 77.5f);
        QCOMPARE(m.GetSmudgeEngine(T::SIMDMP)->GetStatePlane(9, nullptr, nullptr)[777], 0.25f);
        QCOMPARE(m.GetPrerendEngine(T::SIMDMP)->GetShapePlane()[4242], 0.5f);
        // The portable smudge engine keeps planes 0..10 only.
        QVERIFY(QString::fromStdString(err.str()).contains("WARNING: Layer #11 is NULL"));

        // Back: the SIMD engine's changes arrive, every int as it was.
        fplane(simd, LT::LayerMass)[cell(simd, 3, 4)] = 2.5f;
        m.GetPaintEngine(3, T::SIMDMP)->GetStatePlane(1, nullptr, nullptr)[12345] = 12.0f;
        // The int flow plane is wiped with -1, so each value found after switching back must have
        // come from the SIMD engine.
        std::fill(flow, flow + cpp->mPlaneSize, -1);
        QVERIFY(m.SetEngine(T::CPP, true));
        QCOMPARE(host.fluid->mpEngine, cpp);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                QCOMPARE(flow[cell(cpp, x, y)], (x * 7 + y * 13) % 256);
        QCOMPARE(fplane(cpp, LT::LayerMass)[cell(cpp, 3, 4)], 2.5f);
        QCOMPARE(m.GetPaintEngine(3, T::CPP)->GetStatePlane(1, nullptr, nullptr)[12345], 12.0f);
    }

    void flowScalesRoundTrip()
    {
        // Each byte value must map into [0, 1] and come back unchanged through FlowToInt.
        for (int v = 0; v <= 255; ++v) {
            float const f = FluidEngine::FlowToFloat(v);
            QVERIFY(f >= 0.0f && f <= 1.0f);
            QCOMPARE(FluidEngine::FlowToInt(f), v);
        }
    }

    // With no current type there is nothing to carry: the first switch asking for it still works.
    void noCopyWithoutCurrentType()
    {
        WetHost host(kW, kH);
        BrushManagerOsmel m(kW, kH);
        register_brushes(host, m, all_ids());
        // With no current type, asking to carry state still succeeds, and no CPP engines are built
        // as a side effect.
        QVERIFY(m.SetEngine(T::SIMDMP, true));
        QCOMPARE(m.GetEngineType(), T::SIMDMP);
        QVERIFY(!m.GetFluidEngine(T::CPP));
    }

    // A prerender engine that cannot be made leaves the type unbuilt, so a later call builds it
    // whole instead of reporting success with engines missing.
    void failedInitLeavesNoHalfBuiltType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("raise");
        QTest::newRow("cpp, false") << int(T::CPP) << false;
        QTest::newRow("cpp, exception") << int(T::CPP) << true;
        QTest::newRow("simdmp, false") << int(T::SIMDMP) << false;
        QTest::newRow("simdmp, exception") << int(T::SIMDMP) << true;
    }
    void failedInitLeavesNoHalfBuiltType()
    {
        QFETCH(int, type);
        QFETCH(bool, raise);
        WetHost host(kW, kH);
        FailingManager m(kW, kH);
        register_brushes(host, m, all_ids());
        // Exactly the first prerender build fails. The retry at the end builds a real one.
        m.failures = 1;
        m.raise = raise;
        bool threw = false;
        try {
            m.SetEngine(T::Enum(type), false);
        } catch (BrushOsmelEngineException const& e) {
            threw = true;
            QVERIFY(!raise);
            QVERIFY(std::strstr(e.what(), "osmel brush prerend engine"));
        } catch (std::runtime_error const&) {
            threw = true;
            QVERIFY(raise);
        }
        // A failed build must never come back as a plain false; one of the two exceptions is
        // required.
        QVERIFY(threw);
        // After the failure no engines of the type are kept, the current type stays NONE, and the
        // host's own engines stay bound.
        QCOMPARE(m.GetEngineType(), T::NONE);
        QVERIFY(!m.GetFluidEngine(T::Enum(type)));
        QVERIFY(!m.GetPrerendEngine(T::Enum(type)));
        QCOMPARE(host.fluid->mpEngine, static_cast<FluidEngine*>(host.engine.get()));
        QCOMPARE(host.Brush(7)->mpFluidEngine, static_cast<FluidEngine*>(host.engine.get()));
        // Built whole on the next try.
        QVERIFY(m.SetEngine(T::Enum(type), false));
        QVERIFY(m.GetPrerendEngine(T::Enum(type)));
        QVERIFY(host.Brush(14)->mpPrerendEngine == m.GetPrerendEngine(T::Enum(type)));
    }

    void smudgeCopyReportsMissingPlanes()
    {
        BrushOsmelPrerendEngineCPP prerend;
        // Both engines share one prerender engine and have no fluid engine.
        BrushOsmelSmudgeEngineCPP a(nullptr, &prerend);
        BrushOsmelSmudgeEngineCPP b(nullptr, &prerend);
        b.GetStatePlane(10, nullptr, nullptr)[5] = 3.0f;
        ErrCapture err;
        QVERIFY(a.CopyStateFrom(b));
        QCOMPARE(a.GetStatePlane(10, nullptr, nullptr)[5], 3.0f);
        std::string const text = err.str();
        // Planes 0 to 10 are copied without complaint, while planes 11 to 14 are each reported as
        // NULL.
        for (int i = 0; i < 15; ++i) {
            std::string const line = "WARNING: Layer #" + std::to_string(i) + " is NULL\n";
            QCOMPARE(text.find(line) != std::string::npos, i >= 11);
        }
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestBrushManagerOsmel)
#include "test_brush_manager_osmel.moc"
