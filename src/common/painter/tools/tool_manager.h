#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/base/callbacks.h"
#include "common/painter/image/image.h"
#include "common/painter/tools/tool.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class Brush;
class ImageOneFrame;
class QPainter;
class QThread;
struct AffineTransformMapper;

// The tools of one painter under their ids, and which one is current. It owns none of them.
// The stroke operations reach the current brush only while mToolsEnabled is set.
//
// The keyboard selects tools from the GUI thread while the painter thread strokes and switches
// tools itself, so the selection and every operation on the current brush take mMutex. The
// transform tool's Finish and the current-tool listeners are called without it (they may wait
// for other threads); they run in the order the selections took effect.
class ToolManager
{
public:
    using CurrentToolCallbacks = Callbacks_Impl<CALLBACKS_THREAD_AWARE, ToolId::Enum>;

    ToolManager();
    virtual ~ToolManager();

    ToolManager(ToolManager const&) = delete;
    ToolManager& operator=(ToolManager const&) = delete;

    // Replaces, without deleting, a tool registered under the same id.
    void AddTool(ToolId::Enum id, Tool* tool);
    // Null when no tool is registered under the id.
    Tool* GetTool(ToolId::Enum id);
    // An unregistered id becomes current with no current brush. The brush left stops its stroke,
    // unless that stroke is the field brush's render.
    void SetCurrentTool(ToolId::Enum id);
    // Held keys: nested switches return to the tool current before the first one.
    void SetTemporaryTool(ToolId::Enum id);
    void RestorePreviousTool();
    bool HasPreviousTool() const { return mPreviousId != ToolId::NONE; }
    // NONE stands for the last wet-media paint brush chosen.
    void SelectToolOrLastBrush(ToolId::Enum id);
    void AddCurrentToolCallback(QThread* thread, std::function<void(ToolId::Enum)> const& callback,
                                bool callNow);

    bool BeginStroke(AffineTransformMapper const& mapper);
    void Update(AffineTransformMapper const& mapper);
    // Both end the current brush's stroke, but never the field brush's render (its own driver does).
    void FinishStroke();
    void StopStroke();
    // Runs in the GUI thread while the painter paints: it does not wait for a brush step.
    BoundingBox<int> DrawCursor(QPainter* painter, float x, float y, AffineTransformMapper const& toView,
                                Image const* viewImage, Image::Color background);
    void IncreaseBrushSize();
    void DecreaseBrushSize();
    void SetBrushesImage(Image* image);
    void SetBrushesImageOneFrame(ImageOneFrame* image);

    ToolId::Enum GetCurrentToolId() const { return mCurrentId; }
    // While the transform tool is current, the brush that was current before it.
    Brush* GetCurrentBrush() const { return mpCurrentBrush; }

    // Written by the painter, the canvas widget, the placed picture and the GUI's pause guard.
    // While false, no stroke starts, steps or finishes and no cursor is drawn.
    std::atomic<bool> mToolsEnabled{true};
    std::atomic<bool> mCursorVisible{true};

private:
    // What a selection still has to tell once the lock is released.
    struct Notice
    {
        Tool* leftTransform; // the transform tool when it was left, else null
        ToolId::Enum id;
    };

    // Steps up to storing the new id; true when the caller must then run Notify.
    bool SelectLocked(ToolId::Enum id);
    void Notify();

    std::recursive_mutex mMutex; // recursive: a brush's stop may reach the manager again
    std::map<ToolId::Enum, Tool*> mTools;
    std::atomic<Brush*> mpCurrentBrush{nullptr};
    std::atomic<ToolId::Enum> mCurrentId{ToolId::NONE};
    std::atomic<ToolId::Enum> mPreviousId{ToolId::NONE};
    ToolId::Enum mLastBrushId = ToolId::WATERCOLOR;
    std::deque<Notice> mNotices;
    bool mNotifying = false; // one thread at a time hands the notices out, in order
    CurrentToolCallbacks mCurrentToolCallbacks;
};
