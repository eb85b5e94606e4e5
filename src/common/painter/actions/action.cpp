/*
 * Default behaviour for undo steps: no merging, an effect is always reported, and printing writes
 * only the type's name.
 */
#include "common/painter/actions/action.h"

#include <ostream>

Action::Action(ActionType::Enum type)
    : mType(type)
{}

Action::~Action() = default;

void Action::Merge(Action*) {}

bool Action::CanMerge(Action const*)
{
    return false;
}

bool Action::HasEffect() const
{
    return true;
}

std::ostream& Action::Print(std::ostream& os) const
{
    return os << action_type_name(mType);
}
