#include "halvane/lightfield/editor/kestra_field_editor_link_adapter.h"

#include "common/painter/animation/animation.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "halvane/lightfield/kestra_fields.h"

#include <QThread>

KestraFieldEditorLinkAdapter::KestraFieldEditorLinkAdapter(KestraFieldEditor* editor)
    : mpEditor(editor)
    , mpAlive(std::make_shared<KestraFieldEditorLinkAdapter*>(this))
{
    // Registered for this (the GUI) thread: a change made elsewhere reaches the link's listeners
    // through a post, never in the thread that made it. A post still on its way when the adapter
    // goes finds it gone.
    QThread* const gui = QThread::currentThread();
    std::weak_ptr<KestraFieldEditorLinkAdapter*> alive = mpAlive;
    mSelectionForward = mpEditor->mSelectionCallbacks.Add(gui, [alive](std::unordered_set<int> const& fields) {
        if (auto self = alive.lock())
            if (*self)
                (*self)->mSelectionCallbacks.Process("", fields);
    });
    mEditModeForward = mpEditor->mEditModeCallbacks.Add(gui, [alive](bool on) {
        if (auto self = alive.lock())
            if (*self)
                (*self)->mEditModeCallbacks.Process("", on);
    });
    set_kestra_field_editor_link(this);
}

KestraFieldEditorLinkAdapter::~KestraFieldEditorLinkAdapter()
{
    if (kestra_field_editor_link() == this)
        set_kestra_field_editor_link(nullptr);
    *mpAlive = nullptr;
    mpEditor->mSelectionCallbacks.Remove(mSelectionForward);
    mpEditor->mEditModeCallbacks.Remove(mEditModeForward);
}

KestraFieldEditorState KestraFieldEditorLinkAdapter::SaveState()
{
    KestraFieldEditorState state;
    state.mSelectedFields = mpEditor->GetSelectedFields();
    state.mSnapType = int(mpEditor->GetSnapType());
    if (BoundingBoxEditor* box = mpEditor->GetBoundingBoxEditor())
        state.mpBoundingBoxEditor = std::make_shared<BoundingBoxEditor const>(*box);
    return state;
}

void KestraFieldEditorLinkAdapter::RestoreState(KestraFieldEditorState const& state)
{
    mpEditor->SetSelectedFields(state.mSelectedFields);
    mpEditor->SetSnapType(KestraFieldEditor_SnapType::Enum(state.mSnapType));
    mpEditor->SetBoundingBoxEditorCopy(state.mpBoundingBoxEditor.get());
    mpEditor->UpdateEditorMode();
}

void KestraFieldEditorLinkAdapter::PositionsChangedByPanel(bool recomputeFrame)
{
    if (recomputeFrame)
        mpEditor->UpdateBoundingBox(false);
    else
        mpEditor->ResetBoundingBox(false);
    mpEditor->UpdateEditorMode();
}

bool KestraFieldEditorLinkAdapter::KeyframeFieldsIfAuto()
{
    if (!mpEditor->GetKestraFields() || !Animation::Instance()->mAutoKeyframe)
        return false;
    // Undoable with the edit they follow.
    mpEditor->SetKeyframesAsStep();
    return true;
}

bool KestraFieldEditorLinkAdapter::TakeFieldsMoved()
{
    bool const moved = mpEditor->mFieldsMoved;
    mpEditor->mFieldsMoved = false;
    return moved;
}

bool KestraFieldEditorLinkAdapter::GetEditMode()
{
    return mpEditor->IsEditMode();
}

void KestraFieldEditorLinkAdapter::SetEditMode(bool on)
{
    mpEditor->SetEditMode(on);
}

void KestraFieldEditorLinkAdapter::AddField()
{
    mpEditor->AddField();
}

void KestraFieldEditorLinkAdapter::DeleteFields()
{
    mpEditor->DeleteFields();
}

bool KestraFieldEditorLinkAdapter::RandomizeFields(int width, int height)
{
    KestraFields* fields = mpEditor->GetKestraFields();
    if (!fields)
        return false;
    // The editor's own randomising opens no undo step; this one is, and with auto-keyframing the
    // keys are written before it closes, so that its undo takes them back too.
    mpEditor->StartFieldsAction();
    fields->Randomize(width, height);
    bool const keys = Animation::Instance()->mAutoKeyframe.load();
    if (keys)
        mpEditor->SetKeyframesForFields();
    mpEditor->FinishFieldsAction();
    return keys;
}
