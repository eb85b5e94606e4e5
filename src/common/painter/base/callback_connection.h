#pragma once

#include "common/painter/base/callbacks.h"

class ParameterInt;
class ParameterFloat;

// A handle on one registration of a callback list. Whoever keeps it may silence the registration
// for a while or take it off its list. Every operation may be called from any thread.
class CallbackConnectionInterface
{
public:
    virtual ~CallbackConnectionInterface() = default;

    virtual bool IsExpired() const = 0;
    virtual void Block() = 0;
    virtual void Unblock() = 0;
    // True when the registration was found in its list and removed.
    virtual bool Disconnect() = 0;
};

// The handle on a registration of a list of type List (a Callbacks or Callbacks_Impl instance).
// Destroying the handle leaves the registration in place; call Disconnect first to remove it.
template <typename List> class CallbackConnection : public CallbackConnectionInterface
{
public:
    using Record = typename List::Callback;
    using RecordWeak = typename List::CallbackWeak;

    CallbackConnection(RecordWeak const& callback, List* list)
        : mCallback(callback)
        , mpList(list)
        , mListLifetime(list ? list->GetLifetime() : std::weak_ptr<void const>())
    {}

    bool IsExpired() const override { return mCallback.expired(); }

    void Block() override { SetBlocked(true); }
    void Unblock() override { SetBlocked(false); }

    bool Disconnect() override
    {
        // The strong reference keeps the record alive while we work, even if another thread
        // drops the registration meanwhile.
        std::shared_ptr<Record> c = mCallback.lock();
        List* list = mpList;
        // Once a removal was tried the registration can never be in that list again, so the
        // pointer is not kept for later calls.
        mpList = nullptr;
        // A record can outlive its list (a holder besides the list, or a copy of the list, keeps
        // it): the list's lifetime token tells whether the pointer still names a list.
        if (!c || !list || c->removed || mListLifetime.expired())
            return false;
        return list->Remove(mCallback);
    }

private:
    void SetBlocked(bool blocked)
    {
        if (std::shared_ptr<Record> c = mCallback.lock())
            c->blocked = blocked;
    }

    RecordWeak mCallback;
    List* mpList;
    std::weak_ptr<void const> mListLifetime;
};

// The bindings of integer and float parameters to widgets use these.
extern template class CallbackConnection<Callbacks<ParameterInt*>>;
extern template class CallbackConnection<Callbacks<ParameterFloat*>>;
