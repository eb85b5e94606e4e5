#pragma once

#include "support/address_sanitizer.h"
#include "support/thread_sanitizer.h"

// How many times longer a bound on wall time may be in a sanitizer build: the checks slow every
// memory access (the thread sanitizer several times more than the address sanitizer).
#if defined(UNDER_THREAD_SANITIZER)
constexpr int kSanitizerSlowdown = 10;
#elif defined(UNDER_ADDRESS_SANITIZER)
constexpr int kSanitizerSlowdown = 3;
#else
constexpr int kSanitizerSlowdown = 1;
#endif
