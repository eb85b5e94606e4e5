#pragma once

#include "common/painter/actions/action_type.h"

#include <iosfwd>

class Actions;

// One undoable change. The code that makes the change builds the action with what it needs to go
// back and forth, then hands it to the undo stack, which owns it from then on.
class Action
{
public:
    explicit Action(ActionType::Enum type);
    virtual ~Action();

    Action(Action const&) = delete;
    Action& operator=(Action const&) = delete;

    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // Runs after the action was stored as a new entry, after Undo and after Redo.
    virtual void OnApplied() const = 0;
    virtual ActionType::Enum GetType() const = 0;
    // The layer the action works on; -1 when it works on none.
    virtual int GetLayerId() const = 0;
    // Folds the end state of other into this action; other stays with the caller, who deletes it.
    virtual void Merge(Action* other);
    // Whether Merge may fold other into this action. No action merges unless its class says so.
    virtual bool CanMerge(Action const* other);
    // Whether undoing would change anything; an action without effect is not kept.
    virtual bool HasEffect() const;
    // Writes the name of the action's type.
    virtual std::ostream& Print(std::ostream& os) const;

    bool IsMergeable() const { return mMergeable; }

protected:
    ActionType::Enum const mType;

private:
    // Open for merging while it is the stack's current action; only the stack changes it.
    friend class Actions;
    bool mMergeable = true;
    // Made before the artwork was last saved: nothing merges into it any more, or a change after
    // the save could fold into it, cancel out and leave the artwork marked saved.
    bool mBeforeSave = false;
};
