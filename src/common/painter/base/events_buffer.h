#pragma once

#include "common/painter/base/named_mutex.h"

#include <deque>
#include <functional>

// Pointer events handed from the GUI thread to the painter thread, oldest first. The type lets
// the painter pace its input without running the events.
class EventsBuffer
{
public:
    struct Event
    {
        Event() = default;
        Event(int type, std::function<void()> fn)
            : mType(type)
            , mFn(std::move(fn))
        {}

        int mType = 0; // 0 pointer move, 1 pointer press or release, 3 work that must not wait
        std::function<void()> mFn;
    };

    EventsBuffer();

    void Push(Event const& event);
    // False, with out unchanged, when the buffer is empty.
    bool Pop(Event& out);
    // The oldest event's type without taking it; false when the buffer is empty.
    bool PeekType(int& type);
    bool IsEmpty();
    void Clear();

private:
    NamedMutex mMutex;
    std::deque<Event> mEvents;
};
