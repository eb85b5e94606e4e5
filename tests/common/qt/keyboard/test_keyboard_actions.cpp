/*
 * Checks the keyboard action classes one by one: their built-in ids, names, default shortcuts and
 * preference flags. It also covers how shortcut text is matched against presses and releases,
 * which actions accept auto-repeat, and what each group does to its painter. A static table ties
 * every action id to a factory, so a test can build any action from an id string through
 * action_with_id. Keys go in through press and release, which wrap HandleKeyPress and
 * HandleKeyRelease and return whether the action took the key. Tests that need a real painter
 * thread start a PlacingPainterThread in mThread and run painter work through InPainter. They stop
 * and reset the thread before returning.
 */
#include "common/painter/base/functor_call.h"
#include "common/painter/tools/tool_manager.h"
#include "common/qt/keyboard/keyboard_actions.h"
#include "support/bare_painter.h"
#include "support/fake_painter.h"
#include "support/watchdog.h"

#include <QAction>
#include <QKeyEvent>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

namespace
{

// A painter that can pretend a picture is being placed.
class PlacingPainter : public BarePainter
{
public:
    // The flag is atomic because the test thread flips it while the painter belongs to a running
    // painter thread.
    bool IsScalableImageActive() override { return mPlacing.load(); }
    std::atomic<bool> mPlacing{false};
};

class PlacingPainterThread : public BarePainterThread
{
public:
    // The cast holds because CreatePainter below builds the painter this thread owns.
    PlacingPainter* Get() const { return static_cast<PlacingPainter*>(GetPainter()); }

protected:
    std::unique_ptr<Painter> CreatePainter() override { return std::make_unique<PlacingPainter>(); }
};

using Factory = std::function<KeyboardActionInterface*(PainterQtInterface*)>;
// Each factory returns a raw owning pointer; callers wrap it in a unique_ptr.
template <class T> Factory make()
{
    return [](PainterQtInterface* p) { return new T(p); };
}

// One built-in action: its factory, plus the id, name, default shortcut and preferences flag it
// must report after construction. An empty key means no default shortcut.
struct Row
{
    Factory create;
    char const* id;
    char const* name;
    char const* key;
    bool shown;
};

// Built once on first call and kept for the run, so the data rows and the test that reads them by
// index see the same order. Default keys are not unique here: "F" belongs to both fill_layer and
// fast_dry, and "S" to both select_smudge and add_keyframe.
std::vector<Row> const& family()
{
    static std::vector<Row> const rows = {
        {make<KeyboardActionMixMode>(), "mix_mode", "Mix Mode (hold)", "X", true},
        {make<KeyboardActionPickColor>(), "hold_alt", "Hold Alt", "Alt", false},
        {make<KeyboardActionBlow>(), "hold_shift", "Hold Shift", "Shift", false},
        {make<KeyboardActionMoveCanvas>(), "move_canvas", "Move Canvas (hold)", "", true},
        {make<KeyboardActionDecreaseBrushSize>(), "decrease_brush_size", "Decrease Brush Size", "[", true},
        {make<KeyboardActionIncreaseBrushSize>(), "increase_brush_size", "Increase Brush Size", "]", true},
        {make<KeyboardActionSelectLastBrush>(), "select_last_brush", "Last brush", "B", true},
        {make<KeyboardActionSelectWatercolor>(), "select_watercolor", "Watercolor", "", true},
        {make<KeyboardActionSelectAcrylic>(), "select_acrylic", "Acrylic", "", true},
        {make<KeyboardActionSelectPastel>(), "select_pastel", "Pastel", "", true},
        {make<KeyboardActionSelectPencil>(), "select_pencil", "Pencil", "", true},
        {make<KeyboardActionSelectInkPen>(), "select_ink_pen", "Ink Pen", "", true},
        {make<KeyboardActionSelectMarker>(), "select_marker", "Marker", "", true},
        {make<KeyboardActionSelectAirbrush>(), "select_airbrush", "Airbrush", "", true},
        {make<KeyboardActionSelectEraser>(), "select_eraser", "Eraser", "E", true},
        {make<KeyboardActionSelectBlendTool>(), "select_blend", "Blend tool", "N", true},
        {make<KeyboardActionSelectSmudgeTool>(), "select_smudge", "Smudge tool", "S", true},
        {make<KeyboardActionSelectWetTool>(), "select_wet", "Wet tool", "W", true},
        {make<KeyboardActionSelectDryTool>(), "select_dry", "Dry tool", "D", true},
        {make<KeyboardActionSelectTiltTool>(), "select_tilt", "Tilt tool", "L", true},
        {make<KeyboardActionSelectTransformTool>(), "select_transform", "Transform", "T", true},
        {make<KeyboardActionSelectPickColorTool>(), "select_pick_color", "Pick color tool", "I", true},
        {make<KeyboardActionSelectBlowTool>(), "select_blow", "Blow tool", "O", true},
        {make<KeyboardActionFillLayer>(), "fill_layer", "Fill layer", "F", true},
        {make<KeyboardActionShowWet>(), "show_wet", "Show Wet", "H", true},
        {make<KeyboardActionFastDry>(), "fast_dry", "Fast Dry", "F", true},
        {make<KeyboardActionAddKeyframe>(), "add_keyframe", "Add Keyframe", "S", true},
        {make<KeyboardActionNextKeyframe>(), "next_keyframe", "Next Keyframe", "Ctrl+Right", true},
        {make<KeyboardActionPrevKeyframe>(), "prev_keyframe", "Previous Keyframe", "Ctrl+Left", true},
        {make<KeyboardActionNextFrame>(), "next_frame", "Next Frame", "Right", true},
        {make<KeyboardActionPrevFrame>(), "prev_frame", "Previous Frame", "Left", true},
        {make<KeyboardActionPlayAnimation>(), "play_anim", "Play", "Space", true},
        {make<KeyboardActionRemove>(), "remove", "Remove/Clean", "Del", true},
    };
    return rows;
}

// Linear search by id. An id not in the table gives a null pointer; on a match the caller takes
// ownership of the new action.
std::unique_ptr<KeyboardActionInterface> action_with_id(QString const& id, PainterQtInterface* painter)
{
    for (Row const& row : family())
        if (id == row.id)
            return std::unique_ptr<KeyboardActionInterface>(row.create(painter));
    return nullptr;
}

bool press(KeyboardActionInterface& action, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
           bool repeat = false)
{
    QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
    // The result means the action took the key, not merely that it matched.
    return action.HandleKeyPress(&e);
}

bool release(KeyboardActionInterface& action, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
             bool repeat = false)
{
    QKeyEvent e(QEvent::KeyRelease, key, mods, QString(), repeat);
    return action.HandleKeyRelease(&e);
}

} // namespace

class TestKeyboardActions : public QObject
{
    Q_OBJECT

    // Runs fn in the painter thread and waits for it (and for everything posted before it).
    void InPainter(std::function<void()> const& fn)
    {
        // done lives on this stack frame; the acquire below keeps the frame alive until the
        // painter thread has released it.
        QSemaphore done;
        exec_in_thread(
            mThread.get(),
            [&] {
                fn();
                done.release();
            },
            false, "test");
        done.acquire();
    }

    // Created by each test that needs a painter thread and reset at its end, so no thread survives
    // into the next test.
    std::unique_ptr<PlacingPainterThread> mThread;

private slots:
    // The 33 classes of the table plus the menu command wrapper make the family of 34.
    void familyTable_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < family().size(); ++i)
            QTest::newRow(family()[i].id) << int(i);
    }
    void familyTable()
    {
        QFETCH(int, index);
        Row const& row = family()[size_t(index)];
        // A null painter is enough: construction alone sets these fields and leaves the action
        // inactive.
        std::unique_ptr<KeyboardActionInterface> action(row.create(nullptr));
        QCOMPARE(action->mId, QString(row.id));
        QCOMPARE(action->mName, QString(row.name));
        QCOMPARE(action->mShortcut, QString(row.key));
        QCOMPARE(action->mShowInPreferences, row.shown);
        QVERIFY(!action->mActive);
    }

    void menuCommandFollowsItsQAction()
    {
        QAction command("&Open...", nullptr);
        command.setShortcut(QKeySequence("Ctrl+O"));
        // The action reads its id and name from these dynamic properties of the QAction, and its
        // shortcut from the QAction's key sequence.
        command.setProperty("id", "menuFile_open");
        command.setProperty("name", "Open");
        KeyboardActionMenu action(nullptr, &command);
        QCOMPARE(action.mId, QString("menuFile_open"));
        QCOMPARE(action.mName, QString("Open"));
        QCOMPARE(action.mShortcut, QString("Ctrl+O"));
        QVERIFY(!action.mShowInPreferences); // no "show_in_pref"
        // With false the text is taken in display form, so "Win" is stored as "Meta" and written
        // through to the QAction.
        action.SetShortcut("Win+F8", false);
        QCOMPARE(action.mShortcut, QString("Meta+F8"));
        QCOMPARE(command.shortcut(), QKeySequence(Qt::META | Qt::Key_F8));
        // The menu wrapper reports even a matching press as not handled.
        QVERIFY(!press(action, Qt::Key_F8, Qt::MetaModifier));
    }

    void winAndMeta()
    {
        KeyboardActionPlayAnimation action(nullptr);
        // With false the display form goes in and is stored with Meta. GetShortcut(false) converts
        // back to Win for display; GetShortcut(true) returns the stored form.
        action.SetShortcut("Win+S", false);
        QCOMPARE(action.mShortcut, QString("Meta+S"));
        QCOMPARE(action.GetShortcut(false), QString("Win+S"));
        QCOMPARE(action.GetShortcut(true), QString("Meta+S"));
        QCOMPARE(KeyboardActionInterface::ShortcutToolTip(action), QString("(Win+S)"));
        // With true the text is stored exactly as given, with no Win-to-Meta conversion.
        action.SetShortcut("Win+S", true);
        QCOMPARE(action.mShortcut, QString("Win+S"));
        action.SetShortcut("", true);
        QCOMPARE(KeyboardActionInterface::ShortcutToolTip(action), QString());
    }

    void pressTexts_data()
    {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("matches");
        // The keypad modifier is ignored when matching, so keypad plus matches "+".
        QTest::newRow("keypad plus") << "+" << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << true;
        // A modifier key's own press carries no modifier: QKeyEvent adds it.
        QTest::newRow("Shift alone") << "Shift" << int(Qt::Key_Shift) << 0 << true;
        QTest::newRow("Alt alone") << "Alt" << int(Qt::Key_Alt) << 0 << true;
        QTest::newRow("Ctrl alone") << "Ctrl" << int(Qt::Key_Control) << 0 << true;
        QTest::newRow("Meta alone") << "Meta" << int(Qt::Key_Meta) << 0 << true;
        QTest::newRow("Super alone") << "Meta" << int(Qt::Key_Super_L) << 0 << true;
        // Shift pressed while Ctrl is held carries ControlModifier, which does not match a plain
        // "Shift" shortcut.
        QTest::newRow("Shift with Ctrl held")
            << "Shift" << int(Qt::Key_Shift) << int(Qt::ControlModifier) << false;
        QTest::newRow("Meta chord") << "Meta+F8" << int(Qt::Key_F8) << int(Qt::MetaModifier) << true;
        QTest::newRow("chord") << "Ctrl+Right" << int(Qt::Key_Right) << int(Qt::ControlModifier) << true;
        QTest::newRow("chord without its modifier") << "Ctrl+Right" << int(Qt::Key_Right) << 0 << false;
        // An unknown key is no shortcut, not even the empty one.
        QTest::newRow("unknown key, empty shortcut") << "" << int(Qt::Key_unknown) << 0 << false;
        QTest::newRow("key 0, empty shortcut") << "" << 0 << 0 << false;
    }
    void pressTexts()
    {
        QFETCH(QString, shortcut);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, matches);
        KeyboardActionMoveCanvas action(nullptr);
        action.SetShortcut(shortcut, true);
        QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods));
        // The same event goes to MatchesKeyPress and HandleKeyPress, and the two must agree for
        // every row.
        QCOMPARE(action.MatchesKeyPress(&e), matches);
        QCOMPARE(action.HandleKeyPress(&e), matches);
    }

    void releaseTexts_data()
    {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("matches");
        // Releasing any key of the shortcut counts, the modifier as much as the main key; keys
        // outside it never do.
        QTest::newRow("Ctrl of Ctrl+Right") << "Ctrl+Right" << int(Qt::Key_Control) << true;
        QTest::newRow("Right of Ctrl+Right") << "Ctrl+Right" << int(Qt::Key_Right) << true;
        QTest::newRow("R of Ctrl+Right") << "Ctrl+Right" << int(Qt::Key_R) << false;
        QTest::newRow("A of Alt") << "Alt" << int(Qt::Key_A) << false;
        QTest::newRow("S of Shift+Space") << "Shift+Space" << int(Qt::Key_S) << false;
        QTest::newRow("Shift of Shift+Space") << "Shift+Space" << int(Qt::Key_Shift) << true;
        QTest::newRow("plus of Ctrl++") << "Ctrl++" << int(Qt::Key_Plus) << true;
        // A Super key stands for Meta on release too.
        QTest::newRow("Super of Meta") << "Meta" << int(Qt::Key_Super_R) << true;
        QTest::newRow("unknown key") << "Shift" << int(Qt::Key_unknown) << false;
    }
    void releaseTexts()
    {
        QFETCH(QString, shortcut);
        QFETCH(int, key);
        QFETCH(bool, matches);
        KeyboardActionMoveCanvas action(nullptr);
        action.SetShortcut(shortcut, true);
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
        QCOMPARE(action.MatchesKeyRelease(&e), matches);
    }

    void heldCtrlRightEndsOnEitherKey_data()
    {
        QTest::addColumn<int>("released");
        QTest::newRow("Ctrl") << int(Qt::Key_Control);
        QTest::newRow("Right") << int(Qt::Key_Right);
    }
    void heldCtrlRightEndsOnEitherKey()
    {
        QFETCH(int, released);
        KeyboardActionMoveCanvas action(nullptr);
        action.SetShortcut("Ctrl+Right", true);
        // The press makes the action active; from then on only a real release of Ctrl or Right
        // ends it.
        QVERIFY(press(action, Qt::Key_Right, Qt::ControlModifier));
        QVERIFY(action.mActive);
        QVERIFY(!release(action, Qt::Key_A));
        // An auto-repeated release is ignored, so the held state survives key repeat.
        QVERIFY(!release(action, released, Qt::NoModifier, true)); // auto-repeat
        QVERIFY(action.mActive);
        QVERIFY(release(action, released));
        QVERIFY(!action.mActive);
        QVERIFY(!release(action, released)); // not active any more
        // FinishAction on an inactive action leaves it inactive.
        action.FinishAction();
        QVERIFY(!action.mActive);
    }

    // Which actions take an auto-repeated press of their key.
    void autoRepeatPerGroup_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("repeats");
        // Only frame stepping, keyframe stepping and brush-size actions take repeated presses.
        for (char const* id : {"next_frame", "prev_frame", "next_keyframe", "prev_keyframe",
                               "increase_brush_size", "decrease_brush_size"})
            QTest::newRow(id) << id << true;
        for (char const* id :
             {"play_anim", "add_keyframe", "remove", "select_last_brush", "select_eraser", "fill_layer",
              "show_wet", "fast_dry", "move_canvas", "mix_mode", "hold_alt", "hold_shift"})
            QTest::newRow(id) << id << false;
    }
    void autoRepeatPerGroup()
    {
        QFETCH(QString, id);
        QFETCH(bool, repeats);
        // FakePainter gives the actions a painter to act on without a painter thread.
        FakePainter painter;
        std::unique_ptr<KeyboardActionInterface> action = action_with_id(id, &painter);
        action->SetShortcut("F9", true);
        // F9 replaces each default so every row is pressed the same way. The repeat comes first
        // and is taken only by the repeating group, while the normal press after it must always be
        // taken.
        QCOMPARE(press(*action, Qt::Key_F9, Qt::NoModifier, true), repeats);
        QVERIFY(press(*action, Qt::Key_F9));
    }

    void timelineActionsEmitTheirSignal_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("play_anim") << "play_anim" << QByteArray(SIGNAL(PlayAnimation_signal()));
        QTest::newRow("add_keyframe") << "add_keyframe" << QByteArray(SIGNAL(AddKeyframe_signal()));
        QTest::newRow("remove") << "remove" << QByteArray(SIGNAL(Remove_signal()));
        QTest::newRow("next_keyframe") << "next_keyframe" << QByteArray(SIGNAL(NextKeyframe_signal()));
        QTest::newRow("prev_keyframe") << "prev_keyframe" << QByteArray(SIGNAL(PrevKeyframe_signal()));
        QTest::newRow("next_frame") << "next_frame" << QByteArray(SIGNAL(NextFrame_signal()));
        QTest::newRow("prev_frame") << "prev_frame" << QByteArray(SIGNAL(PrevFrame_signal()));
    }
    void timelineActionsEmitTheirSignal()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, signal);
        FakePainter painter;
        std::unique_ptr<KeyboardActionInterface> action = action_with_id(id, &painter);
        QSignalSpy spy(&painter, signal.constData());
        // Before the shortcut changes, F12 matches none of these actions' defaults, so nothing is
        // emitted.
        QVERIFY(!press(*action, Qt::Key_F12));
        QCOMPARE(spy.count(), 0);
        action->SetShortcut("F12", true);
        QVERIFY(press(*action, Qt::Key_F12));
        QCOMPARE(spy.count(), 1);
        // These actions fire once per press and never enter the held state, so the release is not
        // taken either.
        QVERIFY(!action->mActive);
        QVERIFY(!release(*action, Qt::Key_F12));
    }

    void heldModesRunInThePainterThread_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("temporaryTool");
        QTest::addColumn<bool>("marksHeld");
        // marksHeld is true only for mix_mode, the only one of the three that sets the painter's
        // mTemporaryToolKeyHeld while its temporary tool is in use.
        QTest::newRow("hold_alt") << "hold_alt" << int(Qt::Key_Alt) << 0 << int(ToolId::PICK_COLOR) << false;
        QTest::newRow("hold_shift") << "hold_shift" << int(Qt::Key_Shift) << 0 << int(ToolId::BLOW) << false;
        QTest::newRow("mix_mode") << "mix_mode" << int(Qt::Key_X) << 0 << int(ToolId::PICK_COLOR) << true;
    }
    void heldModesRunInThePainterThread()
    {
        QFETCH(QString, id);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, temporaryTool);
        QFETCH(bool, marksHeld);
        Watchdog watchdog("held modes");
        mThread = std::make_unique<PlacingPainterThread>();
        mThread->StartAndWait();
        PlacingPainter* painter = mThread->Get();
        // The tool manager is set up in the painter thread, and this returns only when that setup
        // has run.
        InPainter([painter] {
            painter->SetUpLoop();
            painter->GetToolManager()->SetCurrentTool(ToolId::SIMPLE_BRUSH);
        });
        ToolManager* tools = painter->GetToolManager();
        std::unique_ptr<KeyboardActionInterface> action = action_with_id(id, painter);

        // Refused while a picture is placed.
        painter->mPlacing = true;
        // While IsScalableImageActive reports true, the press is refused and the action stays
        // inactive.
        QVERIFY(!press(*action, key, Qt::KeyboardModifiers(mods)));
        QVERIFY(!action->mActive);
        painter->mPlacing = false;

        // The press only posts its start step: the painter thread is held busy meanwhile.
        QSemaphore busy, gate;
        // Releasing the gate from a destructor frees the painter thread even when a failed check
        // returns early. Releasing a QSemaphore more than once does no harm, so the explicit
        // release below can stay.
        struct Open
        {
            QSemaphore& gate;
            ~Open() { gate.release(10); }
        } open{gate};
        exec_in_thread(
            mThread.get(),
            [&] {
                busy.release();
                gate.acquire();
            },
            false, "hold");
        // Once busy is acquired, the painter thread is inside the blocking task, so anything
        // posted now must wait behind it.
        busy.acquire();
        QVERIFY(press(*action, key, Qt::KeyboardModifiers(mods)));
        QVERIFY(action->mActive);
        QVERIFY(!press(*action, key, Qt::KeyboardModifiers(mods), true)); // auto-repeat
        // The start step is still queued behind the blocked task, so the tool has not changed yet.
        QCOMPARE(int(tools->GetCurrentToolId()), int(ToolId::SIMPLE_BRUSH));
        gate.release();
        // Posted tasks run in order, so when this empty task has run, the start step has run too.
        InPainter([] {});
        QCOMPARE(int(tools->GetCurrentToolId()), temporaryTool);
        QCOMPARE(painter->mTemporaryToolKeyHeld.load(), marksHeld);

        // Releasing the key posts the end step, which restores the tool.
        QVERIFY(release(*action, key));
        QVERIFY(!action->mActive);
        InPainter([] {});
        QCOMPARE(int(tools->GetCurrentToolId()), int(ToolId::SIMPLE_BRUSH));
        // Ending the hold leaves no previous tool recorded.
        QVERIFY(!tools->HasPreviousTool());
        QVERIFY(!painter->mTemporaryToolKeyHeld.load());
        // The action is destroyed before the thread, so it never outlives the painter it was
        // given.
        action.reset();
        mThread->quit();
        mThread->wait();
        mThread.reset();
    }

    void moveCanvasWhileHeld()
    {
        Watchdog watchdog("move canvas");
        mThread = std::make_unique<PlacingPainterThread>();
        mThread->StartAndWait();
        PlacingPainter* painter = mThread->Get();
        KeyboardActionMoveCanvas action(painter);
        action.SetShortcut("Space", true);
        QVERIFY(press(action, Qt::Key_Space));
        // Checked without flushing the painter thread, so the press must set the moving state
        // before it returns.
        QVERIFY(painter->IsMovingViewport());
        // Repeated presses are not taken while the canvas move is held.
        QVERIFY(!press(action, Qt::Key_Space, Qt::NoModifier, true));
        QVERIFY(release(action, Qt::Key_Space));
        QVERIFY(!painter->IsMovingViewport());
        mThread->quit();
        mThread->wait();
        mThread.reset();
    }

    void toolSelectionAndBrushSize()
    {
        FakePainter painter;
        // Lets the fake painter hand out mTools, which the tool selection acts on.
        painter.mHasToolManager = true;
        KeyboardActionSelectEraser eraser(&painter);
        // E is the eraser's default shortcut, and pressing it selects the wet eraser.
        QVERIFY(press(eraser, Qt::Key_E));
        QCOMPARE(int(painter.mTools.GetCurrentToolId()), int(ToolId::WET_ERASER));
        QVERIFY(!release(eraser, Qt::Key_E));
        KeyboardActionFillLayer fill(&painter);
        QVERIFY(press(fill, Qt::Key_F));
        // G is not fill_layer's shortcut, so the press is not taken.
        QVERIFY(!press(fill, Qt::Key_G));
    }
};

QTEST_MAIN(TestKeyboardActions)
#include "test_keyboard_actions.moc"
