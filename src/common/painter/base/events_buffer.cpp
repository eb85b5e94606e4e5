/*
 * Holds a mutex-guarded deque of typed callbacks: producers push at the back, and the consumer
 * peeks at or pops the front, each under the lock.
 */
#include "common/painter/base/events_buffer.h"

#include <QMutexLocker>

EventsBuffer::EventsBuffer()
    : mMutex("EventsBuffer_mutex", QMutex::Recursive)
{}

void EventsBuffer::Push(Event const& event)
{
    QMutexLocker lock(mMutex.GetMutex());
    mEvents.push_back(event);
}

bool EventsBuffer::Pop(Event& out)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (mEvents.empty())
        return false;
    // Both fields are copied and the front is dropped under one lock, so two consumers never take
    // the same event.
    out.mType = mEvents.front().mType;
    out.mFn = mEvents.front().mFn;
    mEvents.pop_front();
    return true;
}

bool EventsBuffer::PeekType(int& type)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (mEvents.empty())
        return false;
    type = mEvents.front().mType;
    return true;
}

bool EventsBuffer::IsEmpty()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mEvents.empty();
}

void EventsBuffer::Clear()
{
    QMutexLocker lock(mMutex.GetMutex());
    mEvents.clear();
}
