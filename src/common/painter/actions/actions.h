#pragma once

#include "common/painter/base/callbacks.h"
#include "common/painter/base/named_mutex.h"

#include <functional>
#include <memory>
#include <vector>

class Action;
class QThread;

// The undo and redo history of one artwork, oldest first. It folds runs of small edits into the
// current action, keeps at most MAX_ACTIONS entries, and discards new actions while its block
// count is above 0. Callable from any thread; the lock is never held while an action undoes or
// redoes or while a listener runs.
class Actions
{
public:
    static constexpr int MAX_ACTIONS = 100;

    Actions();
    ~Actions();

    Actions(Actions const&) = delete;
    Actions& operator=(Actions const&) = delete;

    // Takes the action over in every case: stores it, merges it into the current action or deletes
    // it. True when an action with an effect was stored or merged.
    bool AddAction(std::unique_ptr<Action> action);

    // The action undone or redone; null when there was nothing to do or it failed (reported).
    Action* Undo();
    Action* Redo();

    bool CanUndo();
    bool CanRedo();

    Action* GetCurrentAction();
    Action* GetNextAction();
    Action* GetPreviousAction();
    Action* GetActionToUndo();
    Action* GetActionToRedo();

    // Allowing never reopens an action made before the last MarkSaved.
    void AllowMergeIntoCurrentAction();
    void ForbidMergeIntoCurrentAction();
    // The artwork was saved as it stands: no later action merges into one stored until now.
    void MarkSaved();

    // false raises the block count, true lowers it (never below 0).
    void CreateNewActions(bool enable);
    int GetBlockCount();

    void Clear();

    // The function runs in the given thread (any_thread(): in the adding one) after each stored
    // or merged action. It gets the pointer after AddAction returned and must not rely on it.
    void AddCallback(QThread* thread, std::function<void(Action*)> const& callback);

    // Frees the oldest fifth of the history when memory ran out; never the current action or
    // the redo tail. False when nothing could be freed.
    bool ReleaseOldestActions();

    // For inspection: the number of entries and the index of the current one (-1: none).
    int GetCount();
    int GetCurrentIndex();

private:
    std::vector<std::unique_ptr<Action>> mActions;
    int mCurrentIndex = -1;
    int mBlockCount = 0;
    Callbacks<Action*> mCallbacks;
    NamedMutex mMutex;
};
