/*
 * Keeps an undo step's keyframe copies as entries that point into one shared float array, and puts
 * them into or takes them out of the animation. Record appends in arrival order and only notes
 * when that order breaks. Order, which every read, comparison and apply calls first, sorts by
 * parameter then frame, keeps the last record of each key and rebuilds both arrays without gaps. A
 * separate namespace holds a mutex-guarded repaint callback and a helper that hands work to the
 * GUI thread.
 */
#include "common/painter/actions/keyframe_snapshot.h"

#include "common/painter/base/functor_call.h"

#include <algorithm>
#include <functional>

#include <QMutex>
#include <QMutexLocker>

namespace
{
// Compares parameter addresses first, then frames; std::less gives a total order even for
// unrelated pointers, where a plain < would not.
bool entry_before(Parameter* p, int f, Parameter* q, int g)
{
    return p != q ? std::less<Parameter*>()(p, q) : f < g;
}
} // namespace

void KeyframeSnapshot::Record(Parameter* parameter, int frame, std::vector<float> const& value)
{
    if (!mEntries.empty()) {
        Entry const& last = mEntries.back();
        // Equal keys also clear mOrdered, so recording the same parameter and frame again makes
        // Order drop the earlier record.
        if (!entry_before(last.mpParameter, last.mFrame, parameter, frame))
            mOrdered = false;
    }
    // mAt is the record's offset into mValues and mCount its length; e.g. with 5 floats already
    // stored, a 3-float value gets mAt 5 and mCount 3 and fills indices 5 to 7.
    mEntries.push_back({parameter, frame, uint32_t(mValues.size()), uint32_t(value.size())});
    mValues.insert(mValues.end(), value.begin(), value.end());
}

void KeyframeSnapshot::Store(Parameter* parameter, int frame)
{
    // The record takes the found key's own frame rather than the argument as passed, so the stored
    // frame is whatever FindKeyframe resolved.
    if (Keyframe const* key = Animation::Instance()->FindKeyframe(parameter, frame))
        Record(parameter, key->mFrame, key->mValue);
}

void KeyframeSnapshot::Order() const
{
    if (mOrdered)
        return;
    // Set first; a second call on already ordered records returns at once.
    mOrdered = true;
    // Stable, so among records of one key the last one stays last.
    std::stable_sort(mEntries.begin(), mEntries.end(), [](Entry const& a, Entry const& b) {
        return entry_before(a.mpParameter, a.mFrame, b.mpParameter, b.mFrame);
    });
    std::vector<Entry> entries;
    std::vector<float> values;
    entries.reserve(mEntries.size());
    values.reserve(mValues.size());
    // After the stable sort, records of one key sit together in arrival order, so skipping every
    // entry whose successor has the same key keeps only the last; e.g. (P,3,a) then (P,3,b) keeps
    // b.
    for (size_t i = 0; i < mEntries.size(); ++i) {
        Entry const& e = mEntries[i];
        if (i + 1 < mEntries.size() && mEntries[i + 1].mpParameter == e.mpParameter &&
            mEntries[i + 1].mFrame == e.mFrame)
            continue;
        // Values are copied into a fresh array, so dropped records leave no gaps and each mAt is
        // rebased to the new offset.
        entries.push_back({e.mpParameter, e.mFrame, uint32_t(values.size()), e.mCount});
        values.insert(values.end(), mValues.begin() + e.mAt, mValues.begin() + e.mAt + e.mCount);
    }
    mEntries.swap(entries);
    mValues.swap(values);
}

bool KeyframeSnapshot::Empty() const
{
    Order();
    return mEntries.empty();
}

bool KeyframeSnapshot::operator==(KeyframeSnapshot const& other) const
{
    Order();
    other.Order();
    // Both sides are sorted and free of duplicates, so entries can be matched by index.
    if (mEntries.size() != other.mEntries.size())
        return false;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        Entry const& a = mEntries[i];
        Entry const& b = other.mEntries[i];
        // Offsets may differ between the two snapshots; only the values each entry points at are
        // compared.
        if (a.mpParameter != b.mpParameter || a.mFrame != b.mFrame || a.mCount != b.mCount ||
            !std::equal(mValues.begin() + a.mAt, mValues.begin() + a.mAt + a.mCount, other.mValues.begin() + b.mAt))
            return false;
    }
    return true;
}

KeyframeTable KeyframeSnapshot::ToTable() const
{
    Order();
    KeyframeTable table;
    // Each key gets a new Keyframe holding its own copy of the values, so the table shares no
    // storage with the snapshot.
    for (Entry const& e : mEntries)
        table[e.mpParameter][e.mFrame] = std::make_shared<Keyframe>(
            e.mFrame, std::vector<float>(mValues.begin() + e.mAt, mValues.begin() + e.mAt + e.mCount));
    return table;
}

void KeyframeSnapshot::RemoveAll() const
{
    Order();
    Animation* animation = Animation::Instance();
    for (Entry const& e : mEntries) {
        // The removal reports a pair of frames, which is passed to the frame cache in swapped
        // order, second then first.
        std::pair<int, int> const span = animation->RemoveKeyframe(e.mpParameter, e.mFrame);
        animation->mFrameCache.Remove(span.second, span.first);
    }
}

void KeyframeSnapshot::SetAll() const
{
    Order();
    Animation* animation = Animation::Instance();
    // One Keyframe is reused for every entry, so its value vector is reassigned rather than made
    // anew each time.
    Keyframe key(0, {});
    for (Entry const& e : mEntries) {
        key.mFrame = e.mFrame;
        key.mValue.assign(mValues.begin() + e.mAt, mValues.begin() + e.mAt + e.mCount);
        animation->SetKeyframe(e.mpParameter, key, true);
    }
}

namespace keyframe_snapshot
{

void RunInGuiThread(std::function<void()> work)
{
    exec_in_gui_thread(work, "");
}

namespace
{
QMutex gHookMutex;
std::function<void()>& hook()
{
    // A function-local static, constructed on first use.
    static std::function<void()> h;
    return h;
}
} // namespace

void SetRepaintHook(std::function<void()> h)
{
    QMutexLocker lock(&gHookMutex);
    hook() = std::move(h);
}

void RunRepaintHook()
{
    // The hook is copied under the lock and called after the lock is released, so a hook that
    // calls SetRepaintHook does not block on the non-recursive mutex.
    std::function<void()> h;
    {
        QMutexLocker lock(&gHookMutex);
        h = hook();
    }
    if (h)
        h();
}

} // namespace keyframe_snapshot
