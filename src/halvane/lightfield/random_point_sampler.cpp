/*
 * Makes the render's start points. The constructor allocates one oversized byte buffer, aligns a
 * zeroed float array inside it to 32 bytes, and seeds a three-word xorshift generator. SetSize or
 * SetCount choose how many groups of four points are in use. Fill draws each point by rejection
 * from the square around a disk, and ResetState returns the generator to its seeds.
 */
#include "halvane/lightfield/random_point_sampler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kSeedX = 123456789u;
constexpr uint32_t kSeedY = 362436069u;
constexpr uint32_t kSeedZ = 521288629u;
constexpr size_t kPointBytes = size_t(RandomPointSampler::kMaxGroups) * 8 * sizeof(float);
// Groups are one 32-byte unit each: aligned so, a group never straddles a cache line.
constexpr size_t kAlignment = 32;
// The extra kAlignment bytes cover the most that rounding up can skip.
constexpr size_t kBufferBytes = kPointBytes + kAlignment;
} // namespace

RandomPointSampler::RandomPointSampler()
    : mState{kSeedX, kSeedY, kSeedZ}
    , mpBuffer(new unsigned char[kBufferBytes])
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(mpBuffer.get());
    // Rounds up to a multiple of 32: start 0x1005 plus 31 is 0x1024, masked to 0x1020.
    const uintptr_t aligned = (start + kAlignment - 1) & ~uintptr_t(kAlignment - 1);
    if (aligned + kPointBytes > start + kBufferBytes)
        throw std::bad_alloc();
    mpPoints = reinterpret_cast<float*>(aligned);
    std::memset(mpPoints, 0, kPointBytes);
}

RandomPointSampler::~RandomPointSampler() = default;

void RandomPointSampler::SetGroups(int64_t points)
{
    // For example, 250000 points gives 62500 groups. Remainders are dropped, so 3 points gives 0
    // groups, and negatives clamp to 0.
    const int64_t groups = std::clamp<int64_t>(points / 4, 0, kMaxGroups);
    mGroupCount = int(groups);
    mPointCount = int(groups * 4);
}

void RandomPointSampler::SetSize(int width, int height)
{
    mWidth = width;
    mHeight = height;
    SetGroups((int64_t(width) * int64_t(height)) / 4);
}

void RandomPointSampler::SetCount(int n)
{
    SetGroups(n);
}

void RandomPointSampler::ResetState()
{
    mState[0] = kSeedX;
    mState[1] = kSeedY;
    mState[2] = kSeedZ;
}

inline float RandomPointSampler::NextUnit()
{
    uint32_t x = mState[0];
    x ^= x << 16;
    x ^= x >> 5;
    x ^= x << 1;
    const uint32_t t = x;
    mState[0] = mState[1];
    mState[1] = mState[2];
    mState[2] = t ^ mState[0] ^ mState[1];
    // The 23 random mantissa bits with the exponent of 1.0 give a float in [1, 2), so u - 1 lies
    // in [0, 1) in steps of 2^-23.
    const uint32_t bits = (mState[2] & 0x7FFFFFu) | 0x3F800000u;
    float u;
    std::memcpy(&u, &bits, sizeof u);
    return u - 1.0f;
}

void RandomPointSampler::Fill(float centerX, float centerY)
{
    // The radius is the longer side: 800 by 600 gives r = 800.
    const float r = float(std::max(mHeight, mWidth));
    const float d = r + r;
    const float r2 = r * r;
    for (int g = 0; g < mGroupCount; ++g) {
        float* group = mpPoints + 8 * size_t(g);
        for (int i = 0; i < 4; ++i) {
            float a;
            float b;
            do {
                // a and b are uniform on [-r, r). Pairs outside the circle are redrawn, so the
                // kept points are uniform over the disk; about π/4 of the tries pass.
                a = NextUnit() * d - r;
                b = NextUnit() * d - r;
            } while (a * a + b * b > r2);
            group[i] = a + centerX;
            group[4 + i] = b + centerY;
        }
    }
}
