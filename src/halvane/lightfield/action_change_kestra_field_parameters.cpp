#include "halvane/lightfield/action_change_kestra_field_parameters.h"

#include "common/painter/actions/action_add_keyframes.h"
#include "common/painter/base/functor_call.h"

// The editor is reached through its link, which the painter's editor installs.
ActionChangeKestraFieldParameters::ActionChangeKestraFieldParameters(PainterQtInterface*) {}

ActionChangeKestraFieldParameters::~ActionChangeKestraFieldParameters() = default;

void ActionChangeKestraFieldParameters::ClearStateAfter()
{
    mStateAfter = KestraFieldEditorState();
}

void ActionChangeKestraFieldParameters::SaveStateAfter()
{
    ActionChangeParameters::SaveStateAfter();
    KestraFieldEditorLink* editor = kestra_field_editor_link();
    mStateAfter = editor ? editor->SaveState() : KestraFieldEditorState();
}

void ActionChangeKestraFieldParameters::RestoreEditor(KestraFieldEditorState const& state)
{
    // The copy belongs to the posted call: the action may be merged or dropped before it runs.
    exec_in_gui_thread(
        [state] {
            if (KestraFieldEditorLink* editor = kestra_field_editor_link())
                editor->RestoreState(state);
        },
        "");
}

void ActionChangeKestraFieldParameters::Undo()
{
    ActionChangeParameters::Undo();
    RestoreEditor(mStateBefore);
    if (mpKeyframesAction)
        mpKeyframesAction->Undo();
}

void ActionChangeKestraFieldParameters::Redo()
{
    ActionChangeParameters::Redo();
    RestoreEditor(mStateAfter);
    if (mpKeyframesAction)
        mpKeyframesAction->Redo();
}

bool ActionChangeKestraFieldParameters::CanMerge(Action const* other)
{
    // Once the keys of an edit joined it, the step is whole: a later edit, with keys of its own,
    // is a step of its own, so that each undo takes back values and keys together.
    if (dynamic_cast<ActionChangeKestraFieldParameters const*>(other))
        return !mpKeyframesAction && MultiAction::CanMerge(other);
    auto const* keys = dynamic_cast<ActionAddKeyframes const*>(other);
    return !mpKeyframesAction && keys && keys->HasEffect();
}

void ActionChangeKestraFieldParameters::Merge(Action* other)
{
    if (auto const* keys = dynamic_cast<ActionAddKeyframes const*>(other)) {
        mpKeyframesAction = std::make_unique<ActionAddKeyframes>(*keys);
        return;
    }
    auto* o = dynamic_cast<ActionChangeKestraFieldParameters*>(other);
    if (!o)
        return;
    // The keys this step absorbed stay; the other's are not taken over.
    MultiAction::Merge(other);
    mStateAfter = o->mStateAfter;
}
