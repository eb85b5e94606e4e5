#pragma once

#include "common/painter/actions/action_change_parameters.h"
#include "halvane/lightfield/kestra_field_editor_link.h"

#include <memory>

class ActionAddKeyframes;

class PainterQtInterface;

// One typed or stepped edit of the selected fields' parameters: a parameter-change child per
// changed parameter, plus the field editor's state before and after the edit, which undo and redo
// give back to the editor so the user sees the selection and handles of that moment. The keys that
// auto-keyframing writes right after the edit join it: one keyframe step at most, and no edit after
// it. A group of edits has an effect when any of them changed its parameter.
class ActionChangeKestraFieldParameters : public ActionChangeParameters
{
public:
    explicit ActionChangeKestraFieldParameters(PainterQtInterface* painter);
    ~ActionChangeKestraFieldParameters() override;

    void ClearStateAfter();
    // Children's values after, then the field editor's state (GUI thread).
    void SaveStateAfter() override;

    // The values change in the calling thread; the editor's state is given back in the GUI thread,
    // from copies the posted call owns; then the absorbed keys, if any.
    void Undo() override;
    void Redo() override;

    void Merge(Action* other) override;
    bool CanMerge(Action const* other) override;

    KestraFieldEditorState mStateBefore;
    KestraFieldEditorState mStateAfter;

private:
    static void RestoreEditor(KestraFieldEditorState const& state);

    std::unique_ptr<ActionAddKeyframes> mpKeyframesAction;
};
