#pragma once

#include "common/painter/base/callbacks.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter.h"

#include <functional>
#include <memory>
#include <vector>

class QThread;

// A panel's listeners on parameters, removed when the panel forgets them or goes. A parameter that
// is already gone (an earlier artwork) is skipped.
class ParameterListeners
{
public:
    ParameterListeners() = default;
    ~ParameterListeners() { Clear(); }
    ParameterListeners(ParameterListeners const&) = delete;
    ParameterListeners& operator=(ParameterListeners const&) = delete;

    // callNow runs the listener once at once, unless the parameter's listeners are blocked.
    void Add(Parameter* parameter, QThread* thread, std::function<void(Parameter*)> const& listener, bool callNow);
    // The listener hears, in thread, the value the parameter announced: read as the change is
    // announced, in the thread that wrote it, and carried along, so a call posted to the GUI thread
    // never reads the parameter while the painter thread writes it again.
    template <typename P>
    void AddValue(P* parameter, QThread* thread, std::function<void(typename P::ValueType const&)> const& listener,
                  bool callNow)
    {
        if (!parameter)
            return;
        Add(
            parameter, any_thread(),
            [thread, listener](Parameter* p) {
                typename P::ValueType const value = static_cast<P*>(p)->GetValue();
                exec_in_thread(thread, [listener, value] { listener(value); }, true, "");
            },
            callNow);
    }
    void Clear();
    int Count() const { return int(mEntries.size()); }

private:
    struct Entry
    {
        Parameter* parameter;
        std::weak_ptr<void const> lifetime;
        Callbacks<Parameter*>::CallbackWeak callback;
    };
    std::vector<Entry> mEntries;
};
