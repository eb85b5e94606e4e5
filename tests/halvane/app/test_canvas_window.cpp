// The canvas of the running window as a user sees it: rendered animation frames during playback, the
// cursor over the field editor's handles, the field overlay of a hidden light-field layer and the
// safe-boundary guide; on the test script's X server when there is one.
#include "common/painter/animation/animation.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/cursor_set.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/timeline/timeline_dock.h"
#include "common/qt/timeline/timeline_widget.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/register_program.h"
#include "support/drain_queues.h"
#include "support/modal_closer.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QAction>
#include <QMutexLocker>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <tuple>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

using Ids = KestraFieldsParameterIds;

namespace
{
QAction* action_by_id(MainWindow& window, QString const& id)
{
    for (QAction* action : window.actions())
        if (action->property("id").toString() == id)
            return action;
    return nullptr;
}

// Runs the work in the painter thread and waits for it.
bool in_painter(Painter* painter, std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    painter->ExecKeepState(
        [work, done] {
            work();
            *done = true;
        },
        "");
    return QTest::qWaitFor([done] { return done->load(); }, 30000);
}

// The largest difference of a colour channel between the two images inside the region.
int largest_difference(QImage const& a, QImage const& b, QRect const& region)
{
    int worst = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// The window at 1200 x 900, its artwork set up, its canvas still (no resize, no refit).
struct CanvasWindow
{
    MainWindow window;
    GLWidget* canvas = nullptr;
    Painter* painter = nullptr;
    LayerKestra* layer = nullptr;

    void Open()
    {
        window.resize(1200, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        window.StartPeriodicUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 30000);
        canvas = window.GetCanvas();
        painter = canvas->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 30000);
        layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
        QVERIFY(layer);
        Settle();
    }

    void Settle()
    {
        Viewport* viewport = painter->GetViewport();
        // The widget's size, the view's, and where the view shows the canvas: the same across a
        // drain of every queue that changes them.
        auto state = [&] {
            const AffineTransformMapper m = viewport->GetCanvasToViewport();
            return std::make_tuple(canvas->size(), viewport->GetViewportSize(),
                                   QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy));
        };
        QVERIFY2(settle_queues(painter, canvas->GetViewportThread(), state), "the canvas kept changing");
        QCOMPARE(viewport->GetViewportSize(), canvas->size());
    }

    KestraFieldEditor* FieldEditor()
    {
        KestraFieldEditor* editor = painter->GetKestraFieldEditor();
        return editor && editor->GetKestraFields() == layer->GetKestraFields() ? editor : nullptr;
    }

    // The picture as the viewport alone puts it on the canvas, with nothing over it.
    QImage Picture()
    {
        QImage picture(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&picture);
        painter->GetViewport()->CopyToWidget(&p, QRectF(picture.rect()), true);
        return picture;
    }
};
} // namespace

class TestCanvasWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void initTestCase() { QVERIFY(use_private_new_user_settings(mDir.path())); }

    // A field keyed at frames 1 and 3, Render Animation, Play: the canvas shows each frame's
    // rendered picture from the cache, scaled and placed as the view shows the canvas.
    void playbackShowsTheRenderedFrames()
    {
        Watchdog watchdog("playback of the rendered frames", 400);
        ModalCloser closer;
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        CanvasWindow w;
        app->mpMainWindow = &w.window;
        w.Open();
        if (QTest::currentTestFailed())
            return;
        Animation* animation = Animation::Instance();
        KestraFields* fields = w.layer->GetKestraFields();
        // A short render: few steps a frame.
        QVERIFY(in_painter(w.painter, [fields] {
            fields->mpParameters->GetInt(Ids::TARGET_ITERATIONS)->SetValue(30);
        }));
        QTRY_COMPARE_WITH_TIMEOUT(animation->mFrameCache.mIterations.load(), 30, 10000);
        // The keys, as the field editor writes them, in this (the GUI) thread.
        KestraField& field = fields->mFields[size_t(fields->mOrder[0])];
        auto* position = static_cast<ParameterCoord2f*>(field.mpParameters->Get(Ids::FIELD_POS));
        Coord2d<float> start;
        {
            QMutexLocker lock(field.mpParameters->GetMutex().GetMutex());
            start = position->GetValue();
        }
        animation->SetKeyframe(position, Keyframe(1, {start.x, start.y}), true);
        animation->SetKeyframe(position, Keyframe(3, {start.x + 200.0f, start.y + 100.0f}), true);
        animation->mCurrentFrame = 1;
        animation->ApplyCurrentFrame();

        QAction* render = action_by_id(w.window, "menuTools_render_anim");
        QVERIFY(render);
        render->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(animation->mRenderMode.load(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!animation->mRenderMode.load(), 240000);
        for (int frame = 1; frame <= 3; ++frame)
            QVERIFY2(animation->mFrameCache.IsValid(frame), qPrintable(QString("frame %1 is not cached").arg(frame)));

        // Play a few frames, then stop.
        TimelineDock* dock = w.window.findChild<TimelineDock*>();
        QVERIFY(dock);
        QPushButton* play = dock->GetUi()->buttonPlay;
        QVERIFY(play->isEnabled());
        // From the first frame, as the ruler goes there (through the second: the ruler may stand on
        // the first already while the render left the animation on its last frame).
        dock->GetTimelineWidget()->SetCurrentFrame(2);
        dock->GetTimelineWidget()->SetCurrentFrame(1);
        QTRY_COMPARE_WITH_TIMEOUT(animation->mCurrentFrame.load(), 1, 10000);
        play->click();
        QTRY_VERIFY_WITH_TIMEOUT(animation->mCurrentFrame.load() >= 3, 20000);
        play->click();
        QVERIFY(!play->isChecked());
        // Frames after the last key show the last key's picture.
        const int shown = std::min(animation->mCurrentFrame.load(), 3);

        const QRect inner = w.canvas->rect().adjusted(60, 60, -20, -20); // clear of the pointer's outline
        auto expected = [&w](int frame) {
            QPixmap const* pixmap = Animation::Instance()->mFrameCache.Get(frame);
            Viewport* viewport = w.painter->GetViewport();
            QImage image(w.canvas->size(), QImage::Format_ARGB32_Premultiplied);
            QPainter p(&image);
            p.fillRect(image.rect(), viewport->GetBackgroundColor());
            const float s = Animation::Instance()->mFrameCache.mSampleFactor.load();
            const AffineTransformMapper m = viewport->GetCanvasToViewport();
            if (2.0f / s > m.scaleX)
                p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            p.setTransform(QTransform::fromScale(s, s) * QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy));
            p.drawTiledPixmap(QRectF(pixmap->rect()), QPixmap::fromImage(create_checker_image()));
            p.drawPixmap(0, 0, *pixmap);
            return image;
        };
        QImage const last = expected(shown);
        QImage const first = expected(1);
        QVERIFY2(largest_difference(first, expected(3), inner) > 40, "the two keyed frames look alike");
        QTRY_VERIFY2_WITH_TIMEOUT(largest_difference(w.canvas->grab().toImage(), last, inner) <= 2,
                                  "the canvas does not show the played frame's picture", 10000);
        // Back to the first frame, as a click on the ruler goes there.
        dock->GetTimelineWidget()->SetCurrentFrame(1);
        QTRY_COMPARE_WITH_TIMEOUT(animation->mCurrentFrame.load(), 1, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(largest_difference(w.canvas->grab().toImage(), first, inner) <= 2,
                                  "the canvas does not show the first frame's picture", 10000);
        // A dropped frame leaves the live picture.
        animation->mFrameCache.Clear();
        QTRY_VERIFY2_WITH_TIMEOUT(largest_difference(w.canvas->grab().toImage(), w.Picture(), inner) <= 2,
                                  "the canvas goes on showing a dropped frame", 10000);
        QVERIFY2(closer.count == 0, qPrintable(closer.seen.join(", ")));
        app->mpMainWindow = nullptr;
    }

    // Every field selected: the group's box has corner handles; the pointer over one shows the
    // handle editor's rotate or scale cursor, inside the box the move cursor; over an empty place
    // with editing off, the tool's own.
    void fieldHandlesSetTheCursor()
    {
        Watchdog watchdog("the cursor over the field handles", 240);
        ModalCloser closer;
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        CanvasWindow w;
        app->mpMainWindow = &w.window;
        w.Open();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(w.FieldEditor(), 20000);
        KestraFieldEditor* editor = w.FieldEditor();
        KestraFields* fields = w.layer->GetKestraFields();
        // Two fields far apart, so the group's box is large.
        QVERIFY(fields->mpParameters->GetInt(Ids::COUNT)->GetValue() >= 2);
        QVERIFY(in_painter(w.painter, [fields, &w] {
            const QSize size(w.painter->GetCanvas()->GetWidth(), w.painter->GetCanvas()->GetHeight());
            for (int i = 0; i < fields->mpParameters->GetInt(Ids::COUNT)->GetValue(); ++i) {
                KestraField& field = fields->mFields[size_t(fields->mOrder[size_t(i)])];
                QMutexLocker lock(field.mpParameters->GetMutex().GetMutex());
                const float x = i == 0 ? 0.3f : i == 1 ? 0.7f : 0.5f;
                const float y = i == 0 ? 0.3f : i == 1 ? 0.7f : 0.5f;
                static_cast<ParameterCoord2f*>(field.mpParameters->Get(Ids::FIELD_POS))
                    ->SetValue(Coord2d<float>(x * float(size.width()), y * float(size.height())));
            }
        }));

        QAction* edit = action_by_id(w.window, "menuTools_edit");
        QVERIFY(edit);
        edit->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(editor->IsEditMode(), 10000);
        QAction* selectAll = action_by_id(w.window, "menuEdit_select_all_fields");
        QVERIFY(selectAll);
        selectAll->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(editor->GetBoundingBoxEditor() && editor->GetBoundingBoxEditor()->mHandles.size() >= 5,
                                 10000);
        BoundingBoxEditor* box = editor->GetBoundingBoxEditor();
        // Where the view shows a point of the canvas now: the window's last fit of the view may
        // still come on a slow machine.
        auto onScreen = [&w](Coord2d<float> const& p) {
            const Coord2d<float> s = w.painter->GetViewport()->GetCanvasToViewport().Map(p.x, p.y);
            return QPoint(qRound(s.x), qRound(s.y));
        };
        QPoint corner;
        QPoint inside;
        // A move to where the pointer already is reports nothing: each try moves a pixel apart.
        int tries = 0;
        auto hoverCorner = [&] {
            corner = onScreen(box->mHandles[0]) + QPoint(tries++ % 2, 0);
            inside = (onScreen(box->mHandles[0]) + onScreen(box->mHandles[3])) / 2;
            QTest::mouseMove(w.canvas, corner);
            return box->mActiveHandle >= 0 && box->mActiveHandle <= 3;
        };

        CursorSet& cursors = CursorSet::Instance();
        QTRY_VERIFY_WITH_TIMEOUT(hoverCorner(), 30000);
        QVERIFY2(w.canvas->rect().contains(corner) && w.canvas->rect().contains(inside),
                 "the group's box is not on the canvas");
        const int cornerCursor = box->GetCursor();
        QVERIFY2(cornerCursor == CursorSet::Id::ROTATE || cornerCursor == CursorSet::Id::ROTATE_HANDLE ||
                     cornerCursor == CursorSet::Id::SCALE_CROSS1 || cornerCursor == CursorSet::Id::SCALE_CROSS2,
                 qPrintable(QString("cursor %1 over a corner").arg(cornerCursor)));
        QTRY_VERIFY_WITH_TIMEOUT(w.canvas->cursor() == cursors.GetCursor(unsigned(cornerCursor)), 10000);

        QTest::mouseMove(w.canvas, inside);
        QTRY_VERIFY_WITH_TIMEOUT(w.canvas->cursor() == cursors.GetCursor(CursorSet::Id::MOVE), 10000);

        // Editing off: the field brush's arrow.
        edit->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!editor->IsEditMode(), 10000);
        QTest::mouseMove(w.canvas, inside + QPoint(1, 0));
        QTRY_VERIFY_WITH_TIMEOUT(w.canvas->cursor() != cursors.GetCursor(CursorSet::Id::MOVE), 10000);
        QVERIFY2(closer.count == 0, qPrintable(closer.seen.join(", ")));
        app->mpMainWindow = nullptr;
    }

    // Editing with every field selected and the guides' ticks on: the overlay shows over the
    // picture. Hiding the light-field layer leaves only the picture on the canvas.
    void hiddenLightFieldLayerShowsNoOverlay()
    {
        Watchdog watchdog("the overlay of a hidden light-field layer", 240);
        ModalCloser closer;
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        CanvasWindow w;
        app->mpMainWindow = &w.window;
        w.Open();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(w.FieldEditor(), 20000);
        KestraFieldEditor* editor = w.FieldEditor();
        // The render stands still, so the picture under the overlay does not change meanwhile.
        w.painter->SetRenderingEnabled(false);
        for (char const* id : {"menuTools_edit", "menuEdit_select_all_fields", "menuEdit_lock_on_guides"}) {
            QAction* action = action_by_id(w.window, id);
            QVERIFY2(action, id);
            action->trigger();
        }
        QTRY_VERIFY_WITH_TIMEOUT(editor->IsEditMode() && editor->mLockOnGuides.load() &&
                                     !editor->GetSelectedFields().empty(),
                                 10000);
        QTest::mouseMove(w.canvas, QPoint(5, 5));
        const QRect inner = w.canvas->rect().adjusted(40, 40, -1, -1); // clear of the pointer's outline
        QTRY_VERIFY2_WITH_TIMEOUT(largest_difference(w.canvas->grab().toImage(), w.Picture(), inner) > 40,
                                  "no overlay over the picture while editing", 10000);

        w.layer->SetVisible(false);
        QTRY_VERIFY2_WITH_TIMEOUT(largest_difference(w.canvas->grab().toImage(), w.Picture(), inner) == 0,
                                  "the overlay stays over the picture of a hidden light-field layer", 10000);
        w.layer->SetVisible(true);
        QTRY_VERIFY2_WITH_TIMEOUT(largest_difference(w.canvas->grab().toImage(), w.Picture(), inner) > 40,
                                  "the overlay does not come back with the layer", 10000);
        QVERIFY2(closer.count == 0, qPrintable(closer.seen.join(", ")));
        app->mpMainWindow = nullptr;
    }

    // An 800 x 600 artwork with a margin of 70: the canvas is 940 x 740 and the guide marks the inner
    // 800 x 600, as long as the safe boundary is asked for.
    void safeBoundaryGuideMarksTheArtwork_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::newRow("shown") << true;
        QTest::newRow("switched off") << false;
    }
    void safeBoundaryGuideMarksTheArtwork()
    {
        QFETCH(bool, visible);
        Watchdog watchdog("the safe-boundary guide", 240);
        ModalCloser closer;
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        CanvasWindow w;
        app->mpMainWindow = &w.window;
        w.Open();
        if (QTest::currentTestFailed())
            return;
        w.window.SetupNewArtwork(800.0f, 600.0f, 72, 0, 70);
        // The size the canvas publishes for other threads: the image's own fields are exchanged
        // on every composition in the painter thread. The margin is read once the set-up ended.
        QTRY_VERIFY_WITH_TIMEOUT(w.painter->IsArtworkInitialized() && w.painter->GetCanvas()->GetWidth() == 940 &&
                                     w.painter->GetCanvas()->GetSafeMargin() == 70,
                                 30000);
        w.painter->SetRenderingEnabled(false);
        Viewport* viewport = w.painter->GetViewport();
        viewport->SetSafeBoundaryVisible(visible);
        w.Settle();
        if (QTest::currentTestFailed())
            return;

        // Points on the four lines of the guide, between its corners.
        const AffineTransformMapper view = viewport->GetCanvasToViewport();
        std::vector<QPoint> onGuide;
        for (float t : {0.25f, 0.5f, 0.75f}) {
            for (Coord2d<float> const& p : {Coord2d<float>(70.0f + t * 800.0f, 70.0f), Coord2d<float>(870.0f, 70.0f + t * 600.0f),
                                            Coord2d<float>(70.0f + t * 800.0f, 670.0f), Coord2d<float>(70.0f, 70.0f + t * 600.0f)}) {
                const Coord2d<float> s = view.Map(p.x, p.y);
                onGuide.push_back(QPoint(int(std::floor(s.x)), int(std::floor(s.y))));
            }
        }
        auto lineColoured = [](QRgb c) {
            return std::abs(qRed(c) - 120) <= 3 && std::abs(qGreen(c) - 120) <= 3 && std::abs(qBlue(c) - 120) <= 3;
        };
        auto countOnGuide = [&]() {
            const QImage shown = w.canvas->grab().toImage();
            int n = 0;
            for (QPoint const& p : onGuide)
                n += lineColoured(shown.pixel(p)) ? 1 : 0;
            return n;
        };
        if (visible)
            QTRY_COMPARE_WITH_TIMEOUT(countOnGuide(), int(onGuide.size()), 10000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(countOnGuide(), 0, 10000);
        QVERIFY2(closer.count == 0, qPrintable(closer.seen.join(", ")));
        app->mpMainWindow = nullptr;
    }
};

int main(int argc, char** argv)
{
    // A real X display when there is one (the test script starts Xvfb); else the offscreen platform.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    Application app(argc, argv);
    register_program();
    TestCanvasWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_canvas_window.moc"
