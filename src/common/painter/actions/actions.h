#pragma once

#include "common/painter/base/named_mutex.h"

// The undo history of one artwork. While its block count is above 0 it discards new actions.
class Actions
{
public:
    Actions();

    // false raises the block count, true lowers it (never below 0).
    void CreateNewActions(bool enable);
    int GetBlockCount();

private:
    int mBlockCount = 0;
    NamedMutex mMutex;
};
