#pragma once

class NamedMutex;

// Holds two mutexes together for its lifetime: takes the first, only tries the second, and lets go
// and starts over when that fails, so two threads that lock the same pair in opposite orders cannot
// deadlock. The second is let go first.
class NamedMutexPairLock
{
public:
    NamedMutexPairLock(NamedMutex& first, NamedMutex& second);
    ~NamedMutexPairLock();

    NamedMutexPairLock(NamedMutexPairLock const&) = delete;
    NamedMutexPairLock& operator=(NamedMutexPairLock const&) = delete;

private:
    NamedMutex& mFirst;
    NamedMutex& mSecond;
};
