#pragma once

// UNDER_THREAD_SANITIZER is defined in a thread-sanitizer build (GCC names it, clang answers it).
#if defined(__SANITIZE_THREAD__)
#define UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UNDER_THREAD_SANITIZER 1
#endif
#endif
