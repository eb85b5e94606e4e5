/*
 * Groups child actions into one undo step. It owns them through unique_ptr, undoes them in reverse
 * and redoes them in order, and merges only with another group of the same size, pairing children
 * by index.
 */
#include "common/painter/actions/multi_action.h"

MultiAction::MultiAction(ActionType::Enum type)
    : Action(type)
{}

// Resetting in a loop fixes the destruction order as first to last.
MultiAction::~MultiAction()
{
    // First to last.
    for (auto& child : mChildren)
        child.reset();
}

void MultiAction::AddAction(std::unique_ptr<Action> action)
{
    // A null action is dropped, so every stored child can be dereferenced without a check.
    if (action)
        mChildren.push_back(std::move(action));
}

void MultiAction::Undo()
{
    for (auto it = mChildren.rbegin(); it != mChildren.rend(); ++it)
        (*it)->Undo();
}

void MultiAction::Redo()
{
    for (auto& child : mChildren)
        child->Redo();
}

void MultiAction::Merge(Action* other)
{
    MultiAction* o = dynamic_cast<MultiAction*>(other);
    if (!o || o->mChildren.size() != mChildren.size())
        return;
    for (size_t i = 0; i < mChildren.size(); ++i)
        mChildren[i]->Merge(o->mChildren[i].get());
}

bool MultiAction::CanMerge(Action const* other)
{
    MultiAction const* o = dynamic_cast<MultiAction const*>(other);
    // An empty group never merges, nor does a group whose counterpart changes nothing.
    if (!o || !o->HasEffect() || o->mChildren.size() != mChildren.size() || mChildren.empty())
        return false;
    for (size_t i = 0; i < mChildren.size(); ++i)
        if (!mChildren[i]->CanMerge(o->mChildren[i].get()))
            return false;
    return true;
}

bool MultiAction::HasEffect() const
{
    for (auto const& child : mChildren)
        if (child->HasEffect())
            return true;
    return false;
}

void MultiAction::RemoveChildrenWithoutEffect()
{
    // Compacts in place: children with an effect move down to keep and the rest are deleted at
    // once; e.g. effects [yes, no, yes] leave two children in their old order.
    auto keep = mChildren.begin();
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        if ((*it)->HasEffect()) {
            if (keep != it)
                *keep = std::move(*it);
            ++keep;
        } else
            it->reset();
    }
    mChildren.erase(keep, mChildren.end());
}
