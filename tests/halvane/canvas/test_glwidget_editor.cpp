/*
 * Checks that the canvas widget hands pointer events to a path editor, draws that editor's overlay
 * and cursor, and starts moving the current layer in a way that depends on the layer's type. Each
 * test opens a shown canvas with OpenCanvas, does its set-up in the painter thread through
 * ExecKeepState, and polls an atomic flag until that work has run. Only then does it drive the
 * widget from the GUI thread with synthetic mouse events. A test that installs its own stack
 * editor with SetEditor takes it out again with SetEditor(nullptr) before that editor goes out of
 * scope.
 */
#include "common/painter/actions/action_type.h"
#include "common/painter/actions/actions.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/editor.h"
#include "common/painter/tools/tool.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/viewport.h"
#include "common/qt/canvas/cursor_set.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/canvas/scalable_image.h"
#include "support/drain_queues.h"
#include "support/private_settings.h"
#include "support/stand_in_main_window.h"
#include "support/watchdog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

// The editor of editable layers driven through the canvas widget: its pointer events go to the
// editor while the strand brush is current and the layer has a path, and the painter thread undoes
// the edit while the widget goes on.
class TestGLWidgetEditor : public QObject
{
    Q_OBJECT

    static void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // The global position is mapped from the same widget point, so the local and global
        // coordinates of the event agree.
        QMouseEvent e(type, QPointF(p), w->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }

    // A shown canvas widget whose painter has its core and artwork; null when they did not come.
    static std::unique_ptr<GLWidget> OpenCanvas()
    {
        // The widget is created on the heap so that a failed start can return null, and the widget
        // is destroyed when the pointer is dropped.
        auto canvas = std::make_unique<GLWidget>();
        Painter* painter = canvas->GetPainter();
        // Only the first hook gives anything back: the gradient the painter asks for. The others
        // do nothing.
        painter->SetGuiHooks([] { return Gradient(QColor(255, 160, 40)); }, [](Gradient const&) {}, [](QColor) {},
                             [] {});
        canvas->resize(320, 240);
        canvas->show();
        // This waits up to 20 s for both the core and the artwork. A test that gets null fails at
        // its first QVERIFY.
        if (!QTest::qWaitFor(
                [&] { return canvas->IsPainterCoreInitialized() && painter->IsArtworkInitialized(); }, 20000))
            return nullptr;
        return canvas;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
    }

    void dragThroughTheCanvasWidgetAndUndo()
    {
        auto canvas = OpenCanvas();
        QVERIFY(canvas);
        Painter* painter = canvas->GetPainter();
        // The pointer is written in the painter thread and polled here, so it is atomic. It also
        // serves as the signal that the set-up has run.
        std::atomic<LayerEditable*> layer{nullptr};
        painter->ExecKeepState(
            [&] {
                painter->SetupNewArtwork(
                    240.0f, 180.0f, [] {}, false);
                auto* editable = static_cast<LayerEditable*>(painter->GetLayerManager()->AddNewLayerEditable());
                // This adds five points at x = 40, 80, 120, 160 and 200, all on y = 90. The middle
                // one, index 2 at (120, 90), is the one the drag grabs.
                for (int i = 0; i < 5; ++i)
                    editable->GetPath()->AddPoint(40.0f + 40.0f * float(i), 90.0f, 0.5f, 0, 1);
                editable->GetPath()->mPoints.front().isSnap = true;
                editable->GetPath()->mPoints.back().isSnap = true;
                // The spline is rebuilt from the points once they and their snap flags are set.
                EditorPath::BuildSpline(11, editable->GetPath()->mPoints, &editable->GetPath()->mSpline, 0);
                painter->GetLayerManager()->SetCurrentLayerById(editable->GetId(), true);
                painter->GetToolManager()->SetCurrentTool(ToolId::STRAND_BRUSH);
                painter->GetActions()->CreateNewActions(true);
                layer = editable;
            },
            "");
        // The layer is read only after the painter thread has published it.
        QVERIFY(QTest::qWaitFor([&] { return layer.load() != nullptr; }, 20000));

        // The editor lives on the stack and the canvas outlives it. It is uninstalled at the end
        // of the test, so the canvas never calls a destroyed editor.
        Editor editor(painter, &canvas->GetGuiMouse(), painter->GetLayerManager(), painter->GetViewport());
        painter->SetEditor(&editor);
        editor.SetEditedLayer(layer.load());
        editor.SetMode(2);
        CanvasEditorHooks hooks;
        // The widget sends press, move and release to the editor hooks only while editablePath
        // reports a path with points.
        hooks.editablePath = [&] { return editor.GetEditedPath() && !editor.GetEditedPath()->mPoints.empty(); };
        hooks.editorPress = [&] { editor.MousePress(); };
        hooks.editorMove = [&] { editor.MouseMove(); };
        hooks.editorRelease = [&] { editor.MouseRelease(); };
        canvas->SetEditorHooks(hooks);

        Viewport* viewport = painter->GetViewport();
        // Until the viewport has a width, mapping canvas points to the widget gives nothing
        // usable.
        QVERIFY(QTest::qWaitFor([&] { return viewport->mViewportWidth > 0; }, 5000));
        // The middle point (120, 90) is turned into rounded widget pixels, and all the events are
        // sent there.
        const Coord2d<float> s = viewport->GetCanvasToViewport().Map(120.0f, 90.0f);
        const QPoint at(qRound(s.x), qRound(s.y));
        const int before = painter->GetActions()->GetCount();
        // A move with no button held lets the editor find the point under the pointer: index 2.
        Send(canvas.get(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        QCOMPARE(editor.GetDragPoint(), 2);
        Send(canvas.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // The drag goes 10 widget pixels down, so on release the point's canvas y must be above
        // 90.
        Send(canvas.get(), QEvent::MouseMove, at + QPoint(0, 10), Qt::NoButton, Qt::LeftButton);
        Send(canvas.get(), QEvent::MouseButtonRelease, at + QPoint(0, 10), Qt::LeftButton, Qt::NoButton);
        EditorPath* path = layer.load()->GetPath();
        const float moved = path->mPoints[2].y;
        QVERIFY(moved > 90.0f);
        // Press, drag and release add two actions to the history, and the current one is the move
        // of points.
        QCOMPARE(painter->GetActions()->GetCount(), before + 2);
        QCOMPARE(int(painter->GetActions()->GetCurrentAction()->GetType()), int(ActionType::ACTION_MOVE_POINTS));

        // Undo runs in the painter thread and holds this thread while it changes the path.
        Watchdog watchdog("undo of a path edit through the painter");
        // The flag is atomic because the painter thread sets it after Undo and this thread polls
        // it before reading the path.
        std::atomic<bool> undone{false};
        painter->ExecKeepState(
            [&] {
                painter->Undo();
                undone = true;
            },
            "");
        QVERIFY(QTest::qWaitFor([&] { return undone.load(); }, 20000));
        // After the undo, the point is back on y = 90 and the editor's mode is unchanged.
        QCOMPARE(path->mPoints[2].y, 90.0f);
        QCOMPARE(editor.GetMode(), 2);
        // The editor and the hooks that capture it by reference are removed before the editor is
        // destroyed at the end of the scope.
        painter->SetEditor(nullptr);
        canvas->SetEditorHooks(CanvasEditorHooks());
    }

    // While an editable layer is current the canvas's own editor edits its path: the canvas draws
    // the editor's overlay over the picture and takes the cursor from the editor, which notes the
    // point under the pointer as it answers.
    void canvasDrawsTheEditorAndTakesItsCursor()
    {
        auto canvas = OpenCanvas();
        QVERIFY(canvas);
        Painter* painter = canvas->GetPainter();
        std::atomic<LayerEditable*> layer{nullptr};
        painter->ExecKeepState(
            [&] {
                painter->SetupNewArtwork(
                    240.0f, 180.0f, [] {}, false);
                auto* editable = static_cast<LayerEditable*>(painter->GetLayerManager()->AddNewLayerEditable());
                for (int i = 0; i < 5; ++i)
                    editable->GetPath()->AddPoint(40.0f + 40.0f * float(i), 90.0f, 0.5f, 0, 1);
                editable->GetPath()->mPoints.front().isSnap = true;
                editable->GetPath()->mPoints.back().isSnap = true;
                EditorPath::BuildSpline(11, editable->GetPath()->mPoints, &editable->GetPath()->mSpline, 0);
                painter->GetLayerManager()->SetCurrentLayerById(editable->GetId(), true);
                painter->GetToolManager()->SetCurrentTool(ToolId::STRAND_BRUSH);
                layer = editable;
            },
            "");
        QVERIFY(QTest::qWaitFor([&] { return layer.load() != nullptr; }, 20000));
        // Here the canvas's own editor is used, not one the test installs.
        Editor* editor = canvas->GetEditor();
        QVERIFY(editor);
        // The editor picks up the new layer's path asynchronously, so the test waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(editor->GetEditedPath() == layer.load()->GetPath(), 10000);
        // The periodic update is needed for the widget to repaint with the overlay.
        canvas->StartPeriodicUpdate();
        Viewport* viewport = painter->GetViewport();
        QVERIFY(QTest::qWaitFor([&] { return viewport->mViewportWidth > 0; }, 5000));
        // The new artwork's fits, asked by the painter's passes and made by the viewport thread, are
        // done before the path's point is placed on the widget.
        QVERIFY(drain_queues_and_view(painter, canvas->GetViewportThread()));

        // The overlay: the path and its point marks over the picture.
        const Coord2d<float> s = viewport->GetCanvasToViewport().Map(120.0f, 90.0f);
        const QPoint point(qRound(s.x), qRound(s.y));
        // This is a 13 x 13 pixel square centred on the point, since both corners lie 6 pixels
        // away.
        const QRect aroundPoint(point - QPoint(6, 6), point + QPoint(6, 6));
        // The viewport's picture is drawn alone into an image and compared with a grab of the
        // widget inside the square. More than 10 differing pixels means a point mark is drawn over
        // the picture.
        auto overlayShows = [&] {
            QImage picture(canvas->size(), QImage::Format_ARGB32_Premultiplied);
            QPainter p(&picture);
            viewport->CopyToWidget(&p, QRectF(picture.rect()), true);
            p.end();
            const QImage shown = canvas->grab().toImage();
            int differing = 0;
            for (int y = aroundPoint.top(); y <= aroundPoint.bottom(); ++y)
                for (int x = aroundPoint.left(); x <= aroundPoint.right(); ++x)
                    differing += shown.pixel(x, y) != picture.pixel(x, y) ? 1 : 0;
            return differing > 10;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(overlayShows(), "no point mark over the editable path", 10000);

        // Mode 2: an ordinary point under the pointer gives its edit cursor; none, the plain one.
        editor->SetMode(2);
        CursorSet& cursors = CursorSet::Instance();
        Send(canvas.get(), QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->cursor() == cursors.GetCursor(CursorSet::Id::BASIC_EDIT1), 10000);
        // The editor records the hovered point while it answers the move.
        QCOMPARE(editor->mHoveredPoint, 2);
        // 40 pixels below the path there is no point, so the hovered index is -1.
        Send(canvas.get(), QEvent::MouseMove, point + QPoint(0, 40), Qt::NoButton, Qt::NoButton);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->cursor() == cursors.GetCursor(CursorSet::Id::BASIC_EDIT), 10000);
        QCOMPARE(editor->mHoveredPoint, -1);
        // Mode 1: the brush cursor.
        editor->SetMode(1);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->cursor() == cursors.GetCursor(CursorSet::Id::BRUSH), 10000);
    }

    // Starting to move the current layer: bitmap layers become a placed picture, an editable layer
    // puts the editor into its box mode, a light-field layer and an absent editor leave all alone.
    void movingTheCurrentLayer_data()
    {
        // The mode is the editor's mode after the move starts. placing tells whether the canvas's
        // placed picture becomes active.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withEditor");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("placing");
        QTest::newRow("bitmap") << int(LayerType::BITMAP) << true << 1 << true;
        QTest::newRow("editable") << int(LayerType::EDITABLE) << true << 5 << false;
        QTest::newRow("editable, no editor") << int(LayerType::EDITABLE) << false << 1 << false;
        QTest::newRow("light field") << int(LayerType::KESTRA) << true << 1 << false;
    }
    void movingTheCurrentLayer()
    {
        QFETCH(int, type);
        QFETCH(bool, withEditor);
        QFETCH(int, mode);
        QFETCH(bool, placing);
        auto canvas = OpenCanvas();
        QVERIFY(canvas);
        Painter* painter = canvas->GetPainter();
        // The editor is always built but installed only with an editor. Without one, its unchanged
        // mode shows the move never reached it.
        Editor editor(painter, &canvas->GetGuiMouse(), painter->GetLayerManager(), painter->GetViewport());
        if (withEditor)
            painter->SetEditor(&editor);
        std::atomic<bool> found{false};
        // This runs the work in the painter thread and reports whether it finished within 20 s.
        auto inPainter = [&](std::function<void()> work) {
            std::atomic<bool> done{false};
            painter->ExecKeepState(
                [&] {
                    work();
                    done = true;
                },
                "");
            return QTest::qWaitFor([&] { return done.load(); }, 20000);
        };
        QVERIFY(inPainter([&] {
            LayerManager* layers = painter->GetLayerManager();
            // Only editable layers are added here. The other types must already be in the artwork,
            // and found fails the test if they are not.
            if (type == int(LayerType::EDITABLE))
                layers->AddNewLayerEditable();
            Layer* layer = layers->GetLayerByType(LayerType::Enum(type));
            if (layer) {
                layers->SetCurrentLayerById(layer->GetId(), true);
                found = layers->GetCurrentLayer() == layer;
            }
        }));
        QVERIFY(found.load());

        Watchdog watchdog("moving the current layer");
        canvas->StartMovingLayer();
        // An empty job is waited for so the painter has had a pass after the move began, before
        // anything is checked.
        QVERIFY(inPainter([] {}));
        QCOMPARE(editor.GetMode(), mode);
        ScalableImage* placed = canvas->GetScalableImage();
        // Only bitmap layers become a placed picture, in mode 1.
        QCOMPARE(placed->IsActive(), placing);
        if (placing)
            QCOMPARE(placed->GetMode(), 1);
        // The placed picture is discarded in the painter thread, so the next row starts with none.
        QVERIFY(inPainter([&] { placed->Discard(); }));
        painter->SetEditor(nullptr);
    }

private:
    // The canvas widget parents its progress dialog to the main window.
    StandInMainWindow mMainWindow;
    // Settings go to this temporary directory, which initTestCase checks and installs before the
    // tests run.
    QTemporaryDir mDir;
};

// The macro creates the application and runs the slots in order, beginning with initTestCase.
QTEST_MAIN(TestGLWidgetEditor)
#include "test_glwidget_editor.moc"
