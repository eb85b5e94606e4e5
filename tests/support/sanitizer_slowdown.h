#pragma once

#include "support/thread_sanitizer.h"

// How many times longer a bound on wall time may be in a sanitizer build: the checks slow every
// memory access (the thread sanitizer several times more than the address sanitizer).
#if defined(UNDER_THREAD_SANITIZER)
constexpr int kSanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerSlowdown = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kSanitizerSlowdown = 3;
#else
constexpr int kSanitizerSlowdown = 1;
#endif
#else
constexpr int kSanitizerSlowdown = 1;
#endif
