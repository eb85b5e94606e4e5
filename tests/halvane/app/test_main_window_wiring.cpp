/*
 * Drives a MainWindow from Qt Test and checks how it is wired to the painter, to its panels and to
 * the system: the help and update entries, functions held until the painter core is ready,
 * light-field menu marks and panel refreshes, panel set-up order, brush presets, guidelines, debug
 * dumps, undo of tiling, the delete key's target, render refusals and questions, menu locking and
 * the restore after a final render. Every test function builds its own window, and most first call
 * wait_for_core. Work that must happen in the painter thread goes through run_in_painter, and its
 * effects are checked with QTRY waits or after drain_queues. Before every test function, init()
 * resets the private settings so that each window starts from the same stored values. main()
 * registers the program once before any test runs.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/view/canvas.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/editor_path.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "common/qt/app/main_window_panels.h"
#include "common/qt/app/remove_routing.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/dialogs/dialog_question.h"
#include "common/qt/layers/layers_model.h"
#include "common/qt/layers/panel_layers.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/online/dialog_update_checker.h"
#include "common/qt/presets/panel_brush_presets.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/qt/colors/panel_gradients.h"
#include "halvane/register_program.h"
#include "support/drain_queues.h"
#include "support/message_box_recorder.h"
#include "support/modal_closer.h"
#include "support/private_settings.h"
#include "support/recording_action.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>

// A docked panel that notes the set-up calls the window makes on it, in order.
class PanelProbe : public QWidget
{
    Q_OBJECT
public:
    // The list is borrowed, not owned. It must outlive the probe, which its dock parent deletes
    // with the window; in panelsFinishTheirSetUpOnce the list is declared before the window and so
    // is destroyed after it.
    explicit PanelProbe(QWidget* parent, QStringList* calls)
        : QWidget(parent)
        , mpCalls(calls)
    {}
public slots:
    // Each slot only appends its own name, so the list keeps the order in which the calls arrived.
    // The painter pointer is not used.
    void SetPainter(PainterQtInterface*) { *mpCalls << "SetPainter"; }
    void PainterInitializationFinished() { *mpCalls << "PainterInitializationFinished"; }
    void ArtworkInitializationFinished() { *mpCalls << "ArtworkInitializationFinished"; }

private:
    // Written through by every slot; never null, since the only constructor call passes a list on
    // the test's stack.
    QStringList* mpCalls;
};

// Stands in for the system browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // URLs in the order they arrived; init() clears it before each test function.
    QList<QUrl> opened;
public slots:
    // The slot's name matches the "open" given to QDesktopServices::setUrlHandler, which invokes
    // it by name with the URL.
    void open(QUrl const& url) { opened.append(url); }
};

namespace
{

// Linear search over the window's own actions, comparing the dynamic "id" property as a string. It
// returns the first match, or nullptr when no action carries that id.
QAction* action_by_id(MainWindow& window, QString const& id)
{
    for (QAction* action : window.actions())
        if (action->property("id").toString() == id)
            return action;
    return nullptr;
}

// Runs fn through the painter's before-main-loop event queue and blocks the GUI thread, while
// still processing its events, until fn has finished or 20 seconds have passed.
void run_in_painter(Painter* painter, std::function<void()> fn)
{
    // Atomic because the painter side writes it and the waiting loop here reads it.
    std::atomic<bool> done{false};
    painter->AddBeforeMainLoopEvent(
        [fn, &done] {
            // Runs in the painter's event handling, so fn may touch layers and parameters there.
            // Its references to the caller's locals stay valid only while run_in_painter is still
            // waiting.
            fn();
            // Set only after fn returns, so the wait ends once all of fn's effects are in place.
            done = true;
        },
        true);
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
}

// Brings a window to a fully usable state in a fixed order: shown and exposed, periodic updates
// started, then the painter core and then the artwork initialized, each waited for up to 20
// seconds. Tests that read layers or parameters call it first.
void wait_for_core(MainWindow& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.StartPeriodicUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(window.GetCanvas()->GetPainter()->IsArtworkInitialized(), 20000);
}

// Asks the layer manager for a layer of type KESTRA. The dynamic_cast gives nullptr when there is
// no such layer or it is not a LayerKestra, so callers check the result with QVERIFY.
LayerKestra* light_field(Painter* painter)
{
    return dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
}

// Looks the id up in the light-field parameter table and casts it. The result is nullptr if that
// entry is not a ParameterBool.
ParameterBool* switch_of(LayerKestra* layer, KestraFieldsParameterIds::Enum id)
{
    return dynamic_cast<ParameterBool*>(layer->GetKestraFields()->mpParameters->Get(id));
}
} // namespace

// Each private slot is one test function. Rows named by _data functions run the same function once
// per row, with init() before each run.
class TestMainWindowWiring : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;
    // Receives every https URL the window opens, for the whole test case; websiteFromTheHelpMenu
    // removes it for one row and puts it back.
    UrlRecorder mBrowser;

private slots:
    void initTestCase()
    {
        // Settings are kept in the temporary folder, so no test reads or writes the user's own
        // settings.
        QVERIFY(use_private_settings(mDir.path()));
        QDesktopServices::setUrlHandler("https", &mBrowser, "open");
    }
    void init()
    {
        // Clearing first means every test function starts from the same stored values, whatever
        // the previous one wrote.
        Settings().clear();
        Settings settings;
        settings.beginGroup("tutorial");
        // The key is "shown_v" followed by app_version(), so the flag counts only for the version
        // this build reports.
        settings.setValue("shown_v" + app_version(), true);
        settings.endGroup();
        settings.setValue("show_new_artwork", false);
        // Each test then compares only the URLs that it opened itself.
        mBrowser.opened.clear();
    }

    // ---- help ---------------------------------------------------------------------------------

    // Help > Halvane Website opens the page in the browser; where no browser can be started the
    // user is told the address instead of nothing.
    void websiteFromTheHelpMenu_data()
    {
        QTest::addColumn<bool>("browser");
        QTest::newRow("a browser") << true;
        QTest::newRow("no browser") << false;
    }
    // Compares the URL opened with product_page_url(), with and without the https handler, and
    // checks the message box shown when none opens.
    void websiteFromTheHelpMenu()
    {
        QFETCH(bool, browser);
        // Read before the window is built. The same value must appear both as the opened URL and
        // inside the message text.
        QString const address = product_page_url();
        MainWindow window;
        MessageBoxRecorder boxes;
        // Without the handler, QDesktopServices falls back to the platform, which per the comment
        // below starts nothing here.
        if (!browser)
            QDesktopServices::unsetUrlHandler("https");
        // The guard puts the handler back on every way out of the function, including a failed
        // check, so later tests still record URLs.
        auto restore = qScopeGuard([this] { QDesktopServices::setUrlHandler("https", &mBrowser, "open"); });
        action_by_id(window, "menuHelp_website")->trigger();
        if (browser) {
            QCOMPARE(mBrowser.opened, QList<QUrl>{QUrl(address)});
            QCOMPARE(boxes.count.load(), 0);
        } else {
            // The test's platform has no desktop services: no browser starts.
            QVERIFY(mBrowser.opened.isEmpty());
            // QTRY waits for the box because it may be shown only after trigger() has returned.
            QTRY_COMPARE(boxes.count.load(), 1);
            QCOMPARE(boxes.boxes[0].text, "No web browser could open " + address + ".");
        }
    }

    // ---- update notice --------------------------------------------------------------------------

    void updateNotice_data()
    {
        // texts holds one string per notice delivered. The next three columns are stored as the
        // settings strings "1" or "0", and the two counts are the DialogUpdateChecker dialogs
        // closed before and after the splash closes.
        QTest::addColumn<QStringList>("texts"); // one notice per text
        QTest::addColumn<QString>("addToMenu");
        QTest::addColumn<QString>("showPopup");
        QTest::addColumn<QString>("seen");
        QTest::addColumn<bool>("splashOpen");
        QTest::addColumn<int>("dialogsBeforeClose");
        QTest::addColumn<int>("dialogsAfterClose");
        const QStringList two{"Update 2.1...", "Update 2.2..."};
        // Two notices with the splash closed show one dialog in all, not two, and none after the
        // close. With the splash open, that single dialog waits until the close instead.
        QTest::newRow("two notices, splash closed") << two << "1" << "1" << "0" << false << 1 << 0;
        QTest::newRow("two notices, splash open") << two << "1" << "1" << "0" << true << 0 << 1;
        QTest::newRow("not in the menu") << two << "0" << "1" << "0" << false << 1 << 0;
        // With show_popup "0" no dialog appears at any time. With seen already "1" none appears
        // either, even though the popup is allowed.
        QTest::newRow("no popup") << two << "1" << "0" << "0" << true << 0 << 0;
        QTest::newRow("already seen") << QStringList{"Update 2.1..."} << "1" << "1" << "1" << true << 0 << 0;
        // An empty notice text adds no menu entry, even though add_to_menu is "1".
        QTest::newRow("empty text") << QStringList{""} << "1" << "0" << "0" << false << 0 << 0;
    }
    // For each row, sets the update settings, delivers the notices and counts the dialogs before
    // and after the splash closes. When a menu entry is expected, it also checks the entry's text
    // and the URL it opens.
    void updateNotice()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, addToMenu);
        QFETCH(QString, showPopup);
        QFETCH(QString, seen);
        QFETCH(bool, splashOpen);
        QFETCH(int, dialogsBeforeClose);
        QFETCH(int, dialogsAfterClose);
        MainWindow window;
        // Set directly on the canvas before any notice arrives, so the window sees the row's
        // splash state from the first notice on.
        window.GetCanvas()->mSplashScreenOpen = splashOpen;
        // Counted before the notices, so the check below is relative to the menu as built.
        const int helpEntries = window.GetMenuHelp()->actions().size();
        {
            // This Settings object is destroyed at the end of the block. Later values are written
            // and read through new Settings objects.
            Settings settings;
            settings.beginGroup("update");
            settings.setValue("add_to_menu", addToMenu);
            settings.setValue("show_popup", showPopup);
            settings.setValue("seen", seen);
            // The address the menu entry must open, checked against mBrowser further down.
            settings.setValue("url_ok", "https://downloads.test/get");
            settings.endGroup();
        }
        MessageBoxRecorder boxes; // the Cancel message
        // closer.count is compared with the row's dialog counts. Only dialogs of class
        // DialogUpdateChecker are matched.
        ModalCloser closer("DialogUpdateChecker");
        for (QString const& text : texts) {
            // Stored before each call, so the last text in the list is the one the menu entry must
            // show.
            Settings().setValue("update/menu_item", text);
            window.OnGotUpdate(DialogUpdateCheckerMode::UPDATE);
        }
        QCOMPARE(closer.count, dialogsBeforeClose);
        // Example: in the "empty text" row addToMenu is "1" but the last text is "", so entry is
        // false, no actions are added and GetActionUpdate() must be null.
        const bool entry = addToMenu == "1" && !texts.last().isEmpty();
        // Two notices still add only two actions, not four, and the update entry is the last of
        // them.
        QCOMPARE(window.GetMenuHelp()->actions().size(), helpEntries + (entry ? 2 : 0));
        if (entry) {
            QCOMPARE(window.GetActionUpdate()->text(), texts.last());
            QCOMPARE(window.GetMenuHelp()->actions().last(), window.GetActionUpdate());
            window.GetActionUpdate()->trigger();
            QCOMPARE(mBrowser.opened, QList<QUrl>{QUrl("https://downloads.test/get")});
        } else {
            QVERIFY(!window.GetActionUpdate());
        }
        // Called twice: a second close must not bring the dialog back, so the total grows by
        // dialogsAfterClose only once.
        window.SplashScreenOnClose();
        window.SplashScreenOnClose();
        QCOMPARE(closer.count, dialogsBeforeClose + dialogsAfterClose);
        // Whenever a dialog appeared, the window has stored seen as "1", which is what keeps the
        // "already seen" row silent.
        if (closer.count > 0)
            QCOMPARE(Settings().value("update/seen").toString(), QString("1"));
    }

    void updateAddressOnlyOnTheWeb_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("opened");
        // Only the https address comes back. A file URL, a bare program path and a javascript:
        // address all give an empty string.
        QTest::newRow("https") << "https://downloads.test/a" << "https://downloads.test/a";
        QTest::newRow("local file") << "file:///usr/bin/xterm" << "";
        QTest::newRow("program") << "/usr/bin/xterm" << "";
        QTest::newRow("script") << "javascript:alert(1)" << "";
    }
    void updateAddressOnlyOnTheWeb()
    {
        QFETCH(QString, stored);
        QFETCH(QString, opened);
        // The setting is written after the dialog exists, so GetDownloadUrl must read it at the
        // time of the call.
        DialogUpdateChecker dialog;
        Settings().setValue("update/url_ok", stored);
        QCOMPARE(dialog.GetDownloadUrl(DialogUpdateCheckerMode::UPDATE), opened);
    }

    // ---- wiring -----------------------------------------------------------------------------------

    void waitingFunctionsRunOnceInOrderWithoutUndo()
    {
        // Declared before the window: the painter deletes the actions when the window goes.
        std::vector<int> order;
        // The painter's action block count at each step's run. A positive count means undo
        // recording was off.
        std::vector<int> blocked;
        // Shared by all RecordingAction objects made here. Like order and blocked, it is declared
        // before the window so that it outlives the actions.
        RecordingAction::Log log;
        // The value each RecordingAction is given to act on; its own log and value are not checked
        // here.
        int value = 0;
        MainWindow window;
        Painter* painter = window.GetCanvas()->GetPainter();
        // step(n) builds a closure that records n and the current block count and then adds an
        // action. The inner lambda copies n, so each closure keeps its own number while sharing
        // the other locals by reference.
        auto step = [&](int n) {
            return [&, n] {
                order.push_back(n);
                blocked.push_back(painter->GetActions()->GetBlockCount());
                painter->GetActions()->AddAction(
                    std::make_unique<RecordingAction>("step", &log, &value, 0, n));
            };
        };
        // Both are queued before the core exists; the check two lines down proves neither ran at
        // once.
        window.RequirePainterCoreInitialized(step(1));
        window.RequirePainterCoreInitialized(step(2));
        QVERIFY(order.empty());
        MessageBoxRecorder boxes;
        // The third queued function throws. The one message box expected below comes from it, and
        // undo must still come back on.
        window.RequirePainterCoreInitialized([] { throw std::runtime_error("a step failed"); });
        wait_for_core(window);
        // Queued functions ran once each, in the order they were requested.
        QCOMPARE(order, (std::vector<int>{1, 2}));
        QVERIFY(blocked[0] > 0 && blocked[1] > 0);
        // Actions added while undo was blocked are not kept, so the history stays empty.
        QCOMPARE(painter->GetActions()->GetCount(), 0);
        // Undo is back on although the last step threw.
        QTRY_COMPARE(boxes.count.load(), 1);
        // Nothing else keeps undo off for long (the artwork's own set-up may still hold it while
        // the steps run, on a slow machine).
        QTRY_COMPARE(painter->GetActions()->GetBlockCount(), 0);
        // Later requests run at once.
        window.RequirePainterCoreInitialized(step(3));
        // After initialization a request runs within the call itself, before
        // RequirePainterCoreInitialized returns.
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
        // Draining the painter's queues and checking the size again shows that step 3 did not also
        // run a second time later.
        QVERIFY(drain_queues(painter));
        QCOMPARE(order.size(), size_t(3));
    }

    void tintAndGlowFollowTheCurrentLightFieldLayer()
    {
        // Checks that the Filter menu's tint and glow marks track the switches of the light-field
        // layer only while that layer is current, and that switching away and back leaves one
        // listener.
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        QAction* tint = action_by_id(window, "menuFilter_tint");
        QAction* glow = action_by_id(window, "menuFilter_glow");
        LayerKestra* layer = light_field(painter);
        QVERIFY(layer);
        // Kept so that the light-field layer can be made current again later.
        const int id = layer->GetId();
        // Both switches and the announcement are set in the painter's event handling, where the
        // layer manager runs.
        run_in_painter(painter, [&] {
            switch_of(layer, KestraFieldsParameterIds::DO_TINT)->SetValue(true);
            switch_of(layer, KestraFieldsParameterIds::DO_GLOW)->SetValue(false);
            painter->GetLayerManager()->NotifyCurrentLayerChanged(id);
        });
        // The marks update asynchronously, so QTRY waits. Glow then matches too, since both marks
        // update together.
        QTRY_VERIFY(tint->isChecked());
        QVERIFY(!glow->isChecked());
        // The number of callbacks on DO_TINT while the layer is current; it is compared after
        // leaving and returning.
        const int listeners = switch_of(layer, KestraFieldsParameterIds::DO_TINT)->GetCallbacks().GetCount();
        // Another layer becomes current: the light-field layer no longer drives the marks.
        run_in_painter(painter, [&] { painter->GetLayerManager()->NotifyCurrentLayerChanged(-12345); });
        QVERIFY(drain_queues(painter));
        // Unchecked by hand, so a listener that was still attached would check the mark again on
        // the next true value.
        tint->setChecked(false);
        // Off then on with explicit notifications: a listener still attached would end with the
        // mark checked.
        run_in_painter(painter, [&] {
            auto* p = switch_of(layer, KestraFieldsParameterIds::DO_TINT);
            p->SetValue(false);
            p->NotifyChanged();
            p->SetValue(true);
            p->NotifyChanged();
        });
        QVERIFY(drain_queues(painter));
        QVERIFY(!tint->isChecked());
        // Back to it: one listener again, following at once.
        run_in_painter(painter, [&] { painter->GetLayerManager()->NotifyCurrentLayerChanged(id); });
        QTRY_VERIFY(tint->isChecked());
        // The same count as before leaving shows that returning attached one listener and did not
        // add a second.
        QCOMPARE(switch_of(layer, KestraFieldsParameterIds::DO_TINT)->GetCallbacks().GetCount(), listeners);
    }

    // The painter thread writes a light-field value twice in a row (undo and redo, keyframes, Random,
    // a load) while the panels and the menu refresh in the GUI thread: each refresh shows the value
    // that came with its change, read where it was written, never the live one, which the painter
    // may be writing again. Here the second write is a silent one, so a refresh that reads the
    // live value shows it.
    void refreshesShowTheAnnouncedValue_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("controls: field count") << "count";
        QTest::newRow("filters: glow strength") << "glow strength";
        QTest::newRow("filters: glow switch") << "glow switch";
        QTest::newRow("filters: tint colour") << "tint colour";
        QTest::newRow("modifiers: variation type") << "variation type";
        QTest::newRow("modifiers: variation number") << "variation number";
        QTest::newRow("menu: glow") << "glow menu";
    }
    // For each row, picks one light-field parameter, a writer for two distinct values, and a
    // reader that maps the matching widget or menu mark back to 0 or 1.
    void refreshesShowTheAnnouncedValue()
    {
        QFETCH(QString, which);
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        LayerKestra* layer = light_field(painter);
        QVERIFY(layer);
        KestraFields* fields = layer->GetKestraFields();
        Parameter* parameter = nullptr;
        // Writes one of two values (0 or 1) in the parameter's terms; reads the widget's as 0 or 1.
        std::function<void(Parameter*, int)> write;
        // Returns 0 when the widget shows the value that write(p, 0) stores and 1 otherwise, so a
        // missing widget reads as 1.
        std::function<int()> shown;
        auto widget = [&window](char const* name) { return window.findChild<QWidget*>(name); };
        // Binds the spin box once and compares its value with a. For example,
        // spinShows("spinboxKestraNumMag", 5) gives 0 for a shown 5 and 1 for anything else.
        auto spinShows = [&widget](char const* name, int a) {
            return [spin = qobject_cast<QSpinBox*>(widget(name)), a] { return spin && spin->value() == a ? 0 : 1; };
        };
        if (which == "count") {
            parameter = fields->mpParameters->Get(KestraFieldsParameterIds::COUNT);
            // 0 stores 5 and 1 stores 3, matching the reader's 5 above.
            write = [](Parameter* p, int v) { static_cast<ParameterInt*>(p)->SetValue(v == 0 ? 5 : 3); };
            shown = spinShows("spinboxKestraNumMag", 5);
        } else if (which == "glow strength") {
            parameter = fields->mpParameters->Get(KestraFieldsParameterIds::GLOW_STRENGTH);
            // 0 stores 40 and 1 stores 70; the reader compares the spin box with 40.
            write = [](Parameter* p, int v) { static_cast<ParameterFloat*>(p)->SetValueIn(v == 0 ? 40.0f : 70.0f); };
            shown = spinShows("spinboxGlowStrength", 40);
        } else if (which == "glow switch" || which == "glow menu") {
            parameter = fields->mpParameters->Get(KestraFieldsParameterIds::DO_GLOW);
            // 0 stores true and 1 stores false, so a checked button or mark reads as 0.
            write = [](Parameter* p, int v) { static_cast<ParameterBool*>(p)->SetValue(v == 0); };
            if (which == "glow switch") {
                auto* button = qobject_cast<QPushButton*>(widget("buttonKestraGlow"));
                shown = [button] { return button && button->isChecked() ? 0 : 1; };
            } else {
                QAction* glow = action_by_id(window, "menuFilter_glow");
                shown = [glow] { return glow && glow->isChecked() ? 0 : 1; };
                const int id = layer->GetId();
                // The menu marks follow only the current layer, as the previous test shows, so the
                // light-field layer is made current first.
                run_in_painter(painter, [painter, id] { painter->GetLayerManager()->NotifyCurrentLayerChanged(id); });
            }
        } else if (which == "tint colour") {
            parameter = fields->mpParameters->Get(KestraFieldsParameterIds::TINT_COLOR);
            write = [](Parameter* p, int v) {
                // 0 stores the first colour; the reader compares the colour button with the same
                // RGBA values.
                static_cast<ParameterColor*>(p)->SetValue(v == 0 ? ColorA<unsigned char>(200, 30, 40, 255)
                                                                 : ColorA<unsigned char>(20, 60, 220, 255));
            };
            auto* button = qobject_cast<ColorButton*>(widget("colorTint"));
            shown = [button] { return button && button->GetColor() == QColor(200, 30, 40, 255) ? 0 : 1; };
        } else if (which == "variation type") {
            parameter = fields->mpBrushParameters->Get(KestraBrushParameterIds::VARIATIONS_TYPE);
            // 0 stores enum index 1, which the combo box must then show as its current index.
            write = [](Parameter* p, int v) { static_cast<ParameterEnum*>(p)->SetValue(v == 0 ? 1 : 0); };
            auto* combo = qobject_cast<QComboBox*>(widget("comboboxVariationTypes"));
            shown = [combo] { return combo && combo->currentIndex() == 1 ? 0 : 1; };
        } else {
            parameter = fields->mpBrushParameters->Get(KestraBrushParameterIds::VARIATIONS_NUMBER);
            // 0 stores 12 and 1 stores 30; the reader compares the spin box with 12.
            write = [](Parameter* p, int v) { static_cast<ParameterInt*>(p)->SetValueIn(v == 0 ? 12 : 30); };
            shown = spinShows("spinboxVariationsNumber", 12);
        }
        QVERIFY(parameter);
        // Written as the painter thread's writers write: under the table's lock, under which the
        // timeline reads the field count while it paints.
        // From the other value, announced and shown.
        run_in_painter(painter, [&] { write_under_table_lock(parameter, [&] { write(parameter, 1); }); });
        // Here drain_queues lets the painter's queued work finish before the wait on the widget.
        QVERIFY(drain_queues(painter));
        QTRY_COMPARE(shown(), 1);
        // Announced, then written again silently before the GUI thread runs the refresh.
        run_in_painter(painter, [&] {
            write_under_table_lock(parameter, [&] { write(parameter, 0); });
            // The lock is held until the end of the lambda, covering the silent write and the
            // unblocking.
            QMutexLocker lock(parameter->GetTableMutex());
            parameter->SetCallbacksBlocked(true);
            write(parameter, 1);
            parameter->SetCallbacksBlocked(false);
        });
        QVERIFY(drain_queues(painter));
        // Checked at once rather than with QTRY. After the drain, the refresh for the announced 0
        // has run, and showing 1 would mean it read the live value.
        QCOMPARE(shown(), 0);
    }

    // Each docked panel is given the painter and finishes its set-up once; the artwork's set-up
    // reaches it afterwards.
    void panelsFinishTheirSetUpOnce()
    {
        // The registered panel factories are copied so the guard can register them again on every
        // exit and later tests get the normal panels.
        ProgramPanels const saved = program_panels();
        ScopedGuard restore([saved] { register_program_panels(saved); });
        QStringList calls;
        ProgramPanels probed = saved;
        // Only the MODIFIERS panel is replaced by a probe; every other panel is made by the saved
        // factory.
        probed.create = [&calls, saved](MainWindowPanel::Enum which, QWidget* dock) -> QWidget* {
            if (which == MainWindowPanel::MODIFIERS)
                return new PanelProbe(dock, &calls);
            return saved.create(which, dock);
        };
        register_program_panels(probed);
        MainWindow window;
        wait_for_core(window);
        // The artwork step arrives last, so wait for it before counting.
        QTRY_VERIFY_WITH_TIMEOUT(calls.contains("ArtworkInitializationFinished"), 20000);
        // Drained so that any late duplicate call would already be in the list when it is counted.
        QVERIFY(drain_queues(window.GetCanvas()->GetPainter()));
        QCOMPARE(calls.count("PainterInitializationFinished"), 1);
        // SetPainter must come first and PainterInitializationFinished second, exactly once; the
        // artwork call follows at index 2 or later.
        QCOMPARE(calls.mid(0, 2), (QStringList{"SetPainter", "PainterInitializationFinished"}));
        QVERIFY(calls.indexOf("ArtworkInitializationFinished") > 1);
    }

    // A brush presets panel given to the window is wired once the painter core is ready: the colour
    // or the gradient of a clicked preset reaches the palette panel, new presets carry the palette's
    // gradient, and the panel is off while a new brush icon is drawn.
    void brushPresetsReachThePalette()
    {
        MainWindow window;
        // Parented to the window, which deletes it. It is put into the member before
        // wait_for_core, since the wiring happens when the core is ready.
        auto* presets = new PanelBrushPresets(&window);
        window.mpPanelBrushPresets = presets;
        wait_for_core(window);
        auto* palette = window.findChild<PanelGradients*>();
        QVERIFY(palette);

        // The palette must end with the gradient that a QColor of the same RGB builds, compared
        // without its name.
        emit presets->ChangeBasicColor(ColorAuc(200, 40, 10, 255));
        Gradient const fromColour(QColor(200, 40, 10));
        QTRY_VERIFY_WITH_TIMEOUT(palette->GetGradient().IsEqualIgnoringName(fromColour), 20000);

        // Built from a transparent colour, with colour 4 set and colour 3 made active, so it
        // differs from the single-colour gradient above.
        Gradient preset(QColor(0, 0, 0, 0));
        preset.SetColor(4, QColor(10, 220, 90));
        preset.SetColorActive(3, true);
        emit presets->ChangeGradient(preset);
        QTRY_VERIFY_WITH_TIMEOUT(palette->GetGradient().IsEqualIgnoringName(preset), 20000);

        QVERIFY(presets->isEnabled());
        // The panel follows the painter's signal, off while a brush icon is drawn and on again
        // afterwards.
        emit window.GetPainter()->DrawingBrushIconModeChanged(true);
        QTRY_VERIFY_WITH_TIMEOUT(!presets->isEnabled(), 20000);
        emit window.GetPainter()->DrawingBrushIconModeChanged(false);
        QTRY_VERIFY_WITH_TIMEOUT(presets->isEnabled(), 20000);

        // The icon controls' Save reaches the panel, which stores the preset (the strand brush that
        // draws the icon is the framework's: the presets panel's tests follow the rest).
        GuiNewBrushIcon* icon = window.GetCanvas()->GetNewBrushIcon();
        // disconnect returns true only if that exact connection existed, so this proves Save
        // reaches SaveNewBrush. It also removes the connection for the rest of this window's life.
        QVERIFY(QObject::disconnect(icon, &GuiNewBrushIcon::SaveRequested, presets, &PanelBrushPresets::SaveNewBrush));
    }

    // The field editor's guidelines divide the artwork as it is after a new artwork of another size.
    void guidelinesFollowTheArtwork()
    {
        // Makes a new artwork 120 by 80 larger than the current one and checks that the editor's
        // last guidelines sit at the new edges.
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        KestraFieldEditor* editor = painter->GetKestraFieldEditor();
        QVERIFY(editor);
        // Adding a fixed amount guarantees a size different from the current artwork.
        const int width = painter->GetCanvas()->GetWidth() + 120;
        const int height = painter->GetCanvas()->GetHeight() + 80;
        window.SetupNewArtwork(float(width), float(height), 0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), width, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 20000);
        // Example: a new width of 1120 with a sample factor of 2 puts the last X guideline at
        // 2240. Both products are compared exactly as floats.
        const float s = editor->SampleFactor();
        QTRY_VERIFY_WITH_TIMEOUT(!editor->mGuidelinesX.empty() &&
                                     editor->mGuidelinesX.back().mPosition == float(width) * s &&
                                     !editor->mGuidelinesY.empty() &&
                                     editor->mGuidelinesY.back().mPosition == float(height) * s,
                                 20000);
    }

    // The diagnostic dumps land in the working folder under their own names, and nothing else.
    void debugDumpsGoToTheWorkingFolder()
    {
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        // Created before the guard, so the guard is destroyed first and moves out of the folder
        // before the folder is removed.
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        // Puts the previous working folder back on every exit, including a failed check.
        ScopedGuard back([before] { QDir::setCurrent(before); });
        QVERIFY(QDir::setCurrent(dir.path()));
        window.DebugSaveCurrentLayer();
        window.DebugSaveCanvas();
        window.DebugSaveViewport();
        window.DebugSaveImageOneFrame();
        // Hidden files are listed too, and the sorted list must be exactly these four, so any
        // stray file fails the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"canvas.png", "image_one_frame.dat", "layer.png", "viewport.png"}));
        // The canvas dump has the canvas's size in pixels, and the layer dump below has its
        // image's size.
        QCOMPARE(QImage(dir.filePath("canvas.png")).size(),
                 QSize(painter->GetCanvas()->GetWidth(), painter->GetCanvas()->GetHeight()));
        auto* layer = dynamic_cast<LayerBitmap*>(painter->GetLayerManager()->GetCurrentLayer());
        QVERIFY(layer);
        QCOMPARE(QImage(dir.filePath("layer.png")).size(),
                 QSize(layer->GetImage()->GetWidth(), layer->GetImage()->GetHeight()));
        // The viewport's size is not fixed here, so it only has to load as an image.
        QVERIFY(!QImage(dir.filePath("viewport.png")).isNull());
        QVERIFY(QFileInfo(dir.filePath("image_one_frame.dat")).size() > 0);
    }

    // ---- commands ---------------------------------------------------------------------------------

    void tileUndoRedo()
    {
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        Actions* actions = painter->GetActions();
        // CreateNewActions(true) is called until nothing blocks undo recording, so the tile step
        // below is counted as an action.
        while (actions->GetBlockCount() > 0)
            actions->CreateNewActions(true);
        QAction* tile = action_by_id(window, "menuFilter_tile");
        // The painter thread sets the image's flag before the window's atomic one: once the
        // window's flag shows the switch, the image's may be read here.
        const int before = actions->GetCount();
        tile->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsTiling(), 20000);
        QVERIFY(painter->GetImageOneFrame()->mTiling);
        QTRY_VERIFY(tile->isChecked());
        // Tiling added exactly one action.
        QCOMPARE(actions->GetCount(), before + 1);
        // Undo and redo go through the Edit menu's actions by id, as a user would trigger them.
        action_by_id(window, "menuEdit_undo")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window.IsTiling(), 20000);
        QVERIFY(!painter->GetImageOneFrame()->mTiling);
        QTRY_VERIFY(!tile->isChecked());
        action_by_id(window, "menuEdit_redo")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsTiling(), 20000);
        QVERIFY(painter->GetImageOneFrame()->mTiling);
        QTRY_VERIFY(tile->isChecked());
        // Undo then redo leaves the history at the same length; they move through it without
        // adding a step.
        QCOMPARE(actions->GetCount(), before + 1);
    }

    void deleteRouting_data()
    {
        QTest::addColumn<bool>("rendering");
        QTest::addColumn<bool>("canvas");
        QTest::addColumn<bool>("timeline");
        QTest::addColumn<bool>("fields");
        QTest::addColumn<bool>("keyframes");
        QTest::addColumn<int>("target");
        // Rendering wins over everything else and selects NOTHING.
        QTest::newRow("rendering") << true << true << false << true << true << int(RemoveTarget::NOTHING);
        // With neither the canvas nor the timeline focused, the current layer is cleared.
        QTest::newRow("focus in a panel") << false << false << false << true << true
                                          << int(RemoveTarget::CLEAR_LAYER);
        // With both selected, the focused side decides: the canvas deletes fields and the timeline
        // removes keyframes.
        QTest::newRow("canvas, both selected") << false << true << false << true << true
                                               << int(RemoveTarget::DELETE_FIELDS);
        QTest::newRow("timeline, both selected") << false << false << true << true << true
                                                 << int(RemoveTarget::REMOVE_KEYFRAMES);
        // If only one kind is selected it is removed whatever has focus. With nothing selected,
        // the focused side's own kind is the target.
        QTest::newRow("canvas, keyframes only") << false << true << false << false << true
                                                << int(RemoveTarget::REMOVE_KEYFRAMES);
        QTest::newRow("timeline, field only") << false << false << true << true << false
                                              << int(RemoveTarget::DELETE_FIELDS);
        QTest::newRow("canvas, nothing selected") << false << true << false << false << false
                                                  << int(RemoveTarget::DELETE_FIELDS);
        QTest::newRow("timeline, nothing selected") << false << false << true << false << false
                                                    << int(RemoveTarget::REMOVE_KEYFRAMES);
    }
    void deleteRouting()
    {
        QFETCH(bool, rendering);
        QFETCH(bool, canvas);
        QFETCH(bool, timeline);
        QFETCH(bool, fields);
        QFETCH(bool, keyframes);
        QFETCH(int, target);
        // A pure function of the five flags, compared as an int with the expected RemoveTarget.
        QCOMPARE(int(choose_remove_target(rendering, canvas, timeline, fields, keyframes)), target);
    }

    // A stroke drawn without filling is rendered by the filler only when the user agrees.
    void hiresRenderAsksBeforeFilling_data()
    {
        QTest::addColumn<bool>("doFill");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("seen");
        // seen lists the class names of the modal dialogs in the order they appeared. A filled
        // stroke goes straight to the filler, and an unfilled one asks first.
        QTest::newRow("filled stroke: no question") << true << 0 << QStringList{"DialogPolygonFiller"};
        QTest::newRow("unfilled, Yes") << false << int(DialogQuestion::YES)
                                       << QStringList{"DialogQuestion", "DialogPolygonFiller"};
        QTest::newRow("unfilled, No") << false << int(DialogQuestion::NO) << QStringList{"DialogQuestion"};
    }
    // Builds a three-point editable layer whose DO_FILL switch comes from the row and makes it
    // current. It then runs HiresRender while a timer answers each modal dialog and notes its
    // class.
    void hiresRenderAsksBeforeFilling()
    {
        QFETCH(bool, doFill);
        QFETCH(int, answer);
        QFETCH(QStringList, seen);
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        // Static, so its address stays valid after this function returns, since the parameter
        // keeps a pointer to it. It is reset for every row because it persists across rows.
        static bool fillStorage = false;
        fillStorage = doFill;
        run_in_painter(painter, [&] {
            LayerManager* layers = painter->GetLayerManager();
            auto* layer = dynamic_cast<LayerEditable*>(layers->AddNewLayerEditable());
            QVERIFY(layer && layer->GetEditorPath());
            EditorPath* path = layer->GetEditorPath();
            // Three points, so the path has a stroke to render.
            path->mPoints.resize(3);
            path->mPaintParams.mBrushParameters.Add(
                BrushVelkParameterIds::DO_FILL,
                new ParameterBool(&fillStorage, BrushVelkParameterIds::DO_FILL, "BrushVelkParameterIds::DO_FILL", doFill));
            // The new layer is found by identity and made current by its position.
            for (int i = 0; i < layers->GetLayerCount(); ++i)
                if (layers->GetLayerAt(i) == layer)
                    layers->SetCurrentLayerByPosition(i, true);
        });
        QStringList shown;
        QTimer answering;
        // Every 5 ms, if a modal widget is active, its class name is noted. A question is answered
        // with the row's button and any other dialog is rejected, so no dialog stays open.
        QObject::connect(&answering, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            shown << modal->metaObject()->className();
            if (auto* question = qobject_cast<DialogQuestion*>(modal))
                question->GetPushButton(DialogQuestion::Button(answer))->click();
            else
                static_cast<QDialog*>(modal)->reject();
        });
        answering.start(5);
        // The timer fires while HiresRender is still running, so its dialogs are answered there.
        window.HiresRender();
        answering.stop();
        QCOMPARE(shown, seen);
    }

    void refusals()
    {
        // Makes the light-field layer current and calls four commands that each refuse such a
        // layer. It checks that they show these four message boxes, in order, and open no other
        // dialog.
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        // The light-field layer is used because none of the four commands accepts it.
        const int id = light_field(painter)->GetId();
        run_in_painter(painter, [&] {
            LayerManager* layers = painter->GetLayerManager();
            for (int i = 0; i < layers->GetLayerCount(); ++i)
                if (layers->GetLayerAt(i)->GetId() == id)
                    layers->SetCurrentLayerByPosition(i, true);
        });
        MessageBoxRecorder boxes;
        // A count of 0 at the end shows that no command opened a dialog besides its message box.
        ModalCloser closer("QDialog");
        window.EffectGlow();
        window.EffectBlur();
        window.ConvertLayerToBitmap();
        window.HiresRender();
        // One box per command, in the order the commands were called.
        QTRY_COMPARE(boxes.count.load(), 4);
        QCOMPARE(boxes.boxes[0].text, QString("Filters can be applied only on bitmap layers."));
        QCOMPARE(boxes.boxes[1].text, QString("Filters can be applied only on bitmap layers."));
        QCOMPARE(boxes.boxes[2].text, QString("Only vector layers can be rasterized."));
        QCOMPARE(boxes.boxes[3].text, QString("Hires renderer works only for vector layers."));
        QCOMPARE(closer.count, 0);
    }

    // Rasterizing the current vector layer goes through the layers panel, as one undo step.
    void convertingAVectorLayer()
    {
        // Adds an editable layer filled with one colour and converts it through the layers panel.
        // It checks the pixel colour, the new layer type, the old id's removal and the undo back
        // to an editable layer.
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        int id = -1;
        run_in_painter(painter, [&] {
            auto* model = dynamic_cast<LayersModel*>(painter->GetItemModel());
            // Created at position 0 through the panel's model; its id is kept to check that the
            // layer is replaced.
            LayerBitmap* layer = model->CreateNewLayer(LayerType::EDITABLE, 0, false);
            layer->GetImage()->Clear(Image::Color(10, 200, 30, 255));
            id = layer->GetId();
        });
        auto* panel = window.findChild<PanelLayers*>();
        QVERIFY(panel);
        // The panel's selection must match the current layer for the conversion that goes through
        // the panel.
        panel->SelectCurrentLayer();
        MessageBoxRecorder boxes;
        window.ConvertLayerToBitmap();
        // Reads the current layer's type in the painter's event handling; each call waits for that
        // round trip.
        auto currentType = [&] {
            int type = -1;
            run_in_painter(painter, [&] { type = int(painter->GetLayerManager()->GetCurrentLayer()->GetType()); });
            return type;
        };
        QTRY_COMPARE_WITH_TIMEOUT(currentType(), int(LayerType::BITMAP), 20000);
        int green = 0;
        bool gone = false;
        run_in_painter(painter, [&] {
            // The pixel at (5, 5) keeps the fill colour's green of 200 after rasterizing.
            green = int(dynamic_cast<LayerBitmap*>(painter->GetLayerManager()->GetCurrentLayer())
                            ->GetImage()->GetColor(5, 5).g);
            gone = !painter->GetLayerManager()->HasLayer(id);
        });
        QCOMPARE(green, 200);
        QVERIFY(gone);
        QCOMPARE(boxes.count.load(), 0);
        // A single undo restores the editable layer, which shows that the conversion was one step.
        painter->ExecKeepState([painter] { painter->Undo(); }, "");
        QTRY_COMPARE_WITH_TIMEOUT(currentType(), int(LayerType::EDITABLE), 20000);
    }

    void renderingLocksTheMenus()
    {
        // Toggles render mode on and then off, and checks which menus, menu entries and panels are
        // locked while it is on.
        MainWindow window;
        QList<QMenu*> menus;
        for (QAction* entry : window.GetMenuBar()->actions())
            menus.append(entry->menu());
        // The menu bar must hold exactly seven menus, since the check below locks by position.
        QCOMPARE(menus.size(), 7);
        for (bool rendering : {true, false}) {
            window.OnRenderModeChanged(rendering);
            for (int i = 0; i < menus.size(); ++i) {
                // Only the first four menus lock while rendering. Separators and entries that open
                // submenus are not checked.
                const bool locked = rendering && i < 4;
                QCOMPARE(menus[i]->isEnabled(), !locked);
                for (QAction* action : menus[i]->actions())
                    if (!action->isSeparator() && !action->menu())
                        QCOMPARE(action->isEnabled(), !locked);
            }
            // The layers panel is off while rendering, while the navigator stays on in both modes.
            QCOMPARE(window.GetPanel("PanelLayers")->isEnabled(), !rendering);
            QCOMPARE(window.GetPanel("PanelNavigator")->isEnabled(), true);
        }
    }

    void finalRenderPutsTheValuesBack_data()
    {
        QTest::addColumn<bool>("withCore");
        QTest::addColumn<bool>("changeFactor");
        // Without wait_for_core there is no light-field layer, so only the animation range and the
        // running flag are checked.
        QTest::newRow("without a light-field layer") << false << false;
        QTest::newRow("with the light-field layer") << true << true;
        // Setting the factor would start the render over: a factor that stayed is left alone.
        QTest::newRow("with the light-field layer, the factor kept") << true << false;
    }
    // Saves the state, changes the animation range and, when there is a light-field layer, its
    // target iterations and perhaps the sample factor. It then checks that OnFinalRenderFinished
    // restores each value.
    void finalRenderPutsTheValuesBack()
    {
        QFETCH(bool, withCore);
        QFETCH(bool, changeFactor);
        MainWindow window;
        if (withCore)
            wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        Animation* animation = Animation::Instance();
        // The range saved is 5 to 50. It is changed to 1 to 7 after saving and must come back as 5
        // to 50.
        animation->SetMin(5);
        animation->SetMax(50);
        LayerKestra* layer = withCore ? light_field(painter) : nullptr;
        ParameterInt* target = nullptr;
        int iterations = 0;
        float factor = 1.0f;
        if (layer) {
            target = dynamic_cast<ParameterInt*>(
                layer->GetKestraFields()->mpParameters->Get(KestraFieldsParameterIds::TARGET_ITERATIONS));
            iterations = target->GetValue();
            factor = painter->GetCanvas()->GetSampleFactor();
        }
        window.SaveStateBeforeFinalRender();
        QVERIFY(animation->mFinalRenderRunning);
        animation->SetMin(1);
        animation->SetMax(7);
        if (layer) {
            // Raised by 3 in the painter thread; the restore must bring back the saved count.
            run_in_painter(painter, [&] { target->SetValue(iterations + 3); });
            if (changeFactor) {
                // Doubled, and waited for, so the restore has a real change to undo in that row.
                painter->SetSampleFactor(factor * 2.0f);
                QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetSampleFactor(), factor * 2.0f, 20000);
            }
        }
        // Runs a job in the painter thread after those posted before it.
        auto drain = [painter] {
            std::atomic<bool> drained{false};
            // Posted to the painter's thread after everything posted before it, so when the flag
            // is set that earlier work has run.
            exec_in_thread(painter->thread(), [&drained] { drained = true; }, false, "drain");
            return QTest::qWaitFor([&drained] { return drained.load(); }, 20000);
        };
        if (layer)
            QVERIFY(drain());
        // The spy counts only signals emitted from here on, which is during the restore.
        QSignalSpy factorSet(painter, &PainterQtInterface::SampleFactorChanged);
        window.OnFinalRenderFinished();
        QCOMPARE(animation->mMin, 5);
        QCOMPARE(animation->mMax, 50);
        QVERIFY(!animation->mFinalRenderRunning);
        if (layer) {
            QCOMPARE(target->GetValue(), iterations);
            QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetSampleFactor(), factor, 20000);
            // Whatever the restore asked of the painter has run.
            QVERIFY(drain());
            // The factor is set once when it had changed and not at all when it stayed, since
            // setting it would restart the render.
            QCOMPARE(factorSet.count(), changeFactor ? 1 : 0);
        }
    }
};

int main(int argc, char** argv)
{
    // The Application must exist before register_program and before any widget is built.
    Application app(argc, argv);
    // Runs once, before any test function, so every MainWindow the tests build finds the program's
    // registrations, including the panels saved and restored in panelsFinishTheirSetUpOnce.
    register_program();
    TestMainWindowWiring test;
    // The command-line arguments reach qExec, so a single test function or data row can be chosen
    // from the command line.
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window_wiring.moc"
