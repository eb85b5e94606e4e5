#pragma once

#include "common/painter/base/callbacks.h"

#include <memory>
#include <unordered_set>

class BoundingBoxEditor;

// What a field-parameter undo step keeps of the field editor: the selection, what the pointer had
// snapped to and a copy of the handle frame (null when the editor had none).
struct KestraFieldEditorState
{
    static constexpr int kSnapNone = 5;

    std::unordered_set<int> mSelectedFields;
    int mSnapType = kSnapNone;
    std::shared_ptr<BoundingBoxEditor const> mpBoundingBoxEditor;
};

// The field editor as the panels and the field-parameter undo steps reach it. Calls are made in the
// GUI thread, where the editor lives, except AddField, DeleteFields and RandomizeFields, which
// change the fields the painter thread renders from: they are made in the painter thread, with the
// GUI thread held. The editor installs its link with
// set_kestra_field_editor_link; until it does, panels see an empty selection and undo steps restore
// no editor state.
class KestraFieldEditorLink
{
public:
    virtual ~KestraFieldEditorLink() = default;

    virtual KestraFieldEditorState SaveState() = 0;
    // Selection (with its callbacks), snap type and a copy of the handle frame (none when null).
    virtual void RestoreState(KestraFieldEditorState const& state) = 0;
    // A panel moved the selected fields: the handle frame is recomputed around them
    // (recomputeFrame) or reset, and the editor's mode follows.
    virtual void PositionsChangedByPanel(bool recomputeFrame) { (void)recomputeFrame; }
    // Writes the fields' values as keyframes at the current frame when auto-keyframing is on, as an
    // undo step that joins the edit just before when that can take it; true when it wrote them.
    virtual bool KeyframeFieldsIfAuto() { return false; }
    // Whether fields were moved on the canvas since the last call, which clears the mark.
    virtual bool TakeFieldsMoved() { return false; }
    virtual bool GetEditMode() { return false; }
    virtual void SetEditMode(bool on) { (void)on; }
    // One more field, or the selected ones removed, or new random fields for a width x height
    // canvas: each one undo step of the field set. With auto-keyframing the random fields' keys
    // are part of their step; true when they were written.
    virtual void AddField() {}
    virtual void DeleteFields() {}
    virtual bool RandomizeFields(int width, int height)
    {
        (void)width;
        (void)height;
        return false;
    }

    // Run with the new edit mode, in the editor's (GUI) thread.
    Callbacks<bool> mEditModeCallbacks;

    // Run with the new selection whenever it changes, in the editor's (GUI) thread.
    Callbacks<std::unordered_set<int> const&> mSelectionCallbacks;
};

void set_kestra_field_editor_link(KestraFieldEditorLink* link);
KestraFieldEditorLink* kestra_field_editor_link();
