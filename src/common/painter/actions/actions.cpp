#include "common/painter/actions/actions.h"

#include <QMutexLocker>

Actions::Actions()
    : mMutex("Actions_mutex")
{}

void Actions::CreateNewActions(bool enable)
{
    QMutexLocker lock(mMutex.GetMutex());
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
