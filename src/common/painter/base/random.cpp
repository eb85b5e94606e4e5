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

namespace
{
constexpr std::uint32_t kMultiplier = 214013u;
constexpr std::uint32_t kIncrement = 2531011u;
constexpr int kLanes = 8;

// The generator advanced by kLanes steps at once: s -> a s + c.
constexpr std::uint32_t lanes_multiplier()
{
    std::uint32_t a = 1u;
    for (int i = 0; i < kLanes; ++i)
        a *= kMultiplier;
    return a;
}

constexpr std::uint32_t lanes_increment()
{
    std::uint32_t c = 0u;
    for (int i = 0; i < kLanes; ++i)
        c = c * kMultiplier + kIncrement;
    return c;
}
} // namespace

void rand15_fill(int* out, int count)
{
    std::uint32_t state = tRandState;
    int i = 0;
    if (count >= 2 * kLanes) {
        // kLanes interleaved runs of the same sequence, each jumping kLanes steps: the same values
        // in the same order, without one long chain of dependent multiplications.
        std::uint32_t lanes[kLanes];
        for (int k = 0; k < kLanes; ++k) {
            state = state * kMultiplier + kIncrement;
            lanes[k] = state;
            out[k] = static_cast<int>((state >> 16) & 0x7FFFu);
        }
        constexpr std::uint32_t a = lanes_multiplier();
        constexpr std::uint32_t c = lanes_increment();
        for (i = kLanes; i + kLanes <= count; i += kLanes) {
#pragma omp simd
            for (int k = 0; k < kLanes; ++k) {
                lanes[k] = lanes[k] * a + c;
                out[i + k] = static_cast<int>((lanes[k] >> 16) & 0x7FFFu);
            }
        }
        state = lanes[kLanes - 1];
    }
    for (; i < count; ++i) {
        state = state * kMultiplier + kIncrement;
        out[i] = static_cast<int>((state >> 16) & 0x7FFFu);
    }
    tRandState = state;
}

void srand15(unsigned int seed)
{
    tRandState = seed;
}
