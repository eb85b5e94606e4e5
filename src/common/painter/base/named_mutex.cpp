/*
 * Builds the QMutex in the requested recursion mode and keeps the name beside it.
 */
#include "common/painter/base/named_mutex.h"

NamedMutex::NamedMutex(QString const& name, QMutex::RecursionMode mode)
    : mMutex(mode)
    , mName(name)
{}
