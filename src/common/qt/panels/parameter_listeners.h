#pragma once

#include "common/painter/base/callbacks.h"

#include <functional>
#include <memory>
#include <vector>

class Parameter;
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
