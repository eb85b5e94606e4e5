#pragma once

#include "common/painter/base/parameter.h"

#include <QMutexLocker>
#include <type_traits>

// Writes a parameter under the lock of its table, under which other threads (the light-field
// render) read its value, and announces the change once the lock is let go: a listener may take
// another lock (the layer manager's) whose holder waits for this table. A parameter whose callbacks
// were blocked stays silent. A write that returns a bool announces only when it returns true.
template <typename Write> void write_under_table_lock(Parameter* parameter, Write&& write)
{
    bool changed = true;
    {
        QMutexLocker lock(parameter->GetTableMutex());
        bool const blocked = parameter->GetCallbacks().IsBlocked();
        parameter->SetCallbacksBlocked(true);
        if constexpr (std::is_same_v<decltype(write()), bool>)
            changed = write();
        else
            write();
        parameter->SetCallbacksBlocked(blocked);
    }
    if (changed)
        parameter->NotifyChanged();
}

// Reads under the lock of the parameter's table, for a thread other than the one that writes it.
template <typename Read> auto read_under_table_lock(Parameter const* parameter, Read&& read)
{
    QMutexLocker lock(parameter->GetTableMutex());
    return read();
}
