/*
 * Keeps the owned picture of each rendered frame beside a stamp of the iterations and sample
 * factor it was made with. A picture is served only while its stamp equals the current mIterations
 * and mSampleFactor, so changing either invalidates every frame without deleting any. Put, Remove
 * and Clear delete the pictures they replace or drop, and each advances the revision.
 */
#include "common/painter/animation/animation_frame_cache.h"

#include <QPixmap>
#include <algorithm>
#include <climits>
#include <cstdint>

AnimationFrameCache::~AnimationFrameCache()
{
    // Pictures still held belong to the cache, so they are deleted with it.
    for (auto& entry : mImages)
        delete entry.second;
}

void AnimationFrameCache::Put(int frame, QPixmap* image, int iterations)
{
    auto it = mImages.find(frame);
    // Putting the same pointer again only restamps it; deleting it here would leave a dangling
    // entry.
    if (it != mImages.end() && it->second != image)
        delete it->second;
    mStamps[frame] = std::make_pair(iterations, mSampleFactor.load());
    mImages[frame] = image;
    ++mRevision;
}

bool AnimationFrameCache::IsValid(int frame) const
{
    auto image = mImages.find(frame);
    if (image == mImages.end() || !image->second)
        return false;
    auto stamp = mStamps.find(frame);
    const std::pair<int, float> s = stamp == mStamps.end() ? std::make_pair(0, 0.0f) : stamp->second;
    return s.first == mIterations.load() && s.second == mSampleFactor.load();
}

QPixmap* AnimationFrameCache::Get(int frame) const
{
    return IsValid(frame) ? mImages.at(frame) : nullptr;
}

int AnimationFrameCache::Remove(int first, int count)
{
    if (count <= 0)
        return first;
    // Only frames that are held are visited, so a long span costs nothing.
    const int64_t end = int64_t(first) + count;
    for (auto it = mImages.lower_bound(first); it != mImages.end() && it->first < end;) {
        delete it->second;
        it = mImages.erase(it);
        ++mRevision;
    }
    for (auto it = mStamps.lower_bound(first); it != mStamps.end() && it->first < end;)
        it = mStamps.erase(it);
    return int(std::min<int64_t>(end, INT_MAX));
}

void AnimationFrameCache::Clear()
{
    if (mImages.empty())
        return;
    mStamps.clear();
    for (auto& entry : mImages)
        delete entry.second;
    mImages.clear();
    ++mRevision;
}
