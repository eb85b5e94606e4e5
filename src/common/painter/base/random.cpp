#include "common/painter/base/random.h"

#include <cstdint>

namespace
{
thread_local std::uint32_t tRandState = 1;
}

int rand15()
{
    tRandState = tRandState * 214013u + 2531011u;
    return static_cast<int>((tRandState >> 16) & 0x7FFFu);
}

void rand15_fill(int* out, int count)
{
    std::uint32_t state = tRandState;
    for (int i = 0; i < count; ++i) {
        state = state * 214013u + 2531011u;
        out[i] = static_cast<int>((state >> 16) & 0x7FFFu);
    }
    tRandState = state;
}

void srand15(unsigned int seed)
{
    tRandState = seed;
}
