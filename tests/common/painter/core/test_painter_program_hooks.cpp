/*
 * Checks how the painter framework calls a program's hooks: which layers exist after setup,
 * whether clearing the current layer goes through the program or becomes an undo step, what a
 * sample factor change calls and records, that a palette change asks for a recompose, and that
 * program tools are replaced when the core is set up again. HookedPainter appends one string per
 * hook call to mCalls, and each test compares that list with the sequence it expects. Artwork
 * gives a painter its GUI hooks, a Qt renderer and a 64x48 core, then stops its timer so nothing
 * runs between a test's steps.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/renderer_qt.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// The framework's painter sets up and edits an artwork on its own, and reaches a program's layer and
// tools only through its hooks.
namespace
{

// A painter whose program part, when it has one, adds a bitmap layer it renders into and a tool, and
// notes every hook call.
class HookedPainter : public Painter
{
public:
    // With withProgram false the setup hooks add no layer and no tool, so ProgramRenderLayer stays
    // null and the painter runs as the framework alone.
    explicit HookedPainter(bool withProgram)
        : mWithProgram(withProgram)
    {}

    // The loop step adds nothing, so the entries in mCalls come only from the hooks below.
    void MainLoop_AppSpecific() override {}

    bool const mWithProgram;
    // Stays null without a program part, and ProgramRenderLayer returns it as it is.
    LayerBitmap* mRenderLayer = nullptr;
    // Holds the tool passed to AdoptProgramTool; a QPointer becomes null when that tool is
    // deleted, which programToolsGoWithTheirCore checks after a second setup.
    QPointer<Tool> mTool;
    // Each hook appends one line here in call order; tests clear it after setup so that only the
    // calls from the step under test remain.
    QStringList mCalls;

protected:
    void SetupProgramBrushes(ToolManager* tools, int, int) override
    {
        if (!mWithProgram)
            return;
        // The raw pointer is taken before the move, because afterwards tool is empty.
        auto tool = std::make_unique<Tool>(ToolId::FIELD_BRUSH);
        mTool = tool.get();
        AdoptProgramTool(ToolId::FIELD_BRUSH, std::move(tool));
        // Makes the program brush current, which programToolsGoWithTheirCore reads back.
        tools->SetCurrentTool(ToolId::FIELD_BRUSH);
    }
    void AddDefaultProgramLayers(LayerManager* layers) override
    {
        if (!mWithProgram)
            return;
        // A bitmap layer with all four channels zero, so it starts fully transparent.
        mRenderLayer = static_cast<LayerBitmap*>(layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        mRenderLayer->SetName("Program");
        // The new layer lands at position 1, after the framework's Image layer; moving it to 0
        // gives the order Program, Image that firstLayers expects.
        layers->MoveLayer(1, 0);
    }
    LayerBitmap* ProgramRenderLayer() override { return mRenderLayer; }
    void SampleFactorChanging(bool fullResolution) override
    {
        // A bool passed to arg prints as 1 or 0, so a factor of 1 records "full resolution 1".
        mCalls << QString("full resolution %1").arg(fullResolution);
    }
    void ProgramRenderLayerResized(LayerBitmap* layer, int oldWidth, int oldHeight) override
    {
        // The new size is read from the layer's image, so the line shows the size before and
        // after, for example 64x48 to 32x24 at factor 2.
        mCalls << QString("resized %1x%2 to %3x%4")
                      .arg(oldWidth)
                      .arg(oldHeight)
                      .arg(layer->GetImage()->GetWidth())
                      .arg(layer->GetImage()->GetHeight());
    }
    void RestartProgramRender(LayerBitmap* layer) override
    {
        mCalls << "restart " + QString::fromStdString(layer->GetName());
    }
    void RecomposeProgramRender(LayerBitmap* layer) override
    {
        mCalls << "recompose " + QString::fromStdString(layer->GetName());
    }
    bool ClearProgramLayer(LayerBitmap* layer) override
    {
        // Any other layer is refused with false, which leaves that layer for the framework to
        // clear; the test expects an undo step only in that case.
        if (layer != mRenderLayer)
            return false;
        mCalls << "clear " + QString::fromStdString(layer->GetName());
        layer->Clear();
        return true;
    }
};

// A set-up painter run in the test's thread with its timer stopped.
struct Artwork
{
    // Declared before painter, so it is built first and destroyed last; the painter is given its
    // address.
    RendererQt renderer;
    HookedPainter painter;
    Gradient gradient{QColor(255, 160, 40)};

    explicit Artwork(bool withProgram)
        : painter(withProgram)
    {
        // Only the first hook does anything, returning this gradient; the other three do nothing.
        painter.SetGuiHooks([this] { return gradient; }, [](Gradient const&) {}, [](QColor) {}, [] {});
        painter.SetRenderer(&renderer);
        // The brush and layer hooks run during this setup, and 64x48 is the old size that
        // sampleFactor's resize line reports.
        painter.SetupPainterCore(64, 48);
        // With the timer stopped, the recorded calls and undo counts come only from what the test
        // itself does.
        painter.StopPeriodicUpdate();
    }
};

// Names from position 0 upward, so a test can compare the whole stack order at once.
QStringList layer_names(LayerManager* layers)
{
    QStringList names;
    for (int i = 0; i < layers->GetLayerCount(); ++i)
        names << QString::fromStdString(layers->GetLayerAt(i)->GetName());
    return names;
}

} // namespace

class TestPainterProgramHooks : public QObject
{
    Q_OBJECT

private slots:
    void firstLayers_data();
    void firstLayers();
    void clearingTheCurrentLayer_data();
    void clearingTheCurrentLayer();
    void sampleFactor_data();
    void sampleFactor();
    void paletteChangeRecomposes();
    void programToolsGoWithTheirCore();
};

void TestPainterProgramHooks::firstLayers_data()
{
    QTest::addColumn<bool>("withProgram");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("framework alone") << false << QStringList{"Image"};
    QTest::newRow("with a program part") << true << QStringList{"Program", "Image"};
}

void TestPainterProgramHooks::firstLayers()
{
    QFETCH(bool, withProgram);
    QFETCH(QStringList, names);
    Artwork a(withProgram);
    LayerManager* layers = a.painter.GetLayerManager();
    QCOMPARE(layer_names(layers), names);
    // Position 0 is current after setup, whether or not a program layer sits there.
    QCOMPARE(layers->GetCurrentLayer(), layers->GetLayerAt(0));
}

void TestPainterProgramHooks::clearingTheCurrentLayer_data()
{
    QTest::addColumn<bool>("withProgram");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("undoSteps");
    QTest::newRow("framework alone") << false << 0 << QStringList{} << 1;
    // Position 1 is the framework's Image layer here, so it is cleared as usual, with one undo
    // step.
    QTest::newRow("bitmap layer beside a program") << true << 1 << QStringList{} << 1;
    // The program clears its own layer; that is no undo step.
    QTest::newRow("program layer") << true << 0 << QStringList{"clear Program"} << 0;
}

void TestPainterProgramHooks::clearingTheCurrentLayer()
{
    QFETCH(bool, withProgram);
    QFETCH(int, position);
    QFETCH(QStringList, calls);
    QFETCH(int, undoSteps);
    Artwork a(withProgram);
    LayerManager* layers = a.painter.GetLayerManager();
    layers->SetCurrentLayerByPosition(position, true);
    auto* layer = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(position));
    // Filling the layer opaque lets the later alpha check tell that the clear ran.
    layer->GetImage()->Clear(Image::Color(10, 20, 30, 255));
    a.painter.UpdateOldSnapPix();
    // Drops the calls made during setup, leaving only those caused by the clear.
    a.painter.mCalls.clear();
    a.painter.ClearCurrentLayer();
    a.painter.Update();
    // Alpha 0 at (3,3) shows the layer was cleared, whichever path did it.
    QCOMPARE(layer->GetImage()->GetColor(3, 3).a, (unsigned char)0);
    QCOMPARE(a.painter.mCalls, calls);
    // 1 when the framework cleared the layer, 0 when the program's hook did.
    QCOMPARE(a.painter.GetActions()->GetCount(), undoSteps);
}

void TestPainterProgramHooks::sampleFactor_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("undoSteps");
    // Factor 2 halves 64x48 to 32x24, and the change is one undo step.
    QTest::newRow("half") << 2.0f
                          << QStringList{"full resolution 0", "resized 64x48 to 32x24", "restart Program"}
                          << 1;
    // The factor it already has: the render still starts over, with nothing to undo.
    QTest::newRow("full") << 1.0f
                          << QStringList{"full resolution 1", "resized 64x48 to 64x48", "restart Program"}
                          << 0;
}

void TestPainterProgramHooks::sampleFactor()
{
    QFETCH(float, factor);
    QFETCH(QStringList, calls);
    QFETCH(int, undoSteps);
    {
        // Without a layer that renders at the factor, there is nothing to sample.
        Artwork a(false);
        // Counts SampleFactorChanged emissions; without a program layer there must be none.
        QSignalSpy changed(&a.painter, &PainterQtInterface::SampleFactorChanged);
        a.painter.SetSampleFactor(factor);
        QVERIFY(a.painter.mCalls.isEmpty());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(a.painter.GetActions()->GetCount(), 0);
    }
    // A second painter, this time with the program layer, produces the expected calls.
    Artwork a(true);
    // Clears whatever setup recorded, so only the calls made by SetSampleFactor are compared.
    a.painter.mCalls.clear();
    QSignalSpy changed(&a.painter, &PainterQtInterface::SampleFactorChanged);
    a.painter.SetSampleFactor(factor);
    // The order is checked too: the program hears of the factor first, then of the resize, then
    // its render restarts.
    QCOMPARE(a.painter.mCalls, calls);
    // One emission even when the factor was already 1.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(a.painter.GetActions()->GetCount(), undoSteps);
}

void TestPainterProgramHooks::paletteChangeRecomposes()
{
    Artwork a(true);
    a.painter.mCalls.clear();
    ParameterBool* useGradient =
        a.painter.GetPalette()->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT);
    // Flipping the current value makes this a real change, whatever value the palette starts with.
    useGradient->SetValue(!useGradient->GetValue());
    // Exactly one recompose of the program layer, with no restart.
    QCOMPARE(a.painter.mCalls, QStringList{"recompose Program"});
}

void TestPainterProgramHooks::programToolsGoWithTheirCore()
{
    Artwork a(true);
    // Kept from the first setup, so the test can see whether that tool is deleted.
    QPointer<Tool> const first = a.painter.mTool;
    QVERIFY(first);
    QCOMPARE(a.painter.GetToolManager()->GetCurrentToolId(), ToolId::FIELD_BRUSH);
    // A second setup deletes the first program tool, and SetupProgramBrushes adopts a new one.
    a.painter.SetupPainterCore(32, 32);
    // Stopped again after this setup, as after the first one.
    a.painter.StopPeriodicUpdate();
    QVERIFY(!first);
    QVERIFY(a.painter.mTool);
}

QTEST_MAIN(TestPainterProgramHooks)
#include "test_painter_program_hooks.moc"
