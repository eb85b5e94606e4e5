/*
 * Tests how the handler turns parameter edits into steps on a fake painter's action list: which
 * edits make a step, when edits merge into one, how keyframe steps pushed right after an edit join
 * it, and how undo gives the field editor back its saved state. Each test builds a Fixture, which
 * registers its FakeEditor as the global field editor link for exactly the Fixture's lifetime. A
 * parameter must be registered with AddParameter before it is edited. Each edit then runs in a
 * fixed order: write the value, create the action, then refresh the stored value before, so the
 * next edit compares against the new value.
 */
#include "common/painter/actions/action_add_keyframes.h"
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "halvane/lightfield/action_change_kestra_field_parameters.h"
#include "halvane/lightfield/kestra_field_editor_link.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/qt/panels/action_change_kestra_field_parameters_handler.h"
#include "support/fake_painter.h"

#include <QThread>
#include <QtTest>
#include <memory>

using Ids = KestraFieldsParameterIds;

namespace
{

// Handle frames are only compared by identity here: a stand-in pointer, never read.
std::shared_ptr<BoundingBoxEditor const> frame_stand_in()
{
    // A fresh int for each call gives each result its own address.
    auto owner = std::make_shared<int>(0);
    // The aliasing constructor owns the int but points at its address, so results compare equal
    // only to copies of themselves, are never null, and keep the int alive while any copy exists.
    return std::shared_ptr<BoundingBoxEditor const>(owner, reinterpret_cast<BoundingBoxEditor const*>(owner.get()));
}

// The field editor as the undo steps see it; restores are counted with their thread.
class FakeEditor : public KestraFieldEditorLink
{
public:
    KestraFieldEditorState SaveState() override { return mState; }
    // Counting restores and recording their thread lets tests check that an undo restores once,
    // and on which thread.
    void RestoreState(KestraFieldEditorState const& state) override
    {
        mState = state;
        ++mRestores;
        mRestoreThread = QThread::currentThread();
    }

    KestraFieldEditorState mState;
    int mRestores = 0;
    QThread* mRestoreThread = nullptr;
};

// A null frame means no bounding box editor is recorded; undo must bring that null back.
KestraFieldEditorState state(std::unordered_set<int> selection, int snap,
                             std::shared_ptr<BoundingBoxEditor const> frame)
{
    KestraFieldEditorState s;
    s.mSelectedFields = std::move(selection);
    s.mSnapType = snap;
    s.mpBoundingBoxEditor = std::move(frame);
    return s;
}

ParameterCoord2f* position(KestraFields& fields, int slot)
{
    // The slot must index an existing entry of mFields, and the FIELD_POS parameter is cast to
    // ParameterCoord2f without a check.
    return static_cast<ParameterCoord2f*>(fields.mFields[size_t(slot)].mpParameters->Get(Ids::FIELD_POS));
}

ParameterFloat* mass(KestraFields& fields, int slot)
{
    return fields.mFields[size_t(slot)].mpParameters->GetFloat(Ids::FIELD_MASS);
}

// Frame -> first component of each key of the parameter.
std::map<int, float> keys_of(Parameter* p)
{
    // A std::map keeps keys ordered by frame, so whole maps can be compared directly with
    // QCOMPARE.
    std::map<int, float> out;
    for (auto const& k : Animation::Instance()->Track(p))
        out[k.first] = k.second->mValue[0];
    return out;
}

// Auto-keyframing as the field editor does it: a key of the value at the current frame, pushed
// with merging into the current step allowed.
void push_key(Actions& actions, Parameter* p, int frame)
{
    // The current frame is set first so that the keyframe lands on that frame.
    Animation::Instance()->mCurrentFrame = frame;
    auto keys = std::make_unique<ActionAddKeyframes>();
    // Bracketing the key addition with before and after snapshots lets the action undo and redo
    // exactly that key.
    keys->StoreBefore(p, -1);
    Animation::Instance()->AddKeyframeFromParameter(p);
    keys->StoreAfter(p, -1);
    // Merging is only allowed here; the tests show that the first keyframe step after an edit
    // joins it, while a second one becomes its own step.
    actions.AllowMergeIntoCurrentAction();
    actions.AddAction(std::move(keys));
}

} // namespace

class TestActionChangeKestraFieldParameters : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        // Constructor and destructor pair the global link with this editor's lifetime, so a later
        // test never sees a dangling editor.
        Fixture() { set_kestra_field_editor_link(&editor); }
        ~Fixture() { set_kestra_field_editor_link(nullptr); }

        // One edit as a panel makes it: the value, then the action, then the new value before.
        bool Edit(ParameterInt* p, int value)
        {
            // The value is written before CreateAction, so the handler compares it with the stored
            // value before. For example, with target at 5000, Edit(5500) and then Edit(6000) merge
            // into one step, and undo gives back 5000.
            p->SetValue(value);
            bool const made = handler.CreateAction(p);
            handler.UpdateValueBefore(p);
            return made;
        }
        // A typed field edit: state before, the writes, one step for all of them.
        bool FieldEdit(std::vector<Parameter*> const& list, std::function<void()> const& write)
        {
            // The editor state is saved before the writes, so undoing the group also brings back
            // selection, snap type and frame.
            handler.SaveStateBefore(&editor);
            write();
            bool const made = handler.CreateActions(list, false);
            handler.UpdateValuesBefore(list);
            return made;
        }
        int Steps() { return painter.mActions.GetCount(); }

        FakePainter painter;
        FakeEditor editor;
        KestraFields fields;
        // Members are built in declaration order, so painter already exists when handler takes its
        // address.
        ActionChangeKestraFieldParametersHandler handler{&painter};
    };

private slots:
    // Rows that share a situation string run the same path. The two 5000-6000-5000 rows differ
    // only in whether the target is registered as mergeable.
    void whenAStepResults_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("lastResult");
        QTest::newRow("unwatched") << "unwatched" << 0 << false;
        QTest::newRow("unchanged") << "unchanged" << 0 << false;
        QTest::newRow("during undo") << "blocked" << 0 << false;
        QTest::newRow("merged") << "merged" << 1 << true;
        QTest::newRow("merged back to the start") << "back" << 0 << false;
        QTest::newRow("5000-6000-5000 mergeable") << "back" << 0 << false;
        QTest::newRow("5000-6000-5000 not mergeable") << "back, not mergeable" << 2 << true;
        // A group has an effect when any of its parameters changed.
        QTest::newRow("field step, one child unchanged") << "one unchanged" << 1 << true;
        QTest::newRow("field step, only a new selection") << "selection only" << 0 << false;
        QTest::newRow("field step, unwatched child") << "field unwatched" << 0 << false;
        QTest::newRow("empty list") << "empty" << 0 << false;
        QTest::newRow("empty list after a saved state") << "empty after state" << 0 << false;
    }
    void whenAStepResults()
    {
        QFETCH(QString, situation);
        QFETCH(int, steps);
        QFETCH(bool, lastResult);
        Fixture f;
        ParameterInt* target = f.fields.mpParameters->GetInt(Ids::TARGET_ITERATIONS);
        target->SetValue(5000);
        // Only the "back, not mergeable" row registers the target as not mergeable.
        bool const mergeable = situation != "back, not mergeable";
        // In "unwatched" the target is never registered, so editing it must make no step.
        if (situation != "unwatched")
            f.handler.AddParameter(target, mergeable, true);
        // Both slots' position and mass are registered in every row. FIELD_DIST_Z is never
        // registered, which the "field unwatched" row relies on.
        for (int slot = 0; slot < 2; ++slot) {
            f.handler.AddParameter(position(f.fields, slot), true);
            f.handler.AddParameter(mass(f.fields, slot), true, true);
        }
        bool result = true;
        if (situation == "unwatched" || situation == "merged") {
            result = f.Edit(target, 5500);
            if (situation == "merged")
                result = f.Edit(target, 6000);
        } else if (situation == "unchanged") {
            result = f.Edit(target, 5000);
        } else if (situation == "blocked") {
            // With new actions switched off, as during an undo, the edit must make no step.
            // Creation is switched back on afterwards.
            f.painter.mActions.CreateNewActions(false);
            result = f.Edit(target, 6000);
            f.painter.mActions.CreateNewActions(true);
        } else if (situation.startsWith("back")) {
            // 5000 to 6000 and back to 5000: when mergeable, the second edit merges into the first
            // and the net change is nothing, so no step remains; when not mergeable, each edit is
            // its own step.
            f.Edit(target, 6000);
            result = f.Edit(target, 5000);
        } else if (situation == "one unchanged") {
            // Position 1 is rewritten with its own value while position 0 really changes, so the
            // group still counts as one step.
            f.editor.mState = state({0, 1}, 1, nullptr);
            result = f.FieldEdit({position(f.fields, 0), position(f.fields, 1)}, [&] {
                position(f.fields, 0)->SetValue(Coord2d<float>(15, 1));
                position(f.fields, 1)->SetValue(position(f.fields, 1)->GetValue());
            });
        } else if (situation == "selection only") {
            // Only the editor state changes and no parameter does, so no step results.
            result = f.FieldEdit({position(f.fields, 0)}, [&] { f.editor.mState = state({0}, 0, frame_stand_in()); });
        } else if (situation == "field unwatched") {
            // z is not registered; going by the expected row, a list with an unwatched parameter
            // makes no step even though position 0 changed.
            ParameterFloat* z = f.fields.mFields[0].mpParameters->GetFloat(Ids::FIELD_DIST_Z);
            result = f.FieldEdit({position(f.fields, 0), z}, [&] {
                position(f.fields, 0)->SetValue(Coord2d<float>(3, 4));
                z->SetValue(z->GetValue() + 1);
            });
        } else if (situation == "empty") {
            result = f.handler.CreateActions({}, false);
        } else if (situation == "empty after state") {
            f.handler.SaveStateBefore(&f.editor);
            result = f.handler.CreateActions({}, false);
        }
        QCOMPARE(f.Steps(), steps);
        QCOMPARE(result, lastResult);
        // Undo of the merged step goes back to the value before the first of the merged edits.
        if (situation == "merged") {
            f.painter.mActions.Undo();
            QCOMPARE(target->GetValue(), 5000);
        }
    }

    void undoOfMergedEditsRestoresTheFirstState()
    {
        Fixture f;
        ParameterFloat* m0 = mass(f.fields, 0);
        ParameterFloat* m1 = mass(f.fields, 1);
        m0->SetValue(1.0f);
        m1->SetValue(2.0f);
        f.handler.AddParameter(m0, true, false);
        f.handler.AddParameter(m1, true, false);
        // The count is read now so the test can check later that undo and redo left it alone.
        int const count = f.fields.mpParameters->GetInt(Ids::COUNT)->GetValue();
        auto const frameBefore = frame_stand_in();
        auto const frameAfter = frame_stand_in();
        f.editor.mState = state({0, 1}, 1, frameBefore);
        QVERIFY(f.FieldEdit({m0, m1}, [&] {
            m0->SetValue(3.0f);
            m1->SetValue(3.0f);
            f.editor.mState = state({0}, 0, nullptr);
        }));
        QVERIFY(f.FieldEdit({m0, m1}, [&] {
            m0->SetValue(4.0f);
            m1->SetValue(5.0f);
            f.editor.mState = state({1}, 2, frameAfter);
        }));
        // Both field edits merged into a single step, so one undo must restore values and editor
        // state from before the first edit.
        QCOMPARE(f.Steps(), 1);

        f.painter.mActions.Undo();
        QCOMPARE(m0->GetValue(), 1.0f);
        QCOMPARE(m1->GetValue(), 2.0f);
        QCOMPARE(f.editor.mState.mSelectedFields, (std::unordered_set<int>{0, 1}));
        QCOMPARE(f.editor.mState.mSnapType, 1);
        QCOMPARE(f.editor.mState.mpBoundingBoxEditor, frameBefore);

        f.painter.mActions.Redo();
        QCOMPARE(m0->GetValue(), 4.0f);
        QCOMPARE(m1->GetValue(), 5.0f);
        QCOMPARE(f.editor.mState.mSelectedFields, (std::unordered_set<int>{1}));
        QCOMPARE(f.editor.mState.mSnapType, 2);
        QCOMPARE(f.editor.mState.mpBoundingBoxEditor, frameAfter);
        // The field count is not the step's business.
        QCOMPARE(f.fields.mpParameters->GetInt(Ids::COUNT)->GetValue(), count);
    }

    // The keys written right after an edit join its step, at most one keyframe step; a later edit
    // of the same parameters is then a step of its own, so that each undo takes back values and
    // keys together.
    void keyframeStepAfterAnEdit_data()
    {
        QTest::addColumn<int>("keySteps");
        QTest::addColumn<bool>("laterEdit");
        QTest::addColumn<int>("steps");
        QTest::newRow("keys absorbed") << 1 << false << 1;
        QTest::newRow("a second keyframe step is its own") << 2 << false << 2;
        QTest::newRow("a later edit is a step of its own") << 1 << true << 2;
    }
    void keyframeStepAfterAnEdit()
    {
        QFETCH(int, keySteps);
        QFETCH(bool, laterEdit);
        QFETCH(int, steps);
        // Animation is a shared singleton, so it is cleared at the start and the end to keep keys
        // from crossing between tests.
        Animation::Instance()->Clear();
        Fixture f;
        ParameterFloat* m0 = mass(f.fields, 0);
        m0->SetValue(1.0f);
        f.handler.AddParameter(m0, true, false);
        QVERIFY(f.FieldEdit({m0}, [&] { m0->SetValue(2.0f); }));
        // Writes a key of value 2 at frame 1; with keySteps 2, a second key goes at frame 5.
        push_key(f.painter.mActions, m0, 1);
        if (keySteps == 2)
            push_key(f.painter.mActions, m0, 5);
        if (laterEdit)
            QVERIFY(f.FieldEdit({m0}, [&] { m0->SetValue(3.0f); }));
        std::map<int, float> const keys = keys_of(m0);
        float const value = m0->GetValue();
        QCOMPARE(f.Steps(), steps);

        if (keySteps == 2) {
            // Undoing the second keyframe step removes only the frame 5 key, leaving {1: 2} and
            // the value 2.
            f.painter.mActions.Undo();
            QCOMPARE(keys_of(m0), (std::map<int, float>{{1, 2.0f}}));
            QCOMPARE(m0->GetValue(), 2.0f);
            f.painter.mActions.Redo();
        }
        // Undoing every step must return to value 1 with no keys, and redoing them must bring back
        // exactly the recorded value and keys.
        for (int i = 0; i < steps; ++i)
            f.painter.mActions.Undo();
        QCOMPARE(m0->GetValue(), 1.0f);
        QVERIFY(keys_of(m0).empty());
        for (int i = 0; i < steps; ++i)
            f.painter.mActions.Redo();
        QCOMPARE(m0->GetValue(), value);
        QCOMPARE(keys_of(m0), keys);
        Animation::Instance()->Clear();
    }

    void noFrameRecordedRemovesTheEditors()
    {
        Fixture f;
        ParameterFloat* m0 = mass(f.fields, 0);
        f.handler.AddParameter(m0, true, false);
        // The state before the edit has no frame, so after undo mpBoundingBoxEditor must be null
        // again.
        f.editor.mState = state({0}, 0, nullptr);
        QVERIFY(f.FieldEdit({m0}, [&] {
            m0->SetValue(m0->GetValue() + 1.0f);
            f.editor.mState = state({0}, 0, frame_stand_in());
        }));
        f.painter.mActions.Undo();
        QVERIFY(!f.editor.mState.mpBoundingBoxEditor);
    }

    // Undo runs in the painter thread: the editor is given its state in the GUI thread, from the
    // posted call's own copy, even when the step is gone by then.
    void undoInAnotherThreadRestoresInTheGuiThread()
    {
        Fixture f;
        ParameterFloat* m0 = mass(f.fields, 0);
        f.handler.AddParameter(m0, true, false);
        f.editor.mState = state({0, 2}, 1, nullptr);
        QVERIFY(f.FieldEdit({m0}, [&] {
            m0->SetValue(m0->GetValue() + 1.0f);
            f.editor.mState = state({2}, 0, nullptr);
        }));
        // Undo runs on a worker thread; the restore reaches the GUI thread as a posted call.
        std::unique_ptr<QThread> worker(QThread::create([&] { f.painter.mActions.Undo(); }));
        worker->start();
        QVERIFY(worker->wait(10000));
        // The restore has not run yet because this thread's event loop has not turned since the
        // post.
        QCOMPARE(f.editor.mRestores, 0);
        // Clearing the actions drops the step before the posted call runs, so the restore must use
        // its own copy of the state.
        f.painter.mActions.Clear();
        // QTRY_COMPARE turns the event loop until the posted restore has run.
        QTRY_COMPARE(f.editor.mRestores, 1);
        QCOMPARE(f.editor.mRestoreThread, QThread::currentThread());
        QCOMPARE(f.editor.mState.mSelectedFields, (std::unordered_set<int>{0, 2}));
    }
};

// QTEST_MAIN supplies main and runs each private slot. The moc include adds the meta-object code
// for the Q_OBJECT class declared in this source file.
QTEST_MAIN(TestActionChangeKestraFieldParameters)
#include "test_action_change_kestra_field_parameters.moc"
