#pragma once

#include <atomic>
#include <functional>

class Actions;

// The process-wide undo stack whose oldest entries are freed when memory runs out. The painter's
// set-up stores its stack here; a stack leaves the holder when it is destroyed.
class ActionsMemoryHolder
{
public:
    static ActionsMemoryHolder& Instance();

    void SetActions(Actions* actions) { mpActions.store(actions); }
    Actions* GetActions() const { return mpActions.load(); }
    // Forgets the stack when it is the one held.
    void Forget(Actions* actions);

private:
    ActionsMemoryHolder() = default;
    std::atomic<Actions*> mpActions{nullptr};
};

// ReleaseOldestActions on the held stack; false when none is held or nothing could be freed.
bool release_oldest_actions();

// Runs the operation; when it runs out of memory, frees memory through the handler (by default
// the oldest undo history) and runs it again from its start. True when it completed, false when
// nothing more could be freed. Other exceptions pass through.
bool exec_with_memory_retry(std::function<void()> const& operation,
                            std::function<bool()> const& outOfMemoryHandler = {});
