#pragma once

// A test program's replacement of the global allocator: while tFailures lasts, allocations of at
// least tFailFrom bytes made in the asking thread throw std::bad_alloc. Include it in one source of
// a test program. The thread sanitizer brings its own operator new and tells third-party libraries'
// memory events apart by their caller, which a replacement in the program would become, so under
// it the allocator is left alone and FAILING_ALLOCATOR stays undefined (tests skip what needs it).
#include "thread_sanitizer.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Allocations of at least tFailFrom bytes fail while tFailures lasts, in the thread that asks.
namespace {
thread_local size_t tFailFrom = 0;
thread_local int tFailures = 0;

#ifndef UNDER_THREAD_SANITIZER
void* allocate(size_t size)
{
    if (tFailFrom != 0 && size >= tFailFrom && tFailures > 0) {
        --tFailures;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
#endif
} // namespace

#ifndef UNDER_THREAD_SANITIZER
#define FAILING_ALLOCATOR 1
void* operator new(size_t size)
{
    return allocate(size);
}
void* operator new[](size_t size)
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
#endif
