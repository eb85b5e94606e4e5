#include "common/painter/base/random.h"

#include <array>
#include <cstdint>
#include <immintrin.h>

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

namespace
{
// s -> a s + c advances the generator by one step; Jump(k) gives the pair that advances it by k.
struct Jump
{
    std::uint32_t a = 1u;
    std::uint32_t c = 0u;
};

constexpr Jump jump(int k)
{
    Jump j;
    for (int i = 0; i < k; ++i) {
        j.a *= kMultiplier;
        j.c = j.c * kMultiplier + kIncrement;
    }
    return j;
}

// The 32 states after the first 1..32 steps from any state s, four vectors of eight lanes.
constexpr int kAvx2Block = 32;

struct Avx2Jumps
{
    std::uint32_t a[kAvx2Block];
    std::uint32_t c[kAvx2Block];
};

constexpr Avx2Jumps avx2_jumps()
{
    Avx2Jumps t{};
    for (int k = 0; k < kAvx2Block; ++k) {
        t.a[k] = jump(k + 1).a;
        t.c[k] = jump(k + 1).c;
    }
    return t;
}

constexpr Avx2Jumps kAvx2Jumps = avx2_jumps();
constexpr Jump kAvx2BlockJump = jump(kAvx2Block);
} // namespace

// Each block of 32 values comes from the state before it in one independent step per lane, so
// the multiplications do not wait for each other; only the block's state is carried along.
__attribute__((target("avx2"))) void rand15_fill_avx2(int* out, int count)
{
    std::uint32_t state = tRandState;
    __m256i a[4], c[4];
    for (int v = 0; v < 4; ++v) {
        a[v] = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(kAvx2Jumps.a + 8 * v));
        c[v] = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(kAvx2Jumps.c + 8 * v));
    }
    const __m256i low15 = _mm256_set1_epi32(0x7FFF);
    int i = 0;
    for (; i + kAvx2Block <= count; i += kAvx2Block) {
        const __m256i s = _mm256_set1_epi32(static_cast<int>(state));
        for (int v = 0; v < 4; ++v) {
            const __m256i lane = _mm256_add_epi32(_mm256_mullo_epi32(s, a[v]), c[v]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8 * v),
                                _mm256_and_si256(_mm256_srli_epi32(lane, 16), low15));
        }
        state = state * kAvx2BlockJump.a + kAvx2BlockJump.c;
    }
    const int left = count - i;
    if (left > 0) {
        const __m256i s = _mm256_set1_epi32(static_cast<int>(state));
        for (int v = 0; v * 8 < left; ++v) {
            const __m256i lane = _mm256_add_epi32(_mm256_mullo_epi32(s, a[v]), c[v]);
            const __m256i wanted = _mm256_cmpgt_epi32(_mm256_set1_epi32(left - 8 * v),
                                                      _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            _mm256_maskstore_epi32(out + i + 8 * v, wanted,
                                   _mm256_and_si256(_mm256_srli_epi32(lane, 16), low15));
        }
        state = state * kAvx2Jumps.a[left - 1] + kAvx2Jumps.c[left - 1];
    }
    tRandState = state;
}

void srand15(unsigned int seed)
{
    tRandState = seed;
}
