#pragma once

#include <functional>

class ToolManager;
class LayerManager;

// The plain interface through which the rest of the system reaches the painter core.
// It grows with the painter; what stands here is what the threading base relies on.
class PainterInterface
{
public:
    virtual ToolManager* GetToolManager() = 0;
    virtual LayerManager* GetLayerManager() = 0;
    // False from the start of a new artwork's set-up until its end.
    virtual bool IsArtworkInitialized() = 0;

    // Painter pause: blocks a non-painter caller until the main loop acknowledges it.
    virtual void Pause() {}
    virtual void Resume() {}
    // GUI pause: the painter thread waits while the GUI thread sits blocked.
    virtual void GuiPause() {}
    virtual void GuiResume() {}

    // Runs the function in the painter thread with the caller's undo and switch state.
    virtual void ExecKeepState(std::function<void()> const& fn, char const* name) { fn(); }

protected:
    ~PainterInterface() = default;
};
