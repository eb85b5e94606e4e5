/*
 * Tests the link that the light-field editor hook installs between the field editor and the
 * panels. `kestra_field_editor_link()` returns a link only while a `FieldEditorHook` exists. The
 * `Linked` fixture builds the artwork, fixes the viewport, creates the hook, makes the light-field
 * layer current, lays out three fields and empties the undo list. Each test then drives the editor
 * through clicks or direct calls. It checks what reaches the link's listeners and when, what
 * `SaveState` and `RestoreState` carry, that each field command is one undo step, that the moved
 * flag can be taken once, and that listeners run in the GUI thread.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/dpi_factor.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/mouse.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/view/viewport.h"
#include "halvane/lightfield/editor/field_editor_hooks.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_field_editor_link.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "support/halvane_artwork.h"

#include <QtTest>
#include <memory>
#include <thread>

using Ids = KestraFieldsParameterIds;
using Snap = KestraFieldEditor_SnapType;

namespace
{

// The program's painter with its light-field layer, three fields on it, and the editor made the
// way the program makes it, which installs the link.
struct Linked
{
    // The artwork is 1000 × 500; `RandomizeFields` is later given the same size.
    HalvaneArtwork<> art{1000, 500};
    // The hook owns the editor, and the link exists while it does; resetting it early is how the
    // last test makes the editor go.
    std::unique_ptr<FieldEditorHook> hook;
    // One mouse is shared by every click and by `SelectAllFields`, so it keeps the state of the
    // last gesture.
    Mouse mouse;

    Linked()
    {
        // The `DpiFactor` multiplier, the `Animation` singleton and its contents outlive each
        // fixture, so they are reset here before any field is touched.
        DpiFactor::SetMultiplier(1.0f);
        Animation::Instance()->mAutoKeyframe = false;
        Animation::Instance()->mAllFields = false;
        Animation::Instance()->Clear();
        Viewport* v = art.painter.GetViewport();
        // A fixed 1200 × 900 view with no rotation and a scale of 1 gives `FieldOnScreen` the same
        // mapping in every test.
        v->OnResize(1200, 900, 0, 0);
        v->SetRotation(0.0f);
        v->SetScale(1.0f);
        v->Update();
        // Creating the hook creates the editor and installs the link, as the first test checks.
        hook = std::make_unique<FieldEditorHook>(&art.painter);
        // Delivers what the hook posted before the layer is made current, and again afterwards, so
        // the editor already sees the layer's fields.
        QCoreApplication::sendPostedEvents();
        art.painter.GetLayerManager()->SetCurrentLayerById(art.Field()->GetId(), false);
        QCoreApplication::sendPostedEvents();
        KestraFields* fields = Fields();
        // Both the `COUNT` parameter and the `mCount` member are set, because the member otherwise
        // follows the parameter only at the next update.
        fields->mpParameters->GetInt(Ids::COUNT)->SetValue(3);
        fields->mCount = 3;
        for (int p = 0; p < 3; ++p) {
            // `mOrder` maps a position to a slot, so `p` walks the fields as they are shown, not
            // as they are stored.
            KestraField* f = &fields->mFields[size_t(fields->mOrder[size_t(p)])];
            // The fields sit at (200, 250), (450, 250) and (700, 250). They are 250 apart, so a
            // click on one centre hits only that field.
            static_cast<ParameterCoord2f*>(f->mpParameters->Get(Ids::FIELD_POS))
                ->SetValue(Coord2d<float>(200.0f + 250.0f * float(p), 250.0f));
            f->mpParameters->GetFloat(Ids::FIELD_MASS)->SetValueIn(10.0f);
            f->mpParameters->GetFloat(Ids::FIELD_DIST_Z)->SetValueIn(10.0f);
            f->mpParameters->GetFloat(Ids::FIELD_DIST_LENGTH)->SetValueIn(10.0f);
        }
        // Emptying the actions makes `Steps()` count only what a test itself does; the first
        // command then gives 1.
        art.painter.GetActions()->Clear();
    }
    // The hook is dropped first, so the link is gone before the artwork is.
    ~Linked() { hook.reset(); }

    KestraFieldEditor* Editor() { return hook->GetEditor(); }
    KestraFields* Fields() { return art.Field()->GetKestraFields(); }
    int Count() { return Fields()->mpParameters->GetInt(Ids::COUNT)->GetValue(); }
    // The current index is -1 when nothing has been done, so this is the number of undoable steps.
    // For example, an index of 1 means 2 steps.
    int Steps() { return art.painter.GetActions()->GetCurrentIndex() + 1; }

    // A press and a release at the same point with `mMoved` false, so the editor treats it as a
    // click, not a drag.
    void Click(Coord2d<float> p)
    {
        mouse.SetButton(1);
        // The pointer goes half a unit before the target, and the press position is truncated. For
        // example, a target of (450, 250) gives (449.5, 249.5) and a press at (449, 249).
        mouse.SetPosition(p.x - 0.5f, p.y - 0.5f);
        mouse.SetPressPosition(int(mouse.mX), int(mouse.mY));
        mouse.mPressX = mouse.mX;
        mouse.mPressY = mouse.mY;
        mouse.mMoved = false;
        Editor()->MousePress(mouse);
        mouse.mReleaseX = mouse.mX;
        mouse.mReleaseY = mouse.mY;
        Editor()->MouseRelease(mouse);
    }
};

// What a link listener saw, and in which thread.
template <typename T> struct Seen
{
    // The two vectors grow together, so entry i of each belongs to the same call.
    std::vector<T> values;
    std::vector<QThread*> threads;
};

} // namespace

class TestKestraFieldEditorLinkAdapter : public QObject
{
    Q_OBJECT

private slots:
    // The link exists only inside the fixture's scope, and its saved state follows a selection set
    // straight on the editor.
    void installedWhileTheEditorLives()
    {
        QVERIFY(!kestra_field_editor_link());
        {
            Linked l;
            QVERIFY(kestra_field_editor_link());
            l.Editor()->SetSelectedFields({2});
            QCOMPARE(kestra_field_editor_link()->SaveState().mSelectedFields, std::unordered_set<int>({2}));
        }
        QVERIFY(!kestra_field_editor_link());
    }

    // Clicks on a field's centre: the panels hear of edit mode switching on and of the selection,
    // and the saved state holds the selection and what was grabbed.
    void canvasSelectionReachesTheLink()
    {
        Linked l;
        KestraFieldEditorLink* link = kestra_field_editor_link();
        QVERIFY(link);
        Seen<std::unordered_set<int>> selections;
        Seen<bool> modes;
        // Each listener records its value and the thread it ran in; the checks at the end require
        // the test's own thread.
        link->mSelectionCallbacks.Add(any_thread(), [&](std::unordered_set<int> const& s) {
            selections.values.push_back(s);
            selections.threads.push_back(QThread::currentThread());
        });
        link->mEditModeCallbacks.Add(any_thread(), [&](bool on) {
            modes.values.push_back(on);
            modes.threads.push_back(QThread::currentThread());
        });
        // The first click switches edit mode on, the second selects.
        QVERIFY(!link->GetEditMode());
        l.Click(l.Editor()->FieldOnScreen(1));
        // The first click only switches edit mode on, so no selection has been announced yet.
        QVERIFY(selections.values.empty());
        l.Click(l.Editor()->FieldOnScreen(1));
        // Delivers the queued announcements before the counts are checked.
        QCoreApplication::sendPostedEvents();

        QCOMPARE(selections.values.size(), size_t(1));
        QCOMPARE(selections.values[0], std::unordered_set<int>({1}));
        QCOMPARE(modes.values, std::vector<bool>({true}));
        QVERIFY(link->GetEditMode());
        KestraFieldEditorState const state = link->SaveState();
        QCOMPARE(state.mSelectedFields, std::unordered_set<int>({1}));
        // A single field grabbed at its centre gives the `CENTER` snap and no bounding-box frame.
        QCOMPARE(state.mSnapType, int(Snap::CENTER));
        QVERIFY(!state.mpBoundingBoxEditor);

        // Switching edit mode through the link reaches the editor and is announced to the
        // listeners at once.
        link->SetEditMode(false);
        QCOMPARE(modes.values, std::vector<bool>({true, false}));
        QVERIFY(!l.Editor()->IsEditMode());

        // Selecting all three fields gives the `BOUNDING_BOX` snap. The saved state holds its own
        // frame, a different object with the same handles.
        QVERIFY(l.Editor()->SelectAllFields(&l.mouse));
        QCOMPARE(selections.values.back(), std::unordered_set<int>({0, 1, 2}));
        KestraFieldEditorState const all = link->SaveState();
        QCOMPARE(all.mSnapType, int(Snap::BOUNDING_BOX));
        QVERIFY(all.mpBoundingBoxEditor);
        QVERIFY(all.mpBoundingBoxEditor.get() != l.Editor()->GetBoundingBoxEditor());
        QCOMPARE(all.mpBoundingBoxEditor->mHandles, l.Editor()->GetBoundingBoxEditor()->mHandles);

        for (QThread* t : selections.threads)
            QCOMPARE(t, QThread::currentThread());
        for (QThread* t : modes.threads)
            QCOMPARE(t, QThread::currentThread());
    }

    void restoreStatePutsSelectionSnapAndFrameBack()
    {
        Linked l;
        KestraFieldEditorLink* link = kestra_field_editor_link();
        QVERIFY(link);
        KestraFieldEditor* editor = l.Editor();
        QVERIFY(editor->SelectAllFields(&l.mouse));
        // A non-zero angle shows that restoring brings back the frame's rotation, not only its
        // handles.
        editor->GetBoundingBoxEditor()->mAngle = 0.25f;
        KestraFieldEditorState const saved = link->SaveState();
        std::vector<Coord2d<float>> const handles = editor->GetBoundingBoxEditor()->mHandles;

        // Changing the editor afterwards leaves the saved copy alone.
        editor->GetBoundingBoxEditor()->SetBoundingBox(0.0f, 0.0f, 5.0f, 5.0f);
        // The saved frame is a copy, so moving the editor's frame does not change it.
        QCOMPARE(saved.mpBoundingBoxEditor->mHandles, handles);
        editor->ClearSelection();
        // Clearing the selection drops the frame, so the restore below has to rebuild it.
        QVERIFY(!editor->GetBoundingBoxEditor());

        std::vector<std::unordered_set<int>> heard;
        link->mSelectionCallbacks.Add(any_thread(),
                                      [&](std::unordered_set<int> const& s) { heard.push_back(s); });
        // Restoring sets the selection, the snap type and a frame copied from the saved one. It
        // announces the selection exactly once.
        link->RestoreState(saved);
        QCOMPARE(editor->GetSelectedFields(), std::unordered_set<int>({0, 1, 2}));
        QCOMPARE(int(editor->GetSnapType()), int(Snap::BOUNDING_BOX));
        QVERIFY(editor->GetBoundingBoxEditor());
        // The restored frame is another copy, so the saved state can be restored again.
        QVERIFY(editor->GetBoundingBoxEditor() != saved.mpBoundingBoxEditor.get());
        QCOMPARE(editor->GetBoundingBoxEditor()->mHandles, handles);
        QCOMPARE(editor->GetBoundingBoxEditor()->mAngle, 0.25f);
        QCOMPARE(heard, std::vector<std::unordered_set<int>>({{0, 1, 2}}));

        // A snap type of its own (a handle was grabbed, not the centre) and no frame.
        KestraFieldEditorState handle;
        handle.mSelectedFields = {2};
        handle.mSnapType = Snap::DIST_Z;
        // A state with no frame leaves the editor without one, even though a frame was present
        // before.
        link->RestoreState(handle);
        QCOMPARE(editor->GetSelectedFields(), std::unordered_set<int>({2}));
        QCOMPARE(int(editor->GetSnapType()), int(Snap::DIST_Z));
        QVERIFY(!editor->GetBoundingBoxEditor());
    }

    void fieldCommandsAreOneUndoStepEach()
    {
        Linked l;
        KestraFieldEditorLink* link = kestra_field_editor_link();
        QVERIFY(link);
        Actions* actions = l.art.painter.GetActions();

        // Adding a field makes position 3 active and selects it, as one undo step.
        link->AddField();
        QCOMPARE(l.Count(), 4);
        QCOMPARE(l.Steps(), 1);
        QCOMPARE(l.Editor()->GetSelectedFields(), std::unordered_set<int>({3}));

        l.Editor()->SetSelectedFields({0, 2});
        // Removes the fields at positions 0 and 2 as one step, so the count goes from 4 to 2, and
        // clears the selection.
        link->DeleteFields();
        QCOMPARE(l.Count(), 2);
        QCOMPARE(l.Steps(), 2);
        QVERIFY(l.Editor()->GetSelectedFields().empty());

        link->RandomizeFields(1000, 500);
        QCOMPARE(l.Steps(), 3);

        // Undo runs in reverse. Undoing the randomize leaves the count at 2, undoing the delete
        // brings back 4 fields and the selection {0, 2}, and undoing the add returns to 3 fields
        // with no steps left.
        actions->Undo();
        // Delivers what the undo posted before the count is read.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(l.Count(), 2);
        actions->Undo();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(l.Count(), 4);
        QCOMPARE(l.Editor()->GetSelectedFields(), std::unordered_set<int>({0, 2}));
        actions->Undo();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(l.Count(), 3);
        QCOMPARE(l.Steps(), 0);
    }

    void fieldsMovedIsTakenOnce()
    {
        Linked l;
        KestraFieldEditorLink* link = kestra_field_editor_link();
        QVERIFY(link);
        // The flag starts clear.
        QVERIFY(!link->TakeFieldsMoved());
        l.Editor()->SetSelectedFields({0});
        l.Editor()->Translate(3.0f, 0.0f);
        // Taking the flag clears it, so a second take after a single move reports nothing.
        QVERIFY(link->TakeFieldsMoved());
        QVERIFY(!link->TakeFieldsMoved());
    }

    // A change announced in another thread reaches the link's listeners in the GUI thread; one
    // still on its way when the editor goes is dropped.
    void callbacksRunInTheGuiThread()
    {
        Linked l;
        KestraFieldEditorLink* link = kestra_field_editor_link();
        QVERIFY(link);
        Seen<bool> modes;
        Seen<std::unordered_set<int>> selections;
        link->mEditModeCallbacks.Add(any_thread(), [&](bool on) {
            modes.values.push_back(on);
            modes.threads.push_back(QThread::currentThread());
        });
        link->mSelectionCallbacks.Add(any_thread(), [&](std::unordered_set<int> const& s) {
            selections.values.push_back(s);
            selections.threads.push_back(QThread::currentThread());
        });
        KestraFieldEditor* editor = l.Editor();
        // The editor's own callback lists are fired from a worker thread; the link only posts the
        // calls, so nothing has arrived after the join.
        std::thread worker([editor] {
            editor->mEditModeCallbacks.Process("", true);
            editor->mSelectionCallbacks.Process("", std::unordered_set<int>({1}));
        });
        worker.join();
        QVERIFY(modes.values.empty());
        QVERIFY(selections.values.empty());
        // Delivering the posted events runs both listeners in this, the GUI, thread.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(modes.values, std::vector<bool>({true}));
        QCOMPARE(modes.threads, std::vector<QThread*>({QThread::currentThread()}));
        QCOMPARE(selections.values, std::vector<std::unordered_set<int>>({{1}}));
        QCOMPARE(selections.threads, std::vector<QThread*>({QThread::currentThread()}));

        // This announcement is still queued when the hook, and with it the editor, goes.
        // Afterwards the listener still holds its single value, so the queued call was dropped.
        std::thread late([editor] { editor->mEditModeCallbacks.Process("", false); });
        late.join();
        l.hook.reset();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(modes.values.size(), size_t(1));
    }
};

// `QTEST_MAIN` creates the application, whose event queue `sendPostedEvents` drains.
QTEST_MAIN(TestKestraFieldEditorLinkAdapter)
#include "test_kestra_field_editor_link_adapter.moc"
