/*
 * The Log belongs to the test and must outlive every action that writes to it. Undo, Redo,
 * OnApplied and the destructor touch the log only when mpLog is set, and Undo and Redo touch the
 * int only when mpTarget is set. A test sets mThrowOnUndo or mThrowOnRedo to make that step throw
 * mThrowText instead.
 */
#pragma once

#include "common/painter/actions/action.h"

#include <stdexcept>
#include <string>
#include <vector>

// A test action that sets an int from its value before to its value after and back. It writes
// every undo, redo, OnApplied and deletion into a shared log. Two recording actions on the same
// int merge when both allow it.
class RecordingAction : public Action
{
public:
    struct Log
    {
        std::vector<std::string> entries;
        // deleted counts destructor runs and applied counts OnApplied calls; OnApplied adds no
        // entry.
        int deleted = 0;
        int applied = 0;
    };

    RecordingAction(std::string name, Log* log, int* target, int before, int after, bool canMerge = false)
        : Action(ActionType::ACTION_CHANGE_PARAMETER)
        , mName(std::move(name))
        , mpLog(log)
        , mpTarget(target)
        , mBefore(before)
        , mAfter(after)
        , mCanMerge(canMerge)
    {}
    ~RecordingAction() override
    {
        if (mpLog) {
            ++mpLog->deleted;
            mpLog->entries.push_back("delete " + mName);
        }
    }

    void Undo() override
    {
        // The throw comes before the target or the log changes, so a failing undo or redo leaves
        // both as they were.
        if (mThrowOnUndo)
            throw std::runtime_error(mThrowText);
        if (mpTarget)
            *mpTarget = mBefore;
        Write("undo " + mName);
    }
    void Redo() override
    {
        if (mThrowOnRedo)
            throw std::runtime_error(mThrowText);
        if (mpTarget)
            *mpTarget = mAfter;
        Write("redo " + mName);
    }
    void OnApplied() const override
    {
        if (mpLog)
            ++mpLog->applied;
    }
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }
    bool CanMerge(Action const* other) override
    {
        auto const* o = dynamic_cast<RecordingAction const*>(other);
        // Both actions must allow merging, point at the same int, and the other must change its
        // value. An other going from 3 to 3 is refused.
        return mCanMerge && o && o->mCanMerge && o->mpTarget == mpTarget && o->HasEffect();
    }
    // This action keeps its mBefore and takes the other's mAfter, so 1→2 merged with 2→5 becomes
    // 1→5. The static_cast holds only for an other that CanMerge accepted.
    void Merge(Action* other) override { mAfter = static_cast<RecordingAction*>(other)->mAfter; }
    bool HasEffect() const override { return mBefore != mAfter; }

    std::string mName;
    bool mThrowOnUndo = false;
    bool mThrowOnRedo = false;
    std::string mThrowText = "boom";

private:
    void Write(std::string const& entry)
    {
        if (mpLog)
            mpLog->entries.push_back(entry);
    }

    Log* mpLog;
    int* mpTarget;
    int mBefore;
    int mAfter;
    bool mCanMerge;
};
