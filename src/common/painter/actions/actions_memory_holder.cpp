/*
 * Holds one atomic pointer to the undo stack that is trimmed when memory runs short.
 * exec_with_memory_retry reruns an operation after each bad_alloc for as long as the handler, or
 * the held stack's trim, frees something.
 */
#include "common/painter/actions/actions_memory_holder.h"

#include "common/painter/actions/actions.h"

#include <new>

ActionsMemoryHolder& ActionsMemoryHolder::Instance()
{
    static ActionsMemoryHolder holder;
    return holder;
}

void ActionsMemoryHolder::Forget(Actions* actions)
{
    // Clears the pointer only when it still names this stack; a stack set since is kept.
    mpActions.compare_exchange_strong(actions, nullptr);
}

bool release_oldest_actions()
{
    Actions* actions = ActionsMemoryHolder::Instance().GetActions();
    return actions && actions->ReleaseOldestActions();
}

bool exec_with_memory_retry(std::function<void()> const& operation,
                            std::function<bool()> const& outOfMemoryHandler)
{
    for (;;) {
        try {
            operation();
            return true;
        } catch (std::bad_alloc const&) {
        }
        // Freed outside the handler so that the failed attempt's memory is gone first.
        bool const freed = outOfMemoryHandler ? outOfMemoryHandler() : release_oldest_actions();
        if (!freed)
            return false;
    }
}
