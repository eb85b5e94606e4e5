/*
 * Takes two mutexes while blocking only on the first, and releases them in reverse order when
 * destroyed.
 */
#include "common/painter/base/named_mutex_pair_lock.h"

#include "common/painter/base/named_mutex.h"

#include <QThread>

NamedMutexPairLock::NamedMutexPairLock(NamedMutex& first, NamedMutex& second)
    : mFirst(first)
    , mSecond(second)
{
    for (;;) {
        mFirst.Lock();
        if (mSecond.TryLock())
            return;
        // Releasing the first lets a thread that already holds the second take both and finish.
        mFirst.Unlock();
        QThread::yieldCurrentThread();
    }
}

NamedMutexPairLock::~NamedMutexPairLock()
{
    mSecond.Unlock();
    mFirst.Unlock();
}
