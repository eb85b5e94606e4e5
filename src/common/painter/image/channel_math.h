#pragma once

#include <cstdint>
#include <cstring>

// The float nearest 1/255. Byte-to-fraction steps multiply by it instead of dividing by 255, and
// results are fixed to the last bit, so every such step uses this one constant.
constexpr float kInv255 = 0.003921569f;

namespace channel_math
{

// a where c holds, else b, picked with bit masks: both are computed first, so loops over pixels
// get no branch that would keep them from vectorising.
inline __attribute__((always_inline)) float Select(bool c, float a, float b)
{
    const uint32_t mask = 0u - static_cast<uint32_t>(c);
    uint32_t ai, bi;
    std::memcpy(&ai, &a, 4);
    std::memcpy(&bi, &b, 4);
    const uint32_t ri = (ai & mask) | (bi & ~mask);
    float r;
    std::memcpy(&r, &ri, 4);
    return r;
}

// How code shared by vectorised pixel loops and scalar callers picks between two computed values:
// with Select in the loops, and with a plain condition in scalar code, which runs faster there
// (Select's masks move each value between float and integer registers). Both pick the same value.
struct VectorPick
{
    static inline __attribute__((always_inline)) float Pick(bool c, float a, float b)
    {
        return Select(c, a, b);
    }
};

struct ScalarPick
{
    static inline __attribute__((always_inline)) float Pick(bool c, float a, float b) { return c ? a : b; }
};

} // namespace channel_math
