#include "common/painter/actions/actions.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/tools/brush_simple.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/renderer_qt.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "common/qt/presets/brush_presets_model.h"
#include "common/qt/presets/panel_brush_presets.h"
#include "support/recording_brush.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// The drawing-brush-icon mode through the painter: the canvas widget's icon controls become what the
// brushes draw on, presses clear or draw on the icon, clearing the layer clears the icon, and the
// presets panel saves the icon, never the artwork.
namespace
{

class IconPainter : public Painter
{
public:
    void MainLoop_AppSpecific() override {}
    BrushVelk* GetBrushVelk() override { return mpVelk.get(); }
    QPointer<RecordingBrush> mStrand;
    std::unique_ptr<BrushVelk> mpVelk;

protected:
    // A recording brush in the strand brush's place, and the framework's plain brush, which paints.
    void SetupProgramBrushes(ToolManager* tools, int width, int height) override
    {
        auto brush = std::make_unique<RecordingBrush>(ToolId::STRAND_BRUSH, width, height);
        mStrand = brush.get();
        AdoptProgramTool(ToolId::STRAND_BRUSH, std::move(brush));
        AdoptProgramTool(ToolId::SIMPLE_BRUSH, std::make_unique<BrushSimple>(GetMouse(), width, height, GetPalette()));
        tools->SetCurrentTool(ToolId::STRAND_BRUSH);
    }
};

// A set-up painter in this thread (timer stopped) with the icon controls of a 1000 x 600 canvas
// widget handed to it, as the canvas widget does.
struct IconArtwork
{
    RendererQt renderer;
    IconPainter painter;
    Gradient gradient{QColor(255, 160, 40)};
    QWidget canvasWidget;
    std::unique_ptr<GuiNewBrushIcon> icon;
    LayerBitmap* layer = nullptr;

    IconArtwork()
    {
        painter.SetGuiHooks([this] { return gradient; }, [](Gradient const&) {}, [](QColor) {}, [] {});
        painter.SetRenderer(&renderer);
        painter.SetupPainterCore(64, 48);
        painter.StopPeriodicUpdate();
        painter.mpVelk = std::make_unique<BrushVelk>(painter.GetMouse(), 64, 48, painter.GetPalette(),
                                                     painter.GetLayerManager());
        icon = std::make_unique<GuiNewBrushIcon>(&canvasWidget, &painter);
        painter.SetBrushIcon(icon.get());
        icon->CenterIn(1000, 600);
        layer = dynamic_cast<LayerBitmap*>(painter.GetLayerManager()->GetCurrentLayer());
        layer->GetImage()->Clear(Image::Color(0, 0, 200, 255));
    }
    ~IconArtwork() { painter.SetBrushIcon(nullptr); }

    void SetMode(bool on)
    {
        painter.SetIsDrawingBrushIcon(on);
        painter.Update();
    }
    void Press(float x, float y)
    {
        Mouse m;
        m.mButton = 1;
        m.mX = m.mPressX = x;
        m.mY = m.mPressY = y;
        painter.UpdateMouse(m);
    }
    // A pointer move and the pass that follows it.
    void MoveAndPass(float x, float y)
    {
        painter.SetMousePosition(Coord2d<float>(x, y));
        painter.Update();
    }
    Image* IconImage() { return icon->GetCanvas()->GetImage(); }
};

QString brushes()
{
    return data_location() + "/Brushes";
}

} // namespace

class TestBrushIconMode : public QObject
{
    Q_OBJECT
private slots:
    void init() { QDir(brushes()).removeRecursively(); }

    void modeDrawsOnTheIcon()
    {
        IconArtwork a;
        ToolManager* tools = a.painter.GetToolManager();
        a.layer->SetLocked(true);
        a.painter.UpdateToolsEnabled();
        QVERIFY(!tools->mToolsEnabled.load());
        a.IconImage()->SetColor(5, 5, Image::Color(255, 255, 255, 255));
        QSignalSpy modes(&a.painter, &PainterQtInterface::DrawingBrushIconModeChanged);

        a.SetMode(true);
        QVERIFY(a.icon->IsActive());
        QVERIFY(a.painter.IsDrawingBrushIcon());
        QVERIFY(a.icon->GetControls()->isVisibleTo(&a.canvasWidget));
        QCOMPARE(int(a.IconImage()->GetColor(5, 5).r), 0); // refilled with its last colour, black
        QCOMPARE(a.painter.GetCurrentCanvas(), a.icon->GetCanvas());
        QVERIFY(a.painter.GetCanvas() != a.icon->GetCanvas());
        QCOMPARE(a.painter.mStrand->GetImage(), a.IconImage());
        QCOMPARE(a.painter.mStrand->GetImageOneFrame(), a.icon->GetIconImageOneFrame());
        QVERIFY(tools->mToolsEnabled.load()); // the locked layer is not drawn on
        QCOMPARE(modes.count(), 1);
        QCOMPARE(modes.at(0).at(0).toBool(), true);

        // A press draws on the icon, with widget positions shifted onto it, and the passes step
        // the brush with that shift.
        a.Press(400.0f, 200.0f);
        QVERIFY(a.painter.mStrand->IsDrawing());
        QCOMPARE(a.painter.mStrand->mBeginMapper.dx, -372.0f);
        QCOMPARE(a.painter.mStrand->mBeginMapper.dy, -172.0f);
        const Coord2d<float> corner = a.painter.mStrand->mBeginMapper.Map(372.0f, 172.0f);
        QCOMPARE(corner.x, 0.0f);
        QCOMPARE(corner.y, 0.0f);
        a.MoveAndPass(410.0f, 205.0f);
        QVERIFY(!a.painter.mStrand->mSteps.empty());
        QCOMPARE(a.painter.mStrand->mStepMapper.dx, -372.0f);
        QCOMPARE(a.painter.mStrand->mStepMapper.dy, -172.0f);
        a.painter.MouseRelease(Coord2d<float>(410.0f, 205.0f), 1);

        // A painting brush's stroke shows on the icon where the pointer went (widget x 400 to 440
        // at y 200 is icon x 28 to 68 at y 28), not on the locked layer, and leaves no undo step.
        a.painter.GetPalette()->mBasicColor = ColorAuc(255, 255, 255, 255);
        tools->SetCurrentTool(ToolId::SIMPLE_BRUSH);
        a.Press(400.0f, 200.0f);
        for (float x : {410.0f, 420.0f, 430.0f, 440.0f})
            a.MoveAndPass(x, 200.0f);
        a.painter.MouseRelease(Coord2d<float>(440.0f, 200.0f), 1);
        a.painter.Update();
        QVERIFY(!tools->GetCurrentBrush()->IsDrawing());
        for (int x : {28, 48, 68})
            QVERIFY2(a.IconImage()->GetColor(x, 28).r > 0, qPrintable(QString("icon x %1").arg(x)));
        QCOMPARE(int(a.IconImage()->GetColor(48, 120).r), 0);
        QCOMPARE(int(a.layer->GetImage()->GetColor(20, 20).b), 200);
        QCOMPARE(int(a.layer->GetImage()->GetColor(20, 20).r), 0);
        QCOMPARE(a.painter.GetActions()->GetCount(), 0);
        tools->SetCurrentTool(ToolId::STRAND_BRUSH);

        // A press on a clearing area only clears.
        a.icon->SetClickAreas(QRect(0, 0, 10, 10), QRect(20, 0, 10, 10));
        a.Press(5.0f, 5.0f);
        QVERIFY(!a.painter.mStrand->IsDrawing());
        QCOMPARE(int(a.IconImage()->GetColor(100, 100).r), 255);

        // Clearing the current layer clears the icon instead, with no undo step.
        a.layer->SetLocked(false);
        a.IconImage()->SetColor(50, 50, Image::Color(1, 2, 3, 255));
        a.painter.ClearCurrentLayer();
        a.painter.Update();
        QCOMPARE(int(a.IconImage()->GetColor(50, 50).r), 255);
        QCOMPARE(int(a.layer->GetImage()->GetColor(3, 3).b), 200);
        QCOMPARE(a.painter.GetActions()->GetCount(), 0);

        a.SetMode(false);
        QVERIFY(!a.icon->IsActive());
        QVERIFY(!a.icon->GetControls()->isVisibleTo(&a.canvasWidget));
        QCOMPARE(a.painter.GetCurrentCanvas(), a.painter.GetCanvas());
        QCOMPARE(a.painter.mStrand->GetImage(), a.layer->GetImage());
        QCOMPARE(modes.count(), 2);
    }

    // "Save" in the icon controls makes a preset of the icon canvas and ends the mode; the artwork
    // is neither taken as the icon nor cleared.
    void savingTakesTheIconCanvas()
    {
        IconArtwork a;
        Image* artwork = a.painter.GetCanvas()->GetImage();
        artwork->Clear(Image::Color(255, 0, 0, 255));
        PanelBrushPresets panel;
        panel.SetPainter(&a.painter);
        panel.PainterInitializationFinished();
        connect(a.icon.get(), &GuiNewBrushIcon::SaveRequested, &panel, &PanelBrushPresets::SaveNewBrush);

        // Outside the mode there is no icon to save.
        panel.SaveNewBrush("nothing drawn");
        QCOMPARE(panel.GetModel()->rowCount(), 0);
        QCOMPARE(int(artwork->GetColor(10, 10).r), 255);

        a.SetMode(true);
        a.IconImage()->Clear(Image::Color(0, 255, 0, 255));
        a.icon->GetNameField()->setText("leaf");
        a.icon->Save();
        QCOMPARE(panel.GetModel()->rowCount(), 1);
        const QImage saved = panel.GetModel()->GetPreset(0)->GetIcon().toImage();
        QCOMPARE(saved.size(), QSize(256, 256));
        QCOMPARE(saved.pixelColor(100, 100), QColor(0, 255, 0));
        QCOMPARE(int(artwork->GetColor(10, 10).r), 255);
        QCOMPARE(int(artwork->GetColor(10, 10).a), 255);
        QCOMPARE(int(a.IconImage()->GetColor(100, 100).g), 0); // the next icon starts from black
        a.painter.Update();
        QVERIFY(!a.painter.IsDrawingBrushIcon());
    }
};

QTEST_MAIN(TestBrushIconMode)
#include "test_brush_icon_mode.moc"
