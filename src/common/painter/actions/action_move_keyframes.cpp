/*
 * Combines a removal part and an addition part into one undo step; each part is owned by the step
 * or null. The setters keep a part only when it has an effect. Undo and Redo run the held parts in
 * opposite orders, and HasEffect is true when any part is held.
 */
#include "common/painter/actions/action_move_keyframes.h"

#include "common/painter/actions/action_add_keyframes.h"
#include "common/painter/actions/action_remove_keyframes.h"

ActionMoveKeyframes::ActionMoveKeyframes()
    : Action(ActionType::ACTION_MOVE_KEYFRAMES)
{}

ActionMoveKeyframes::~ActionMoveKeyframes() = default;

void ActionMoveKeyframes::SetRemoveAction(ActionRemoveKeyframes const* action)
{
    if (action && action->HasEffect())
        mpRemoveAction = std::make_unique<ActionRemoveKeyframes>(*action);
}

void ActionMoveKeyframes::SetAddAction(ActionAddKeyframes const* action)
{
    if (action && action->HasEffect())
        mpAddAction = std::make_unique<ActionAddKeyframes>(*action);
}

void ActionMoveKeyframes::SetRemoveAction(std::unique_ptr<ActionRemoveKeyframes> action)
{
    // A part without effect is destroyed here when the parameter goes out of scope; an earlier
    // part stays.
    if (action && action->HasEffect())
        mpRemoveAction = std::move(action);
}

void ActionMoveKeyframes::SetAddAction(std::unique_ptr<ActionAddKeyframes> action)
{
    if (action && action->HasEffect())
        mpAddAction = std::move(action);
}

void ActionMoveKeyframes::Undo()
{
    if (mpAddAction)
        mpAddAction->Undo();
    if (mpRemoveAction)
        mpRemoveAction->Undo();
}

void ActionMoveKeyframes::Redo()
{
    if (mpRemoveAction)
        mpRemoveAction->Redo();
    if (mpAddAction)
        mpAddAction->Redo();
}

bool ActionMoveKeyframes::HasEffect() const
{
    return mpRemoveAction || mpAddAction;
}
