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

void srand15(unsigned int seed)
{
    tRandState = seed;
}
