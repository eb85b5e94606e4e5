#pragma once

#include "common/painter/base/parameter.h"

#include <QMutexLocker>

// Writes a parameter under the lock of its table, under which other threads (the light-field
// render) read its value, and announces the change once the lock is let go: a listener may take
// another lock (the layer manager's) whose holder waits for this table. A parameter whose callbacks
// were blocked stays silent.
template <typename Write> void write_under_table_lock(Parameter* parameter, Write&& write)
{
    {
        QMutexLocker lock(parameter->GetTableMutex());
        bool const blocked = parameter->GetCallbacks().IsBlocked();
        parameter->SetCallbacksBlocked(true);
        write();
        parameter->SetCallbacksBlocked(blocked);
    }
    parameter->NotifyChanged();
}
