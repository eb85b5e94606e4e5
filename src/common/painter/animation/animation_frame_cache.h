#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>

class QPixmap;

// Pictures of rendered animation frames, each valid while the render settings it was made with
// (the stamp: target iterations and sample factor) are the current ones. The pictures are owned.
class AnimationFrameCache
{
public:
    AnimationFrameCache() = default;
    ~AnimationFrameCache();
    AnimationFrameCache(AnimationFrameCache const&) = delete;
    AnimationFrameCache& operator=(AnimationFrameCache const&) = delete;

    // Replaces the frame's picture (taking ownership) and stamps it with the iterations and the
    // current sample factor.
    void Put(int frame, QPixmap* image, int iterations);
    // The frame's picture while it is cached and valid, else null.
    QPixmap* Get(int frame) const;
    bool IsValid(int frame) const;
    // Drops frames first .. first + count - 1; returns first + count, or first when count <= 0.
    int Remove(int first, int count);
    // Drops every picture.
    void Clear();

    int GetCount() const { return int(mImages.size()); }
    // Grows with every picture stored or dropped; the canvas compares it with the one it showed.
    uint64_t GetRevision() const { return mRevision.load(); }

    // The current stamp. The painter writes the sample factor in its own thread.
    std::atomic<int> mIterations{5000};
    std::atomic<float> mSampleFactor{1.0f};
    std::map<int, std::pair<int, float>> mStamps;
    std::map<int, QPixmap*> mImages;

private:
    std::atomic<uint64_t> mRevision{0};
};
