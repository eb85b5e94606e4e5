#pragma once

#include <functional>

class BrushKestra;
class BrushManagerOsmel;
class BrushPickColor;
class BrushVelk;
class Canvas;
class Fluid;
class Image;
class ImageOneFrame;
class LayerManager;
class Mouse;
class Palette;
class TimerStatistics;
class Tool;
class ToolManager;
class Viewport;
class TabletController;

// The plain interface through which panels, undo actions, worker threads and file formats reach the
// painter core: getters of its parts, set-up, pause and hand-over to the painter thread.
// Getters are unlocked reads of pointers that set-up stores once; callers in any thread may use them.
// The declaration order is the virtual-table order, so keep it.
class PainterInterface
{
public:
    virtual ToolManager* GetToolManager() = 0;
    // Tool slots that carry nothing in this program; every caller must expect null.
    virtual Tool* GetReservedTool1() { return nullptr; }
    virtual Tool* GetReservedTool2() { return nullptr; }
    // The strand brush; this program has none, so callers must expect null.
    virtual BrushVelk* GetBrushVelk() { return nullptr; }
    virtual Tool* GetReservedTool3() { return nullptr; }
    virtual BrushKestra* GetBrushKestra() { return nullptr; }
    virtual BrushPickColor* GetBrushPickColor() { return nullptr; }
    virtual Tool* GetReservedTool4() { return nullptr; }
    virtual Tool* GetReservedTool5() { return nullptr; }
    virtual Tool* GetReservedTool6() { return nullptr; }
    virtual Tool* GetReservedTool7() { return nullptr; }
    virtual Tool* GetReservedTool8() { return nullptr; }
    virtual Tool* GetReservedTool9() { return nullptr; }
    virtual Tool* GetReservedTool10() { return nullptr; }
    virtual Tool* GetReservedTool11() { return nullptr; }
    virtual Tool* GetReservedTool12() { return nullptr; }
    virtual Tool* GetReservedTool13() { return nullptr; }
    virtual Tool* GetReservedTool14() { return nullptr; }
    virtual Tool* GetReservedTool15() { return nullptr; }
    virtual Tool* GetReservedTool16() { return nullptr; }
    virtual Tool* GetReservedTool17() { return nullptr; }
    virtual Palette* GetPalette() = 0;
    // The artwork's canvas.
    virtual Canvas* GetCanvas() = 0;
    virtual LayerManager* GetLayerManager() = 0;
    virtual Viewport* GetViewport() = 0;
    // The painter thread's pointer state.
    virtual Mouse* GetMouse() = 0;
    // The pointer state as the GUI thread keeps it.
    virtual Mouse* GetGuiMouse() = 0;
    virtual TimerStatistics* GetTimerStatistics() = 0;
    virtual ImageOneFrame* GetImageOneFrame() = 0;
    // The wet-media engine; null in this program, so callers must expect null.
    virtual BrushManagerOsmel* GetBrushManagerOsmel() = 0;
    // The wet-media front; null until a wet-media painter creates one.
    virtual Fluid* GetFluid() { return nullptr; }
    virtual Image* GetRenderImage() { return nullptr; }
    virtual TabletController* GetWacomController() = 0;
    // False from the start of a new artwork's set-up until its end.
    virtual bool IsArtworkInitialized() = 0;

    // Finish the pending stroke on a bitmap or wet layer into an undo action.
    virtual void CreateBitmapStrokeAction() {}
    virtual void CreateWetStrokeAction() {}
    virtual void SetArtworkSaved(bool saved) {}
    // done runs once after the old layers are cleared and may create the first layers; it must not be
    // empty. keepContent keeps the layers and keyframes and only resizes.
    virtual void SetupNewArtwork(float width, float height, std::function<void()> done, bool keepContent) = 0;
    virtual void ReservedHook() {}
    // Runs fn before the next main-loop pass; with runNow, at once where the painter allows it.
    virtual void AddBeforeMainLoopEvent(std::function<void()> const& fn, bool runNow) = 0;
    virtual void SetIsDrawingBrushIcon(bool on) = 0;
    virtual void PreferencesChanged() {}
    virtual float GetReservedValue() { return 0.0f; }

    // Painter pause: blocks a non-painter caller until the main loop acknowledges it.
    virtual void Pause() {}
    virtual void Resume() {}
    // GUI pause: the painter thread waits while the GUI thread sits blocked.
    virtual void GuiPause() {}
    virtual void GuiResume() {}

    // Runs the function in the painter thread with the caller's undo and switch state. A painter
    // without a thread of its own runs it at once.
    virtual void ExecKeepState(std::function<void()> const& fn, char const* name) { fn(); }

    // The drawing-brush-icon mode: while it is on the brushes draw into the icon's own small canvas.
    virtual bool IsDrawingBrushIcon() { return false; }
    // The canvas being drawn: the icon's canvas while that mode is on, else the artwork's
    // (GetCanvas, which stays the artwork's for everything that composes or saves it).
    virtual Canvas* GetCurrentCanvas() { return GetCanvas(); }

protected:
    // Painters are deleted through their own class, never through this interface.
    ~PainterInterface() = default;
};
