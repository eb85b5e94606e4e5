#include "common/painter/actions/actions_memory_holder.h"

#include "common/painter/actions/actions.h"

ActionsMemoryHolder& ActionsMemoryHolder::Instance()
{
    static ActionsMemoryHolder holder;
    return holder;
}

void ActionsMemoryHolder::Forget(Actions* actions)
{
    mpActions.compare_exchange_strong(actions, nullptr);
}

bool release_oldest_actions()
{
    Actions* actions = ActionsMemoryHolder::Instance().GetActions();
    return actions && actions->ReleaseOldestActions();
}
