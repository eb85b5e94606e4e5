/*
 * Tests the layers panel widget over a fake painter and a real layer manager: the buttons and
 * blending box, layer operations and their undo steps, error messages, frame-cache drops, edits
 * under the layer table lock, wet-media buttons, shortcut tooltips and listener lifetime. Panel
 * builds n named bitmap layers and a PanelLayers, runs its painter and artwork initialization
 * calls, and shows it. Select goes through the view and then the manager's Update, so the
 * selection reaches the manager before an operation runs; Order, Mode and Undo read or roll back
 * the manager's state. CountingEngine and WetPainter let the wet/dry buttons be counted without a
 * running fluid simulation.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/layers/layers_model.h"
#include "common/qt/layers/layers_view.h"
#include "common/qt/layers/panel_layers.h"
#include "common/qt/layers/panel_layers_form.h"
#include "common/qt/widgets/message_helpers.h"
#include "support/fake_painter.h"
#include "support/message_box_recorder.h"

#include <QAction>
#include <QMainWindow>
#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace
{
// Counts the whole-layer operations of the wet-media engine.
class CountingEngine : public FluidEngine
{
public:
    // An 8×8 engine whose whole-layer calls only increment counters; Init reports success, Step
    // returns false, and GetLayer returns null.
    explicit CountingEngine(FluidParams* params)
        : FluidEngine(8, 8, params)
    {}
    void WetAll() override { ++wet; }
    void DryAll() override { ++dry; }
    void FastDry() override { ++fast; }
    bool Init() override { return true; }
    bool Step(int, Image*) override { return false; }
    void* GetLayer(FluidEngine_LayerType::Enum, int) override { return nullptr; }
    int wet = 0, dry = 0, fast = 0;
};

class WetPainter : public FakePainter
{
public:
    // Returns whatever fluid the test assigns, null until then.
    Fluid* GetFluid() override { return mpFluid; }
    Fluid* mpFluid = nullptr;
};

// A layers panel over n bitmap layers named A, B, C, ... (row 0 is A), set up as the main window
// sets it up. The fake painter runs posted work at once.
struct Panel
{
    // The panel is reset first in the destructor, and the remaining members go in reverse order,
    // so the layer manager is destroyed before the canvas and the painter it points at.
    WetPainter painter;
    Canvas canvas{16.0f, 12.0f, ""};
    std::unique_ptr<LayerManager> layers;
    std::unique_ptr<PanelLayers> panel;

    explicit Panel(int n)
    {
        painter.mpCanvas = &canvas;
        painter.mArtworkInitialized = true;
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
        layers->SetReversedOrder(true);
        for (int i = 0; i < n; ++i)
            layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        for (int i = 0; i < n; ++i)
            layers->GetLayerAt(i)->SetName(std::string(1, char('A' + i)));
        layers->SetCurrentLayerByPosition(0, true);
        panel = std::make_unique<PanelLayers>();
        panel->SetPainter(&painter);
        panel->PainterInitializationFinished();
        panel->ArtworkInitializationFinished();
        panel->resize(250, 500);
        panel->show();
    }
    ~Panel()
    {
        panel.reset();
        painter.mActions.Clear();
    }
    Ui_PanelLayers* ui() const { return panel->GetForm(); }
    LayersView* view() const { return panel->GetLayersView(); }
    void Select(std::vector<int> const& rows)
    {
        view()->selectRows(rows);
        layers->Update(false);
    }
    QString Order() const
    {
        QString s;
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            s += QString::fromStdString(layers->GetLayerAt(p)->GetName()).left(1);
        return s;
    }
    int Mode(int row) const
    {
        return layers->GetLayerAt(row)->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE)->GetValue();
    }
    void Undo()
    {
        // Undo runs between CreateNewActions(false) and CreateNewActions(true); the second call
        // leaves action creation on for the rest of the test.
        painter.mActions.CreateNewActions(false);
        painter.mActions.Undo();
        painter.mActions.CreateNewActions(true);
    }
};
} // namespace

class TestPanelLayers : public QObject
{
    Q_OBJECT

private slots:
    void init() { DpiManager::Instance().SetDpi(96); }

    void onlyImportAndCleanShowAtTheRowsEnd()
    {
        Panel p(2);
        QList<QPushButton*> shown;
        // Only the visible push buttons in the row are collected; the check expects exactly import
        // and clean, in that order, with clean as the row's last widget.
        for (int i = 0; i < p.ui()->layoutButtons->count(); ++i)
            if (auto* b = qobject_cast<QPushButton*>(p.ui()->layoutButtons->itemAt(i)->widget()))
                if (b->isVisible())
                    shown << b;
        QCOMPARE(shown, (QList<QPushButton*>{p.ui()->buttonImportImage, p.ui()->buttonClean}));
        QCOMPARE(p.ui()->layoutButtons->itemAt(p.ui()->layoutButtons->count() - 1)->widget(),
                 static_cast<QWidget*>(p.ui()->buttonClean));
        QCOMPARE(p.ui()->comboboxBlending->count(), 3);
        QCOMPARE(p.ui()->comboboxBlending->itemText(1), QString("Lighten"));
        QCOMPARE(PanelLayers::BlendingModeName(40), QString("NORMAL"));
    }

    void operations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<std::vector<int>>("rows");
        QTest::addColumn<QString>("order");
        // Starting from ABCDE: duplicates land beside their sources; merging B reads as AMDE, with
        // C gone; merging E alone changes nothing; merging rows 0 and 3 reads as MBCE, with D
        // gone; deleting every row still leaves one layer, E.
        QTest::newRow("duplicate two") << "duplicate" << std::vector<int>{1, 3} << "ABBCDDE";
        QTest::newRow("merge one with the next") << "merge" << std::vector<int>{1} << "AMDE";
        QTest::newRow("merge the last alone") << "merge" << std::vector<int>{4} << "ABCDE";
        QTest::newRow("merge two") << "merge" << std::vector<int>{0, 3} << "MBCE";
        QTest::newRow("delete all") << "delete" << std::vector<int>{0, 1, 2, 3, 4} << "E";
        QTest::newRow("delete two") << "delete" << std::vector<int>{1, 2} << "ADE";
    }
    void operations()
    {
        QFETCH(QString, operation);
        QFETCH(std::vector<int>, rows);
        QFETCH(QString, order);
        Panel p(5);
        p.Select(rows);
        if (operation == "duplicate")
            p.panel->DuplicateSelectedLayer();
        else if (operation == "merge")
            p.panel->CollapseSelectedLayers();
        else
            p.panel->DeleteSelectedLayers();
        QCOMPARE(p.Order(), order);
        // An order left unchanged must leave no undo step; any change leaves exactly one.
        QCOMPARE(p.painter.mActions.GetCount(), order == "ABCDE" ? 0 : 1);
    }

    void aNewLayerGoesToTheCurrentPosition()
    {
        Panel p(4);
        p.layers->SetCurrentLayerByPosition(2, true);
        // Selecting row 0 moves the current layer when the manager updates, so position 2 is set
        // again; the new editable layer then lands at position 2, not at the selected row.
        p.Select({0});
        p.layers->SetCurrentLayerByPosition(2, true);
        p.panel->on_buttonNewEditable_clicked();
        QCOMPARE(p.layers->GetLayerCount(), 5);
        QCOMPARE(p.layers->GetLayerAt(2)->GetType(), LayerType::EDITABLE);
        QCOMPARE(p.painter.mActions.GetCount(), 1);
    }

    void aThrowingCreationShowsTheMessage()
    {
        MessageBoxRecorder messages;
        Panel p(2);
        // The creation hook throws; the panel must show one message with its own text plus the
        // exception text and leave the count at 2. QTRY allows the message to arrive after the
        // click returns.
        p.panel->GetLayersModel()->mOnLayerCreated = [](Layer*) { throw std::runtime_error("no room"); };
        p.panel->on_buttonNewEditable_clicked();
        QTRY_COMPARE(messages.count.load(), 1);
        QVERIFY(messages.boxes[0].text.contains("Unable to create a new layer."));
        QVERIFY(messages.boxes[0].text.contains("no room"));
        QCOMPARE(p.layers->GetLayerCount(), 2);
        // The panel goes on working.
        p.panel->GetLayersModel()->mOnLayerCreated = nullptr;
        p.panel->on_buttonNewEditable_clicked();
        QCOMPARE(p.layers->GetLayerCount(), 3);
    }

    // Index 1 of the box is Lighten; setting it once changes all three selected layers in a single
    // undo step, which undo reverts for all three.
    void blendingThreeLayersIsOneStep()
    {
        Panel p(4);
        p.Select({0, 1, 2});
        p.ui()->comboboxBlending->setCurrentIndex(1);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(p.Mode(r), int(ColorMixMode::LIGHTEN));
        QCOMPARE(p.Mode(3), int(ColorMixMode::NORMAL));
        QCOMPARE(p.painter.mActions.GetCount(), 1);
        p.Undo();
        for (int r = 0; r < 3; ++r)
            QCOMPARE(p.Mode(r), int(ColorMixMode::NORMAL));
    }

    void undoingAModeTheBoxDoesNotOfferKeepsTheRedo()
    {
        // Multiply is not among the box's entries; after the undo, processEvents lets the box
        // catch up, and the remaining redo step shows that no new action was recorded meanwhile.
        Panel p(2);
        p.layers->GetLayerAt(0)->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE)->SetValue(
            ColorMixMode::MULTIPLY);
        p.Select({0});
        p.ui()->comboboxBlending->setCurrentIndex(1);
        QCOMPARE(p.Mode(0), int(ColorMixMode::LIGHTEN));
        p.Undo();
        QCoreApplication::processEvents();
        // The box shows the layer without editing it back.
        QCOMPARE(p.Mode(0), int(ColorMixMode::MULTIPLY));
        QCOMPARE(p.ui()->comboboxBlending->currentIndex(), 0);
        QCOMPARE(p.painter.mActions.GetCount(), 1);
        QVERIFY(p.painter.mActions.GetActionToRedo());
    }

    void anOpacityDragIsOneStep()
    {
        Panel p(3);
        p.Select({1});
        // Ten slider steps from 99 down to 90 must merge into one undo step, which undo takes back
        // to 100.
        for (int v = 99; v >= 90; --v)
            p.ui()->sliderOpacity->setValue(v);
        ParameterFloat* opacity = p.layers->GetLayerAt(1)->GetParameters().GetFloat(LayerParameterIds::OPACITY);
        QCOMPARE(opacity->GetValueIn(), 90.0f);
        QCOMPARE(p.painter.mActions.GetCount(), 1);
        p.Undo();
        QCOMPARE(opacity->GetValueIn(), 100.0f);
    }

    // What the panel changes in the composed picture drops the rendered frames, and the timeline
    // that marks them hears of it.
    void changesDropTheRenderedFrames_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("blended to the layer below") << "blend below";
        QTest::newRow("opacity") << "opacity";
        QTest::newRow("blending mode") << "blending";
    }
    void changesDropTheRenderedFrames()
    {
        QFETCH(QString, change);
        Panel p(2);
        p.Select({0});
        AnimationFrameCache& cache = Animation::Instance()->mFrameCache;
        auto* picture = new QPixmap(4, 4);
        picture->fill(Qt::green);
        // A green frame is cached at index 1, tagged with the cache's current iteration count.
        cache.Put(1, picture, cache.mIterations.load());
        int heard = 0;
        // Drops are heard only while the returned handle stays alive.
        std::shared_ptr<void> follow = follow_cached_frame_drops([&heard] { ++heard; });
        if (change == "blend below")
            p.ui()->buttonBlendToLayerBelow->click();
        else if (change == "opacity")
            p.ui()->sliderOpacity->setValue(40);
        else
            p.ui()->comboboxBlending->setCurrentIndex(1);
        // Posted events are flushed so that a queued drop has reached the cache and the listener
        // before the checks.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!cache.IsValid(1));
        QVERIFY(heard >= 1);
    }

    // The painter thread composes the layers, reading their values under each layer's table lock,
    // while the user edits them in the panel and the panel shows them: the panel's writes and reads
    // take the same lock. A thread reads as the composition does while the GUI thread edits; the
    // thread-sanitizer build reports an edit or a read made without the lock.
    void editsAndReadsWhileTheLayersAreComposed()
    {
        Panel p(2);
        p.Select({0});
        Layer* layer = p.layers->GetLayerAt(0);
        QMutex* table = layer->GetParameters().GetMutex().GetMutex();
        ParameterFloat* opacity = layer->GetParameters().GetFloat(LayerParameterIds::OPACITY);
        ParameterEnum* blending = layer->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE);
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::unique_ptr<QThread> composer(QThread::create([&] {
            while (!done) {
                QMutexLocker lock(table);
                float const o = opacity->GetValue();
                int const m = blending->GetValue();
                if (o >= 0.0f && m >= 0)
                    ++reads;
            }
        }));
        composer->start();
        // The edits wait until the composer has made at least one locked read, so the edits and
        // the reads overlap.
        QVERIFY(QTest::qWaitFor([&] { return reads.load() > 0; }, 20000));
        QAbstractItemModel* model = p.view()->model();
        for (int i = 0; i < 60; ++i) {
            // i % 2 alternates the opacity between 40 and 60 and the box between 1 and 0; the last
            // pass, i = 59, leaves 60 and index 0, which are the NORMAL mode and the opacity
            // checked at the end.
            p.ui()->sliderOpacity->setValue(40 + i % 2 * 20);
            p.ui()->comboboxBlending->setCurrentIndex(1 - i % 2);
            QVERIFY(model->data(model->index(0, 4), Qt::DisplayRole).isValid());
        }
        done = true;
        QVERIFY(composer->wait(20000));
        QCOMPARE(opacity->GetValueIn(), 60.0f);
        QCOMPARE(p.Mode(0), int(ColorMixMode::NORMAL));
    }

    void lockAndVisibilityOnMixedSelections()
    {
        // With one layer locked and one unlocked, the lock button leaves both unlocked; the
        // visibility toggle leaves layer 0 hidden and layer 1 shown; neither adds an undo step.
        Panel p(3);
        p.layers->GetLayerAt(0)->SetLocked(true);
        p.layers->GetLayerAt(1)->SetVisible(false);
        p.Select({0, 1});
        p.panel->on_buttonLock_clicked();
        QVERIFY(!p.layers->GetLayerAt(0)->IsLocked());
        QVERIFY(!p.layers->GetLayerAt(1)->IsLocked());
        p.panel->ChangeCurrentLayerVisibility();
        QVERIFY(!p.layers->GetLayerAt(0)->IsVisible());
        QVERIFY(p.layers->GetLayerAt(1)->IsVisible());
        QCOMPARE(p.painter.mActions.GetCount(), 0);
    }

    void theBackgroundToggleKeepsTheColour()
    {
        Panel p(1);
        // The picker stub returns a colour with alpha 0; picking it checks the box and stores it
        // at alpha 255, and unchecking and rechecking switch the alpha between 0 and 255 while the
        // RGB value is kept.
        p.panel->mGetColor = [](QColor const&, QWidget*) { return QColor(10, 20, 30, 0); };
        p.ui()->checkboxBgColor->setChecked(false);
        p.panel->on_buttonBgColor_clicked();
        QVERIFY(p.ui()->checkboxBgColor->isChecked());
        QCOMPARE(to_qcolor(p.layers->GetBackgroundColor()), QColor(10, 20, 30, 255));
        QCOMPARE(p.ui()->buttonBgColor->GetColor(), QColor(10, 20, 30, 255));
        p.ui()->checkboxBgColor->setChecked(false);
        QCOMPARE(to_qcolor(p.layers->GetBackgroundColor()), QColor(10, 20, 30, 0));
        p.ui()->checkboxBgColor->setChecked(true);
        QCOMPARE(to_qcolor(p.layers->GetBackgroundColor()), QColor(10, 20, 30, 255));
    }

    void lockedOrHiddenLayersIgnoreWetAndDry_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("calls");
        QTest::newRow("free") << false << false << 1;
        QTest::newRow("locked") << true << false << 0;
        QTest::newRow("hidden") << false << true << 0;
    }
    void lockedOrHiddenLayersIgnoreWetAndDry()
    {
        QFETCH(bool, locked);
        QFETCH(bool, hidden);
        QFETCH(int, calls);
        Panel p(2);
        Fluid fluid;
        CountingEngine engine(&fluid.mParams);
        // Wet, dry and fast dry must reach the engine once each for a free current layer, and
        // never for a locked or hidden one.
        fluid.mpEngine = &engine;
        p.painter.mpFluid = &fluid;
        p.layers->GetCurrentLayer()->SetLocked(locked);
        p.layers->GetCurrentLayer()->SetVisible(!hidden);
        p.panel->on_buttonWetAll_clicked();
        p.panel->on_buttonDryAll_clicked();
        p.panel->on_buttonFastDry_clicked();
        QCOMPARE(engine.wet, calls);
        QCOMPARE(engine.dry, calls);
        QCOMPARE(engine.fast, calls);
        // Cleared before the locals go out of scope; the engine, declared after the fluid, is
        // destroyed first.
        fluid.mpEngine = nullptr;
    }

    // Each button follows its keyboard action's shortcut, also after a change; a button whose action
    // is missing keeps the form's tooltip.
    void shortcutTooltips_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("withKey");
        QTest::addColumn<QString>("withoutKey");
        QTest::newRow("show wet") << "show_wet" << "buttonShowWet" << "Show Wet (K)" << "Show Wet ";
        QTest::newRow("fast dry") << "fast_dry" << "buttonFastDry"
                                  << "Fast Dry (K) (water is removed, but layer remains wet)"
                                  << "Fast Dry  (water is removed, but layer remains wet)";
        QTest::newRow("clean") << "remove" << "buttonClean" << "Clean Layer (K)" << "Clean Layer ";
    }
    void shortcutTooltips()
    {
        QFETCH(QString, id);
        QFETCH(QString, button);
        QFETCH(QString, withKey);
        QFETCH(QString, withoutKey);
        QMainWindow window;
        // The action is parented to the registered main window and carries the id property that
        // the panel matches to the button in each data row.
        set_main_window_widget(&window);
        auto* action = new QAction(&window);
        action->setProperty("id", id);
        action->setShortcut(QKeySequence("K"));
        Panel p(1);
        QMap<QString, QString> before;
        for (auto* b : p.panel->findChildren<QPushButton*>())
            before[b->objectName()] = b->toolTip();
        p.panel->UpdateShortcutTooltips();
        auto* target = p.panel->findChild<QPushButton*>(button);
        QVERIFY(target);
        QCOMPARE(target->toolTip(), withKey);
        // Only the target button's tooltip may change; the others keep the form's text.
        for (auto* b : p.panel->findChildren<QPushButton*>())
            if (b != target)
                QCOMPARE(b->toolTip(), before[b->objectName()]);
        // Without a shortcut the "(K)" is dropped but the space before it stays, as in "Show Wet
        // ".
        action->setShortcut(QKeySequence());
        p.panel->UpdateShortcutTooltips();
        QCOMPARE(target->toolTip(), withoutKey);
        // Unregistered before the window goes out of scope.
        unregister_main_window_widget(&window);
    }

    void listenersEndWithThePanel()
    {
        Panel p(2);
        p.Select({0});
        // After the panel is gone, a blending-mode change, a background change and a current-layer
        // change still reach the manager, and processEvents delivers anything queued for the
        // panel's listeners.
        p.panel.reset();
        // The manager's listeners of a panel that is gone do nothing.
        p.layers->GetLayerAt(0)->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE)->SetValue(
            ColorMixMode::DARKEN);
        p.layers->SetBackgroundColor(ColorAuc(1, 2, 3, 255));
        p.layers->SetCurrentLayerByPosition(1, true);
        QCoreApplication::processEvents();
        QCOMPARE(p.layers->GetCurrentLayerPosition(), 1);
    }
};

QTEST_MAIN(TestPanelLayers)
#include "test_panel_layers.moc"
