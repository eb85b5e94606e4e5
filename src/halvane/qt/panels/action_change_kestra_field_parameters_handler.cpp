/*
 * Builds the undo step for a light-field parameter edit. It snapshots the field editor's state
 * under a private lock before the edit, then gives that snapshot to a new action, which the base
 * handler pushes with the edited parameters.
 */
#include "halvane/qt/panels/action_change_kestra_field_parameters_handler.h"

#include "halvane/lightfield/action_change_kestra_field_parameters.h"

ActionChangeKestraFieldParametersHandler::ActionChangeKestraFieldParametersHandler(PainterQtInterface* painter)
    : ActionChangeParameterHandler(painter)
    , mpPainter(painter)
{}

void ActionChangeKestraFieldParametersHandler::SaveStateBefore(KestraFieldEditorLink* editor)
{
    // The editor is asked for its state outside the lock, so the lock only guards the short move
    // into mStateBefore.
    KestraFieldEditorState state = editor ? editor->SaveState() : KestraFieldEditorState();
    std::lock_guard<std::mutex> lock(mStateMutex);
    mStateBefore = std::move(state);
}

KestraFieldEditorState ActionChangeKestraFieldParametersHandler::GetStateBefore()
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    // Returns a copy taken under the lock, so the caller never holds a reference that another
    // thread's SaveStateBefore could overwrite.
    return mStateBefore;
}

bool ActionChangeKestraFieldParametersHandler::CreateActions(std::vector<Parameter*> const& parameters, bool close)
{
    // An empty list creates no action and reports that the stack took nothing.
    if (parameters.empty())
        return false;
    auto action = std::make_unique<ActionChangeKestraFieldParameters>(mpPainter);
    action->mStateBefore = GetStateBefore();
    action->ClearStateAfter();
    return ActionChangeParameterHandler::CreateActions(std::move(action), parameters, close);
}
