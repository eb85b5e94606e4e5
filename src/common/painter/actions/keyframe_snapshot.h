#pragma once

#include "common/painter/animation/animation.h"

#include <functional>
#include <memory>
#include <set>

// The keys an undo step keeps: the same shape as the animation's own table, but every key is the
// step's own flat copy (frame and value), never shared with the animation.
namespace keyframe_snapshot
{

// Records the parameter's key at the frame (-1: the current frame) into the table; nothing when
// there is none, so an earlier record for that frame stays.
void Store(KeyframeTable& table, Parameter* parameter, int frame);
// A copy whose keys are new objects.
KeyframeTable DeepCopy(KeyframeTable const& table);
// Removes every recorded key from the animation and drops the cached frames each removal reports.
void RemoveAll(KeyframeTable const& table);
// Sets every recorded key again, dropping the cached frames each change affects.
void SetAll(KeyframeTable const& table);
bool HasKeys(KeyframeTable const& table);

// Work on the animation runs in the GUI thread: at once when called there, posted otherwise.
// The work must own what it reads: the step that handed it over may be gone when it runs.
void RunInGuiThread(std::function<void()> work);

// Run after keyframe undo work so the timeline shows the result; the front end installs it.
void SetRepaintHook(std::function<void()> hook);
void RunRepaintHook();

} // namespace keyframe_snapshot
