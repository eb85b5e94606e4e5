#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/core/mouse.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/image/gradient.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "common/painter/view/viewport.h"
#include "common/qt/widgets/q_double_spin_box_with_more_signals.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/editor/kestra_field_editor_link_adapter.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"
#include "halvane/qt/timeline/timeline_fields_adapter.h"
#include "halvane/lightfield/brush_kestra.h"
#include "common/painter/image/image_one_frame_float.h"
#include "halvane/qt/panels/panel_parameters.h"
#include "support/start_painter_thread.h"
#include "support/watchdog.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

namespace
{
using Ids = KestraFieldsParameterIds;

// The painter of this program in its own thread, set up and rendering; this thread is the GUI
// thread.
struct RenderingPainter
{
    RenderingPainter()
    {
        renderer.mWidth = 160;
        renderer.mHeight = 120;
        painter = static_cast<PainterHalvane*>(start_painter_thread(thread));
        QSemaphore ready;
        exec_in_thread(
            &thread,
            [&] {
                painter->SetGuiHooks([] { return Gradient(QColor(255, 160, 40)); }, [](Gradient const&) {},
                                     [](QColor) {}, [] {});
                painter->SetRenderer(&renderer);
                painter->SetupPainterCore(240, 160);
                ready.release();
            },
            false, "set up");
        ready.acquire();
        layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
    }
    ~RenderingPainter() { Stop(); }
    // The field editor on the layer's fields, as the canvas widget sets it up.
    KestraFieldEditor& Editor()
    {
        if (!editor) {
            editor = std::make_unique<KestraFieldEditor>(painter);
            painter->SetKestraFieldEditor(editor.get());
            editor->SetKestraFields(layer->GetKestraFields());
        }
        return *editor;
    }
    void Stop()
    {
        if (editor)
            painter->SetKestraFieldEditor(nullptr);
        thread.quit();
        thread.wait();
    }

    RendererQt renderer;
    PainterThread thread;
    PainterHalvane* painter = nullptr;
    LayerKestra* layer = nullptr;
    std::unique_ptr<KestraFieldEditor> editor;
};
} // namespace

// The painter in its own thread, rendering, while this (GUI) thread drags a field and undoes the
// drag: the editor's writes and the render's copies of the fields must not race.
class TestKestraFieldEditorThreads : public QObject
{
    Q_OBJECT

private slots:
    void dragWhileRendering()
    {
        Watchdog watchdog("a field drag during a render");
        RenderingPainter rendering;
        PainterHalvane* painter = rendering.painter;
        LayerKestra* layer = rendering.layer;
        QVERIFY(layer);

        KestraFieldEditor& editor = rendering.Editor();
        editor.SetEditMode(true);
        editor.SetSelectedFields({0});

        Mouse mouse;
        int gestures = 0;
        int rendered = 0;
        // The drags go on until the render has been seen to advance between their steps a number
        // of times, however fast either side runs.
        int advances = 0;
        int seen = layer->mIterations.load();
        while (gestures < 5 || advances < 10) {
            Coord2d<float> const c = editor.FieldOnScreen(0);
            mouse.SetButton(1);
            mouse.SetPosition(c.x, c.y);
            mouse.mPressX = c.x;
            mouse.mPressY = c.y;
            mouse.mMoved = false;
            editor.MousePress(mouse);
            for (int step = 1; step <= 5; ++step) {
                mouse.SetPosition(c.x + float(step), c.y + float(step % 2));
                mouse.mMoved = true;
                editor.MouseMove(mouse);
                // A user's pace: the moves of a drag come a few milliseconds apart.
                QTest::qWait(2);
                int const now = layer->mIterations.load();
                advances += now != seen ? 1 : 0;
                seen = now;
                rendered = std::max(rendered, now);
            }
            mouse.mReleaseX = mouse.mX;
            mouse.mReleaseY = mouse.mY;
            editor.MouseRelease(mouse);
            mouse.SetButton(0);
            if (gestures % 3 == 2) {
                QSemaphore undone;
                exec_in_thread(
                    &rendering.thread, [&] {
                        painter->Undo();
                        undone.release();
                    },
                    false, "undo");
                undone.acquire();
                QCoreApplication::sendPostedEvents();
            }
            ++gestures;
        }
        rendering.Stop();
        QVERIFY(gestures >= 5);
        // The render ran between the drag steps.
        QVERIFY(rendered > 0);
    }

    // The timeline's preview while the frame is scrubbed: its start and its end set switches of
    // the brush and of the float image that the render reads, so both are handed to the painter
    // thread; while that thread is held, nothing changes.
    void timelinePreviewRunsInThePainterThread()
    {
        Watchdog watchdog("the timeline's preview");
        RenderingPainter rendering;
        PainterHalvane* painter = rendering.painter;
        rendering.Editor();
        TimelineFieldsAdapter adapter(painter);
        auto* image = static_cast<ImageOneFrameFloat*>(painter->GetImageOneFrame());
        BrushKestra* brush = painter->GetBrushKestra();
        struct Switches
        {
            bool preview, fullResolution, highQuality, bilinear;
            bool operator==(Switches const& o) const
            {
                return preview == o.preview && fullResolution == o.fullResolution && highQuality == o.highQuality &&
                       bilinear == o.bilinear;
            }
        };
        auto read = [&] {
            return Switches{image->mBackgroundPreview, image->mFullResolution, brush->mHighQuality.load(),
                            brush->mBilinear.load()};
        };
        auto inPainter = [&](std::function<void()> job) {
            QSemaphore done;
            exec_in_thread(
                &rendering.thread, [&] {
                    job();
                    done.release();
                },
                false, "job");
            done.acquire();
        };
        Switches rendered{};
        inPainter([&] { rendered = read(); });
        QSemaphore held, release;
        exec_in_thread(
            &rendering.thread, [&] {
                held.release();
                release.acquire();
            },
            false, "hold");
        held.acquire();
        auto letGo = qScopeGuard([&release] { release.release(); });
        adapter.BeginPreview();
        QVERIFY(read() == rendered);
        adapter.EndPreview();
        QVERIFY(read() == rendered);
        letGo.dismiss();
        release.release();
        // Begun and ended in turn: the render's switches as they were.
        Switches after{};
        inPainter([&] { after = read(); });
        QVERIFY(after == rendered);
        QVERIFY(!after.preview && after.highQuality);
        rendering.Stop();
    }

    // The set the editor shows goes with its layer when the artwork is replaced (New, Open) or when
    // a deleted layer's undo step is dropped. The editor lets go of it before it goes, with the GUI
    // thread held, so the canvas overlay, the timeline and the panels never reach a freed set.
    void editorLetsGoOfAFreedSet_data()
    {
        QTest::addColumn<bool>("replaceArtwork");
        QTest::newRow("the artwork replaced") << true;
        QTest::newRow("a deleted layer's undo step dropped") << false;
    }
    void editorLetsGoOfAFreedSet()
    {
        QFETCH(bool, replaceArtwork);
        Watchdog watchdog("a freed field set");
        RenderingPainter rendering;
        PainterHalvane* painter = rendering.painter;
        LayerKestra* layer = rendering.layer;
        QVERIFY(layer);
        // As the canvas widget does: the GUI thread sits blocked while the painter holds it.
        int held = 0;
        QObject receiver;
        QObject::connect(
            painter, &PainterQtInterface::GuiPauseSignal, &receiver,
            [painter, &held] {
                ++held;
                painter->BlockGuiWhilePaused();
            },
            Qt::QueuedConnection);
        KestraFieldEditor& editor = rendering.Editor();
        editor.SetSelectedFields({0, 1});
        QCOMPARE(editor.GetKestraFields(), layer->GetKestraFields());

        auto freed = std::make_shared<std::atomic<bool>>(false);
        exec_in_thread(
            &rendering.thread,
            [painter, layer, replaceArtwork, freed] {
                if (replaceArtwork) {
                    painter->SetupNewArtwork(240.0f, 160.0f, [] {}, false);
                } else {
                    // What the dropped step does with the layer it kept.
                    painter->GetLayerManager()->RemoveLayerById(layer->GetId());
                    delete layer;
                }
                *freed = true;
            },
            false, "free the set");
        QTRY_VERIFY_WITH_TIMEOUT(freed->load(), 20000);
        QCOMPARE(editor.GetKestraFields(), nullptr);
        QVERIFY(editor.GetSelectedFields().empty());
        QVERIFY(held > 0);
        rendering.Stop();
    }

    // Other writers of the field values than the editor: the parameters panel, and the timeline
    // putting a frame's keyed values in place (also from the final render). The render copies the
    // fields under their table's lock; so must every write.
    void valuesSetWhileRendering_data()
    {
        QTest::addColumn<bool>("panel");
        QTest::newRow("typed into the parameters panel") << true;
        QTest::newRow("keyed values of a frame") << false;
    }
    void valuesSetWhileRendering()
    {
        QFETCH(bool, panel);
        Watchdog watchdog("field values set during a render");
        RenderingPainter rendering;
        PainterHalvane* painter = rendering.painter;
        LayerKestra* layer = rendering.layer;
        QVERIFY(layer);
        KestraFieldEditor& editor = rendering.Editor();
        KestraFieldEditorLinkAdapter link(&editor);
        PanelParameters parameters;
        parameters.SetPainter(painter);
        parameters.PainterInitializationFinished();
        parameters.ArtworkInitializationFinished();
        editor.SetSelectedFields({0});
        QCoreApplication::processEvents();

        KestraFields* fields = layer->GetKestraFields();
        KestraField& field = fields->mFields[size_t(fields->mOrder[0])];
        auto* pos = field.mpParameters->Get(Ids::FIELD_POS);
        ParameterFloat* mass = field.mpParameters->GetFloat(Ids::FIELD_MASS);
        int writes = 0;
        int rendered = 0;
        // The writes go on until the render has been seen to advance between them a number of
        // times, however fast either side runs.
        int advances = 0;
        int seen = layer->mIterations.load();
        while (writes < 20 || advances < 10) {
            float const v = float(writes % 40);
            if (panel) {
                parameters.GetSpinbox(PanelParameters::POS_X)->setValue(100.0 + double(v));
                parameters.GetSpinbox(PanelParameters::MASS)->setValue(double(v) - 20.0);
            } else {
                ApplyKeyframeValues(pos, {100.0f + v, 60.0f});
                ApplyKeyframeValues(mass, {v - 20.0f});
            }
            ++writes;
            // A user's pace: a scrubbed frame's values come a few milliseconds apart.
            QTest::qWait(2);
            int const now = layer->mIterations.load();
            advances += now != seen ? 1 : 0;
            seen = now;
            rendered = std::max(rendered, now);
        }
        rendering.Stop();
        QVERIFY(rendered > 0);
        auto* written = static_cast<ParameterCoord2f*>(pos);
        QMutexLocker lock(field.mpParameters->GetMutex().GetMutex());
        QCOMPARE(written->GetValue().x, 100.0f + float((writes - 1) % 40));
    }
};

QTEST_MAIN(TestKestraFieldEditorThreads)
#include "test_kestra_field_editor_threads.moc"
