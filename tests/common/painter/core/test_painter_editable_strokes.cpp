/*
 * Tests strokes on editable layers as painter undo steps, together with the questions, signals and
 * box refits around them. StrandPainter registers a RecordingBrush as the strand tool. Artwork
 * builds a core whose current layer is a new editable layer bound to the editor. add_points fills
 * a path and builds its spline, standing for what a strand stroke lays down. Tests press and
 * release through UpdateMouse and MouseRelease, call Update so the painter stores the pending
 * action, then check the step count and type, the layer's contents and the signals. One test runs
 * the painter in its own thread to see where the replace question is asked.
 */
#include "common/painter/actions/action.h"
#include "common/painter/actions/actions.h"
#include "common/painter/core/painter.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/strand/string_vec.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/editor.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "support/painter_core_host.h"
#include "support/recording_brush.h"
#include "support/run_in_painter_thread.h"
#include "support/start_painter_thread.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>

// A strand stroke on an editable layer, and clearing such a layer, are undo steps of the painter;
// the painter of a program that registers a strand brush (a recording one here) gets them.
namespace
{

class StrandPainter : public Painter
{
public:
    // Left empty, so a pass does no program-specific work.
    void MainLoop_AppSpecific() override {}
    // This is a QPointer to the brush the painter adopts; it reads null once that brush is
    // destroyed.
    QPointer<RecordingBrush> mStrand;

protected:
    void SetupProgramBrushes(ToolManager* tools, int width, int height) override
    {
        auto brush = std::make_unique<RecordingBrush>(ToolId::STRAND_BRUSH, width, height);
        mStrand = brush.get();
        // Ownership of the brush moves to the painter; only the QPointer stays here.
        AdoptProgramTool(ToolId::STRAND_BRUSH, std::move(brush));
        // The strand tool is made current so that presses go to it.
        tools->SetCurrentTool(ToolId::STRAND_BRUSH);
    }
};

void add_points(EditorPath* path, std::vector<QPointF> const& points)
{
    for (QPointF const& p : points)
        path->AddPoint(float(p.x()), float(p.y()), 0.5f, 1, 1);
    // The first and last points are marked as snaps before the spline is built from the point
    // list.
    path->mPoints.front().isSnap = true;
    path->mPoints.back().isSnap = true;
    EditorPath::BuildSpline(11, path->mPoints, &path->mSpline, 0);
}

// The painter's core set up in the calling thread with its timer stopped, an editable layer above
// the first bitmap layer (current) and the canvas widget's editor bound to it.
struct Artwork : PainterCoreHost<StrandPainter>
{
    LayerEditable* layer = nullptr;
    int bitmapId = -1;

    Artwork()
    {
        // The first bitmap layer's id is read while it is still current, before the editable layer
        // is added and selected.
        bitmapId = layers->GetCurrentLayerId();
        layer = static_cast<LayerEditable*>(layers->AddNewLayerEditable());
        layers->SetCurrentLayerById(layer->GetId(), true);
        editor->SetEditedLayer(layer);
    }

    EditorPath* Path() { return layer->GetPath(); }
    // This sends one mouse state with button 1, pressed and placed at the same point.
    void Press(float x, float y)
    {
        Mouse m;
        m.mButton = 1;
        m.mX = m.mPressX = x;
        m.mY = m.mPressY = y;
        painter.UpdateMouse(m);
    }
    void Release(float x, float y) { painter.MouseRelease(Coord2d<float>(x, y), 1); }
    int Steps() { return painter.GetActions()->GetCount(); }
    int LastStepType()
    {
        Action* a = painter.GetActions()->GetCurrentAction();
        // Returns -1 when there is no current action, for example before any step.
        return a ? int(a->GetType()) : -1;
    }
};

} // namespace

class TestPainterEditableStrokes : public QObject
{
    Q_OBJECT
private slots:
    void strandStrokeIsOneUndoStep();
    void secondStrokeAsksToReplace_data();
    void secondStrokeAsksToReplace();
    void replaceQuestionRunsInTheGuiThread();
    void releaseRefitsTheBoxes_data();
    void releaseRefitsTheBoxes();
    void clearingEditableLayer_data();
    void clearingEditableLayer();
    void finishDrawingEndsThePointerHandOver();
    void repaintAllEditableLayers_data();
    void repaintAllEditableLayers();
};

void TestPainterEditableStrokes::strandStrokeIsOneUndoStep()
{
    Artwork a;
    QSignalSpy changed(&a.painter, &PainterQtInterface::LayerChanged);
    a.Press(10.0f, 10.0f);
    QVERIFY(a.painter.mStrand->IsDrawing());
    // A press on the editable layer opens a pending action, but it becomes a step only after the
    // release and the next Update.
    QVERIFY(a.painter.HasPendingEditableAction());
    // What the stroke lays down, as the recording of a strand stroke would.
    add_points(a.Path(), {{10, 10}, {20, 14}, {30, 20}});
    a.painter.Update();
    QCOMPARE(a.Steps(), 0); // still drawing
    a.Release(30.0f, 20.0f);
    QVERIFY(!a.painter.mStrand->IsDrawing());
    // The new stroke's boxes fit it, untransformed.
    BoundingBoxEditor* box = a.layer->GetPathBoxEditor();
    const BoundingBox<float> fit = box->GetObjectBoundingBox();
    // The first handle's x equals the box's left edge, which shows the boxes are fitted to the
    // stroke.
    QCOMPARE(box->mHandles.size() >= 4, true);
    QCOMPARE(box->mHandles[0].x, fit.x0);
    a.painter.Update();
    QCOMPARE(a.Steps(), 1);
    QCOMPARE(a.LastStepType(), int(ActionType::ACTION_BRUSH_STROKE_EDITABLE));
    QVERIFY(!a.painter.HasPendingEditableAction());

    // Undo shows the stroke's layer and leaves the editor off over the emptied path.
    a.layers->SetCurrentLayerById(a.bitmapId, true);
    a.editor->SetMode(1);
    a.painter.Undo();
    QCOMPARE(a.layers->GetCurrentLayerId(), a.layer->GetId());
    QCOMPARE(changed.count(), 1);
    // The single LayerChanged signal carries the id of the stroke's layer.
    QCOMPARE(changed.at(0).at(0).toInt(), a.layer->GetId());
    QVERIFY(a.Path()->mPoints.empty());
    QCOMPARE(a.editor->GetMode(), 0);
    a.painter.Redo();
    // Redo brings back the three points and sends a second LayerChanged.
    QCOMPARE(int(a.Path()->mPoints.size()), 3);
    QCOMPARE(changed.count(), 2);
}

void TestPainterEditableStrokes::secondStrokeAsksToReplace_data()
{
    QTest::addColumn<bool>("stroke");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("kept");
    // Answer 1 replaces the old stroke and answer 0 keeps it; in both cases no new stroke starts.
    QTest::newRow("replace") << true << 1 << false;
    QTest::newRow("keep") << true << 0 << true;
    // The layer's first stroke is drawn without asking.
    QTest::newRow("first stroke") << false << 1 << true;
}

void TestPainterEditableStrokes::secondStrokeAsksToReplace()
{
    QFETCH(bool, stroke);
    QFETCH(int, answer);
    QFETCH(bool, kept);
    // The question is asked only when the layer already holds a stroke.
    const bool asked = stroke;
    Artwork a;
    if (stroke)
        add_points(a.Path(), {{10, 10}, {40, 30}});
    // The image is painted opaque and the box turned by 30 degrees, so that a replace can be seen
    // to clear the image, reset the angle and drop the repaint flag.
    a.layer->GetImage()->Clear(Image::Color(10, 20, 30, 255));
    a.layer->GetPathBoxEditor()->mAngle = 30.0f;
    a.layer->SetNeedsRepaint(true);
    int questions = 0;
    a.painter.SetReplaceStrokeQuestion([&] {
        ++questions;
        return answer;
    });
    QSignalSpy clicked(&a.painter, &PainterQtInterface::MouseClicked);
    a.Press(20.0f, 20.0f);
    QCOMPARE(questions, asked ? 1 : 0);
    // MouseClicked is sent, and drawing starts, only when no question was asked.
    QCOMPARE(clicked.count(), asked ? 0 : 1);
    QCOMPARE(a.painter.mStrand->IsDrawing(), !asked);
    QCOMPARE(a.painter.HasPendingEditableAction(), !asked);
    QCOMPARE(a.Path()->mPoints.empty(), !(kept && stroke));
    QCOMPARE(int(a.layer->GetImage()->GetColor(5, 5).a), kept ? 255 : 0);
    QCOMPARE(a.layer->GetPathBoxEditor()->mAngle, kept ? 30.0f : 0.0f);
    QCOMPARE(a.layer->NeedsRepaint(), kept);
    // No step is recorded in any row, because nothing has been released yet.
    QCOMPARE(a.Steps(), 0);
}

// The painter asks from its own thread: the question runs in the GUI thread with the painter paused,
// and the answer is carried out in the painter thread while the GUI thread is held.
void TestPainterEditableStrokes::replaceQuestionRunsInTheGuiThread()
{
    RendererQt renderer;
    struct Thread : PainterThread
    {
        std::unique_ptr<Painter> CreatePainter() override { return std::make_unique<StrandPainter>(); }
    } thread;
    auto* painter = static_cast<StrandPainter*>(start_painter_thread(thread));
    // stop is declared after thread, so it is destroyed before the thread at the end of the test.
    PainterThreadStop stop{thread};
    // The pause signal is queued to this GUI thread, which blocks there while the painter carries
    // out the answer; QTRY's event processing lets the queued call run.
    connect(
        painter, &PainterQtInterface::GuiPauseSignal, this, [painter] { painter->BlockGuiWhilePaused(); },
        Qt::QueuedConnection);
    auto inPainter = [&](std::function<void()> const& fn) { run_in_painter_thread(thread, fn); };
    LayerEditable* layer = nullptr;
    // The core is set up inside the painter thread, which owns it.
    inPainter([&] {
        painter->SetGuiHooks([] { return Gradient(QColor(0, 0, 0)); }, [](Gradient const&) {}, [](QColor) {}, [] {});
        painter->SetRenderer(&renderer);
        painter->SetupPainterCore(64, 48);
        LayerManager* layers = painter->GetLayerManager();
        layer = static_cast<LayerEditable*>(layers->AddNewLayerEditable());
        layers->SetCurrentLayerById(layer->GetId(), true);
        add_points(layer->GetPath(), {{10, 10}, {40, 30}});
    });
    std::atomic<QThread*> askedIn{nullptr};
    painter->SetReplaceStrokeQuestion([&] {
        askedIn = QThread::currentThread();
        return 1;
    });
    Mouse m;
    m.mButton = 1;
    m.mX = m.mY = 20.0f;
    // The press is queued as an event, so the painter handles it in its own thread during a pass.
    painter->GetEventsBuffer()->Push(EventsBuffer::Event(1, [painter, m] { painter->UpdateMouse(m); }));
    QTRY_VERIFY(askedIn.load() != nullptr);
    // The question ran in the test's thread, not in the painter thread.
    QCOMPARE(askedIn.load(), QThread::currentThread());
    auto pathEmpty = [&] {
        bool empty = false;
        // The path is read inside the painter thread, and QTRY repeats the read until the answer
        // has been carried out there.
        inPainter([&] { empty = layer->GetPath()->mPoints.empty(); });
        return empty;
    };
    QTRY_VERIFY(pathEmpty());
    bool drawing = true;
    inPainter([&] { drawing = painter->mStrand->IsDrawing(); });
    // Answer 1 replaced the old stroke, so the press did not start a new one.
    QVERIFY(!drawing);
}

void TestPainterEditableStrokes::releaseRefitsTheBoxes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("pathBox");
    QTest::addColumn<bool>("strandsBox");
    // Modes 2 to 4 refit both boxes, mode 5 refits only the strands box, and modes 1 and 6 refit
    // neither.
    QTest::newRow("idle") << 1 << false << false;
    QTest::newRow("point drag") << 2 << true << true;
    QTest::newRow("points near the pointer") << 3 << true << true;
    QTest::newRow("add or remove") << 4 << true << true;
    QTest::newRow("path handles") << 5 << false << true;
    QTest::newRow("strand handles") << 6 << false << false;
}

// A release re-reads the handle boxes of what the editor's mode may have changed.
void TestPainterEditableStrokes::releaseRefitsTheBoxes()
{
    QFETCH(int, mode);
    QFETCH(bool, pathBox);
    QFETCH(bool, strandsBox);
    Artwork a;
    add_points(a.Path(), {{10, 10}, {20, 14}, {30, 20}});
    StringVec* strands = a.Path()->mpFirstFrameString.get();
    // Two strands are set so that the strands box has something to fit.
    strands->count = 2;
    strands->x[0] = 5.0f, strands->y[0] = 5.0f, strands->x[1] = 15.0f, strands->y[1] = 9.0f;
    a.editor->SetEditedLayer(a.layer);
    // Both boxes are fitted before anything moves, so these handles are the values to compare
    // against.
    a.layer->GetPathBoxEditor()->UpdateFromObject();
    a.layer->GetStrandsBoxEditor()->UpdateFromObject();
    const auto pathHandles = a.layer->GetPathBoxEditor()->mHandles;
    const auto strandHandles = a.layer->GetStrandsBoxEditor()->mHandles;
    // Points and strands both move 7 to the right, so any box that is refitted on release gets
    // different handles.
    for (EditorPathPoint& p : a.Path()->mPoints)
        p.x += 7.0f;
    strands->Translate(7.0f, 0.0f);
    a.editor->SetMode(mode);
    a.Release(30.0f, 20.0f);
    QCOMPARE(a.layer->GetPathBoxEditor()->mHandles != pathHandles, pathBox);
    QCOMPARE(a.layer->GetStrandsBoxEditor()->mHandles != strandHandles, strandsBox);
}

void TestPainterEditableStrokes::clearingEditableLayer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("duringStroke");
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<int>("steps");
    // Point-editing mode 3 is reset to 0 by the clearing, while idle mode 1 stays as it is.
    QTest::newRow("editing points") << 3 << false << 0 << 1;
    QTest::newRow("idle editor") << 1 << false << 1 << 1;
    // The stroke stopped by the clearing keeps its own step, before the clearing's.
    QTest::newRow("during a stroke") << 1 << true << 1 << 2;
}

void TestPainterEditableStrokes::clearingEditableLayer()
{
    QFETCH(int, mode);
    QFETCH(bool, duringStroke);
    QFETCH(int, modeAfter);
    QFETCH(int, steps);
    Artwork a;
    // The flag starts true so the test can see the clearing set it to false.
    std::atomic<bool> pointerInPainter{true};
    a.painter.SetPointerInPainterFlag(&pointerInPainter);
    if (duringStroke)
        a.Press(10.0f, 10.0f);
    add_points(a.Path(), {{10, 10}, {20, 14}, {30, 20}});
    a.layer->GetImage()->Clear(Image::Color(10, 20, 30, 255));
    a.editor->SetMode(mode);
    // The clearing leaves an editable step that Update records, with the path and the image pixel
    // emptied.
    a.painter.ClearCurrentLayer();
    a.painter.Update();
    QVERIFY(!pointerInPainter.load());
    QVERIFY(a.Path()->mPoints.empty());
    QCOMPARE(int(a.layer->GetImage()->GetColor(5, 5).a), 0);
    QCOMPARE(a.editor->GetMode(), modeAfter);
    QCOMPARE(a.Steps(), steps);
    QCOMPARE(a.LastStepType(), int(ActionType::ACTION_BRUSH_STROKE_EDITABLE));
    // Undoing the clearing brings back the three points.
    a.painter.Undo();
    QCOMPARE(int(a.Path()->mPoints.size()), 3);
    // The flag pointer is cleared before the local atomic goes out of scope, so the painter keeps
    // no pointer to it.
    a.painter.SetPointerInPainterFlag(nullptr);
}

void TestPainterEditableStrokes::finishDrawingEndsThePointerHandOver()
{
    Artwork a;
    std::atomic<bool> pointerInPainter{true};
    a.painter.SetPointerInPainterFlag(&pointerInPainter);
    a.Press(10.0f, 10.0f);
    // FinishDrawing ends the strand stroke and also sets the pointer flag to false.
    a.painter.FinishDrawing();
    QVERIFY(!pointerInPainter.load());
    QVERIFY(!a.painter.mStrand->IsDrawing());
    a.painter.SetPointerInPainterFlag(nullptr);
}

void TestPainterEditableStrokes::repaintAllEditableLayers_data()
{
    QTest::addColumn<bool>("withStroke");
    QTest::addColumn<int>("count");
    QTest::newRow("one layer with a stroke") << true << 1;
    QTest::newRow("empty editable layers") << false << 0;
}

void TestPainterEditableStrokes::repaintAllEditableLayers()
{
    QFETCH(bool, withStroke);
    QFETCH(int, count);
    Artwork a;
    // A second editable layer is added without being made current; only this one may receive a
    // stroke.
    auto* other = static_cast<LayerEditable*>(a.layers->AddNewLayerEditable());
    if (withStroke)
        add_points(other->GetPath(), {{10, 10}, {20, 14}});
    // Both repaint flags start false, so afterwards a true flag marks only the layers the call
    // repainted.
    a.layer->SetNeedsRepaint(false);
    other->SetNeedsRepaint(false);
    QSignalSpy max(&a.painter, &PainterQtInterface::ProcessingSetProgressMax);
    QSignalSpy shown(&a.painter, &PainterQtInterface::ProcessingShow);
    // The call sends ProcessingSetProgressMax once, with the number of editable layers that have a
    // stroke. ProcessingShow is sent only when that number is above zero.
    a.painter.RepaintAllEditableLayers();
    QCOMPARE(max.count(), 1);
    QCOMPARE(max.at(0).at(0).toInt(), count);
    QCOMPARE(shown.count(), count > 0 ? 1 : 0);
    if (count > 0)
        QCOMPARE(shown.at(0).at(0).toString(), QString("Rendering vector layers..."));
    QCOMPARE(other->NeedsRepaint(), withStroke);
    // The current editable layer has no points, so it is not marked for repaint.
    QVERIFY(!a.layer->NeedsRepaint());
}

QTEST_MAIN(TestPainterEditableStrokes)
#include "test_painter_editable_strokes.moc"
