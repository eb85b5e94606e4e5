#pragma once

#include <cstdint>
#include <memory>

// The start points of the light-field render: up to 500 000 points spread evenly over a disk
// around the canvas centre, in groups of four x followed by four y, from a 96-bit xorshift
// generator with fixed seeds, so a render restarted from ResetState uses the same points.
// The buffer is allocated once, at its largest; sizes only choose how many groups are in use.
class RandomPointSampler
{
public:
    static constexpr int kMaxPoints = 500000;
    static constexpr int kMaxGroups = kMaxPoints / 4;

    // Throws std::bad_alloc when the buffer cannot be had.
    RandomPointSampler();
    RandomPointSampler(RandomPointSampler const&) = delete;
    RandomPointSampler& operator=(RandomPointSampler const&) = delete;
    ~RandomPointSampler();

    // One point per four pixels, in whole groups, at most kMaxPoints. The points are not touched.
    void SetSize(int width, int height);
    void SetCount(int n);
    void ResetState();
    // New points for every group in use, uniform over the disk of radius max(width, height) about
    // the centre. The generator carries on from where the last fill stopped.
    void Fill(float centerX, float centerY);

    // Group g is mpPoints[8g .. 8g + 7]: x0..x3, then y0..y3.
    float* mpPoints = nullptr;
    int mPointCount = kMaxPoints;
    int mGroupCount = kMaxGroups;
    int mWidth = 0;
    int mHeight = 0;
    uint32_t mState[3];
    std::unique_ptr<unsigned char[]> mpBuffer;

private:
    // One generator step and its output as a float in [0, 1).
    inline float NextUnit();
    void SetGroups(int64_t points);
};
