/*
 * Add puts a listener into the parameter's callback list and records the parameter, a weak
 * lifetime of that list, and the handle. Clear removes a listener only where its list is still
 * alive, then forgets every entry.
 */
#include "common/qt/panels/parameter_listeners.h"

#include "common/painter/base/parameter.h"

void ParameterListeners::Add(Parameter* parameter, QThread* thread, std::function<void(Parameter*)> const& listener,
                             bool callNow)
{
    if (!parameter)
        return;
    Callbacks<Parameter*>& list = parameter->GetCallbacks();
    Entry entry{parameter, list.GetLifetime(), list.Add(thread, listener)};
    mEntries.push_back(std::move(entry));
    if (callNow)
        list.Execute("", thread, listener, parameter);
}

void ParameterListeners::Clear()
{
    for (Entry& e : mEntries)
        if (e.lifetime.lock())
            e.parameter->GetCallbacks().Remove(e.callback);
    mEntries.clear();
}
