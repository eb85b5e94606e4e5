#pragma once

#include "common/painter/actions/action.h"

#include <memory>
#include <vector>

// Several actions of one user command, undone and redone as one step. It owns its children.
class MultiAction : public Action
{
public:
    explicit MultiAction(ActionType::Enum type = ActionType::MULTIACTION);
    ~MultiAction() override;

    void AddAction(std::unique_ptr<Action> action);

    // Undo runs the children last to first, so a later change is taken back before an earlier
    // one it may build on; Redo runs them first to last.
    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }
    // Child by child: only a group of the same shape whose every child merges.
    void Merge(Action* other) override;
    bool CanMerge(Action const* other) override;
    // True when any child changes something.
    bool HasEffect() const override;

    // Deletes the children that change nothing; the stack does this before it stores a group.
    void RemoveChildrenWithoutEffect();

    int GetChildCount() const { return int(mChildren.size()); }
    Action* GetChild(int i) const { return mChildren[i].get(); }

protected:
    std::vector<std::unique_ptr<Action>> mChildren;
};
