#pragma once

#include "common/painter/animation/animation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class Parameter;

// The keys an undo step keeps: per parameter and frame one flat copy (frame and value) of a key,
// never shared with the animation. The records live in two plain arrays, so a step of many keys
// costs a few allocations to make and to free, not several per key.
class KeyframeSnapshot
{
public:
    // Records a copy of the key; an earlier record of the same parameter and frame is replaced.
    void Record(Parameter* parameter, int frame, std::vector<float> const& value);
    // Records the parameter's key at the frame (-1: the current frame); nothing when there is
    // none, so an earlier record for that frame stays.
    void Store(Parameter* parameter, int frame);

    bool Empty() const;
    // The same records with the same values.
    bool operator==(KeyframeSnapshot const& other) const;
    bool operator!=(KeyframeSnapshot const& other) const { return !(*this == other); }
    // The records as the animation's table shape (flat keys), for inspection.
    KeyframeTable ToTable() const;

    // Orders the records by parameter and frame and keeps the last record of each. Every read
    // does it first; a step does it before it hands its records to another thread.
    void Order() const;

    // Removes every recorded key from the animation and drops the cached frames each removal
    // reports; by parameter, then frame.
    void RemoveAll() const;
    // Sets every recorded key again, dropping the cached frames each change affects; by
    // parameter, then frame.
    void SetAll() const;

private:
    struct Entry
    {
        Parameter* mpParameter;
        int mFrame;
        uint32_t mAt;
        uint32_t mCount;
    };
    // Records arrive in any order and are ordered on the first read. A step is built and ordered
    // in one thread before it is shared, so later reads find them ordered and write nothing.
    mutable std::vector<Entry> mEntries;
    mutable std::vector<float> mValues;
    mutable bool mOrdered = true;
};

namespace keyframe_snapshot
{

// Work on the animation runs in the GUI thread: at once when called there, posted otherwise.
// The work must own what it reads: the step that handed it over may be gone when it runs.
void RunInGuiThread(std::function<void()> work);

// Run after keyframe undo work so the timeline shows the result; the front end installs it.
void SetRepaintHook(std::function<void()> hook);
void RunRepaintHook();

} // namespace keyframe_snapshot
