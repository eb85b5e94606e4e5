/*
 * Keeps the undo history as a vector of owned actions, with mCurrentIndex on the last applied one
 * and the entries above it forming the redo tail. AddAction drops that tail, then merges the new
 * action into the current one or appends it. Undo and Redo move the index, and trimming removes
 * entries from the front. Entries are removed by moving them into a local Taken list, so they are
 * deleted only once the lock has been let go.
 */
#include "common/painter/actions/actions.h"

#include "common/painter/actions/action.h"
#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/actions/multi_action.h"
#include "common/painter/base/error_report.h"

#include <QMutexLocker>
#include <cmath>
#include <exception>

namespace
{
// Actions taken out of the list under its lock and deleted once the lock is let go: deleting one
// may take the layer manager's lock (a deleted layer it kept), which callers of AddAction hold.
// Declared before the lock, such a list goes after it.
using Taken = std::vector<std::unique_ptr<Action>>;

// Moving the pointers out first means erase only drops empty slots; the actions themselves live on
// in taken.
void take_out(std::vector<std::unique_ptr<Action>>& actions, size_t first, size_t last, Taken& taken)
{
    for (size_t i = first; i < last; ++i)
        taken.push_back(std::move(actions[i]));
    actions.erase(actions.begin() + std::ptrdiff_t(first), actions.begin() + std::ptrdiff_t(last));
}
} // namespace

Actions::Actions()
    : mMutex("Actions_mutex")
{
    // Appending then never reallocates: at most one entry above the cap exists at a time.
    mActions.reserve(MAX_ACTIONS + 1);
}

Actions::~Actions()
{
    // The holder stops handing out this stack before its entries are cleared.
    ActionsMemoryHolder::Instance().Forget(this);
    QMutexLocker lock(mMutex.GetMutex());
    mActions.clear();
}

bool Actions::AddAction(std::unique_ptr<Action> action)
{
    if (!action)
        return false;
    Taken taken;
    QMutexLocker lock(mMutex.GetMutex());
    if (!action->HasEffect() || mBlockCount > 0)
        return false;

    // Adding after undos discards the redo tail: with 5 entries and index 2, entries 3 and 4 are
    // taken out.
    if (int(mActions.size()) > mCurrentIndex + 1)
        take_out(mActions, size_t(mCurrentIndex + 1), mActions.size(), taken);

    Action* reported = nullptr;
    bool result = true;
    Action* current = GetCurrentAction();
    // A merge needs the current action open for merging, made after the last MarkSaved, and
    // willing to take this action.
    if (current && current->mMergeable && !current->mBeforeSave && current->CanMerge(action.get())) {
        current->Merge(action.get());
        taken.push_back(std::move(action));
        // The incoming action only waits in taken to be deleted; the current action is reported
        // while it still changes something.
        if (current->HasEffect()) {
            reported = current;
        } else {
            // The merged edits cancelled out.
            take_out(mActions, mActions.size() - 1, mActions.size(), taken);
            // For example, with index 3 the cancelled entry goes and the index becomes 2; nothing
            // is reported.
            --mCurrentIndex;
            result = false;
        }
    } else {
        // A group keeps only the children that change something.
        if (MultiAction* multi = dynamic_cast<MultiAction*>(action.get()))
            multi->RemoveChildrenWithoutEffect();
        mActions.push_back(std::move(action));
        ++mCurrentIndex;
        reported = mActions.back().get();
        // OnApplied runs only for an appended action, under the lock.
        reported->OnApplied();
    }
    // Listeners run unlocked so that they may call back into the stack.
    lock.unlock();

    if (reported)
        mCallbacks.Process("", reported);

    lock.relock();
    // The cap is checked after the listeners ran. With 101 entries the oldest goes, and the index
    // drops by one so it still names the same action.
    if (int(mActions.size()) > MAX_ACTIONS) {
        take_out(mActions, 0, 1, taken);
        --mCurrentIndex;
    }
    return result;
}

Action* Actions::Undo()
{
    QMutexLocker lock(mMutex.GetMutex());
    if (!CanUndo())
        return nullptr;
    Action* action = mActions[mCurrentIndex].get();
    // The lock is released while the action undoes. The index moves only after success, so a
    // failure leaves the history untouched.
    lock.unlock();

    try {
        action->Undo();
        action->OnApplied();
    } catch (std::exception const& e) {
        // The action stays current, so the next undo tries it again.
        show_exception_error(e, QStringLiteral("Unable to undo your action."));
        return nullptr;
    }

    lock.relock();
    --mCurrentIndex;
    // The index already names the action before the undone one; that action is closed for merging.
    ForbidMergeIntoCurrentAction();
    return action;
}

Action* Actions::Redo()
{
    QMutexLocker lock(mMutex.GetMutex());
    if (!CanRedo())
        return nullptr;
    // Redo moves the index before running and steps it back on failure, unlike Undo, which moves
    // it only after success.
    ++mCurrentIndex;
    Action* action = mActions[mCurrentIndex].get();
    lock.unlock();

    try {
        action->Redo();
        ForbidMergeIntoCurrentAction();
        action->OnApplied();
    } catch (std::exception const& e) {
        lock.relock();
        --mCurrentIndex;
        lock.unlock();
        show_exception_error(e, QStringLiteral("Unable to redo your action."));
        return nullptr;
    }
    return action;
}

bool Actions::CanUndo()
{
    QMutexLocker lock(mMutex.GetMutex());
    // An index past the end is pulled back to the last entry before the answer is given.
    if (mCurrentIndex >= int(mActions.size()))
        mCurrentIndex = int(mActions.size()) - 1;
    return mCurrentIndex >= 0;
}

bool Actions::CanRedo()
{
    QMutexLocker lock(mMutex.GetMutex());
    // For example, with 3 entries, index 1 can redo and index 2 cannot.
    if (mCurrentIndex < int(mActions.size()))
        return mCurrentIndex < int(mActions.size()) - 1;
    mCurrentIndex = int(mActions.size()) - 1;
    return false;
}

Action* Actions::GetCurrentAction()
{
    QMutexLocker lock(mMutex.GetMutex());
    if (mCurrentIndex < 0 || mCurrentIndex >= int(mActions.size()))
        return nullptr;
    return mActions[mCurrentIndex].get();
}

Action* Actions::GetNextAction()
{
    QMutexLocker lock(mMutex.GetMutex());
    int const i = mCurrentIndex + 1;
    if (i < 0 || i >= int(mActions.size()))
        return nullptr;
    return mActions[i].get();
}

Action* Actions::GetPreviousAction()
{
    QMutexLocker lock(mMutex.GetMutex());
    if (mCurrentIndex < 1 || mCurrentIndex > int(mActions.size()))
        return nullptr;
    return mActions[mCurrentIndex - 1].get();
}

Action* Actions::GetActionToUndo()
{
    QMutexLocker lock(mMutex.GetMutex());
    // GetCurrentAction takes the same lock again from this thread.
    return CanUndo() ? GetCurrentAction() : nullptr;
}

Action* Actions::GetActionToRedo()
{
    QMutexLocker lock(mMutex.GetMutex());
    return CanRedo() ? GetNextAction() : nullptr;
}

void Actions::AllowMergeIntoCurrentAction()
{
    QMutexLocker lock(mMutex.GetMutex());
    if (Action* current = GetCurrentAction())
        current->mMergeable = true;
}

void Actions::ForbidMergeIntoCurrentAction()
{
    QMutexLocker lock(mMutex.GetMutex());
    if (Action* current = GetCurrentAction())
        current->mMergeable = false;
}

void Actions::MarkSaved()
{
    QMutexLocker lock(mMutex.GetMutex());
    // AllowMergeIntoCurrentAction sets only mMergeable, so this flag keeps saved entries closed in
    // AddAction.
    for (auto const& action : mActions)
        action->mBeforeSave = true;
}

void Actions::CreateNewActions(bool enable)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Blocks nest: two false calls need two true calls before actions are stored again.
    if (!enable)
        ++mBlockCount;
    else if (mBlockCount > 0)
        --mBlockCount;
}

int Actions::GetBlockCount()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mBlockCount;
}

void Actions::Clear()
{
    Taken taken;
    QMutexLocker lock(mMutex.GetMutex());
    take_out(mActions, 0, mActions.size(), taken);
    mCurrentIndex = -1;
}

void Actions::AddCallback(QThread* thread, std::function<void(Action*)> const& callback)
{
    QMutexLocker lock(mMutex.GetMutex());
    mCallbacks.Add(thread, callback);
}

bool Actions::ReleaseOldestActions()
{
    Taken taken;
    QMutexLocker lock(mMutex.GetMutex());
    int const n = int(mActions.size());
    int const c = mCurrentIndex;
    // A fifth, rounded halves away from zero, at least one, never the current action or later.
    float const fifth = float(n) * 0.2f;
    // For example, n = 12 and c = 5 give lround(2.4) = 2, so 2 entries go and the index becomes 3.
    // n = 3 gives 0.6, which rounds to 1.
    int k = int(std::lround(fifth));
    if (k == 0)
        k = 1;
    if (k > c)
        k = c;
    // Nothing is freed with one entry or none, or while the current index is 0 or 1.
    if (n <= 1 || c <= 1 || k <= 0)
        return false;
    take_out(mActions, 0, size_t(k), taken);
    mCurrentIndex -= k;
    return true;
}

int Actions::GetCount()
{
    QMutexLocker lock(mMutex.GetMutex());
    return int(mActions.size());
}

int Actions::GetCurrentIndex()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mCurrentIndex;
}
