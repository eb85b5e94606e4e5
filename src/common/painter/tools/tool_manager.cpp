/*
 * Keeps the tools by id, the current and previous tool ids and the current brush, and forwards
 * stroke, cursor and size calls to that brush, all under one recursive mutex. A selection is split
 * in two steps: SelectLocked changes the state under the lock and queues a notice, and Notify then
 * hands the notices to callbacks outside the lock, in order. Only one caller hands out notices at
 * a time. A selection made while notices are being handed out, for example from a callback, is
 * queued and delivered by the loop already running. Stroke calls are ignored while the tools are
 * disabled.
 */
#include "common/painter/tools/tool_manager.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/tools/brush.h"

#include <QMetaObject>

namespace
{

// The field brush's stroke is the light field's render: the painter's main loop drives it and ends
// it at its target, and the render switch starts and stops it. Ending a pointer stroke (Escape, a
// release, the layer commands) or choosing another tool leaves the render running.
bool ended_with_the_tool(Brush const* brush)
{
    return brush->GetToolId() != ToolId::FIELD_BRUSH;
}

} // namespace

ToolManager::ToolManager() = default;

ToolManager::~ToolManager() = default;

void ToolManager::AddTool(ToolId::Enum id, Tool* tool)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // Registering an id that is already present replaces the earlier tool.
    mTools[id] = tool;
}

Tool* ToolManager::GetTool(ToolId::Enum id)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto const it = mTools.find(id);
    // Returns null for an unregistered id.
    return it == mTools.end() ? nullptr : it->second;
}

bool ToolManager::SelectLocked(ToolId::Enum id)
{
    // The caller must hold mMutex. Selecting the tool that is already current queues no notice.
    ToolId::Enum const left = mCurrentId;
    if (id == left)
        return false;
    Brush* brush = mpCurrentBrush;
    // A running stroke is stopped before the switch, unless it is the field brush's.
    if (brush && brush->IsDrawing() && mToolsEnabled && ended_with_the_tool(brush))
        brush->StopStroke();
    Tool* leftTransform = nullptr;
    // Remembers the transform tool being left, so Notify can call its Finish.
    if (left == ToolId::TRANSFORM) {
        auto it = mTools.find(ToolId::TRANSFORM);
        leftTransform = it != mTools.end() ? it->second : nullptr;
    }
    if (id == ToolId::NONE) {
        mpCurrentBrush = nullptr;
    } else if (id != ToolId::TRANSFORM) {
        // The transform tool leaves the current brush in place, so brush keys still reach it.
        mpCurrentBrush = qobject_cast<Brush*>(mTools[id]);
        // Only ids 7 through 13 are remembered as the last brush.
        if (id >= ToolId::WATERCOLOR && id <= ToolId::AIRBRUSH)
            mLastBrushId = id;
    }
    mCurrentId = id;
    mNotices.push_back({leftTransform, id});
    // Returns true only to the caller that becomes the one handing out notices.
    if (mNotifying)
        return false; // the thread handing out notices takes this one too
    mNotifying = true;
    return true;
}

void ToolManager::Notify()
{
    struct Release // a listener that throws leaves the later notices to the next selection
    {
        ToolManager* m;
        bool done = false;
        ~Release()
        {
            if (!done) {
                std::lock_guard<std::recursive_mutex> lock(m->mMutex);
                m->mNotifying = false;
            }
        }
    } release{this};
    // Takes one notice at a time under the lock and runs it without the lock, so callbacks can
    // select tools again.
    for (;;) {
        Notice notice;
        {
            std::lock_guard<std::recursive_mutex> lock(mMutex);
            if (mNotices.empty()) {
                mNotifying = false;
                release.done = true;
                return;
            }
            notice = mNotices.front();
            mNotices.pop_front();
        }
        // A picture still being placed is placed.
        if (notice.leftTransform)
            QMetaObject::invokeMethod(notice.leftTransform, "Finish", Qt::DirectConnection);
        mCurrentToolCallbacks.Process("ToolManager::SetCurrentTool", notice.id);
    }
}

void ToolManager::SetCurrentTool(ToolId::Enum id)
{
    bool notify;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        notify = SelectLocked(id);
    }
    if (notify)
        Notify();
}

void ToolManager::SetTemporaryTool(ToolId::Enum id)
{
    bool notify;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        // A second temporary tool is ignored until the first is restored. If the current tool is
        // NONE, the saved id is also NONE, and RestorePreviousTool then does nothing.
        if (mPreviousId != ToolId::NONE)
            return;
        mPreviousId = mCurrentId.load();
        notify = SelectLocked(id);
    }
    if (notify)
        Notify();
}

void ToolManager::RestorePreviousTool()
{
    bool notify;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        ToolId::Enum const previous = mPreviousId;
        if (previous == ToolId::NONE)
            return;
        notify = SelectLocked(previous);
        // Cleared after the selection, so the next temporary tool can be set.
        mPreviousId = ToolId::NONE;
    }
    if (notify)
        Notify();
}

void ToolManager::SelectToolOrLastBrush(ToolId::Enum id)
{
    bool notify;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        // NONE selects the last wet-media brush.
        notify = SelectLocked(id == ToolId::NONE ? mLastBrushId : id);
    }
    if (notify)
        Notify();
}

void ToolManager::AddCurrentToolCallback(QThread* thread, std::function<void(ToolId::Enum)> const& callback,
                                         bool callNow)
{
    // With callNow, the callback is also run with the current id.
    mCurrentToolCallbacks.AddAndExecute("ToolManager::AddCurrentToolCallback", thread, callback, callNow,
                                        mCurrentId.load());
}

bool ToolManager::BeginStroke(AffineTransformMapper const& mapper)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Brush* brush = mpCurrentBrush;
    // A new stroke is refused while one is already running.
    if (!brush || !mToolsEnabled || brush->IsDrawing())
        return false;
    brush->BeginStroke();
    brush->BeginStrokeInternal(mapper);
    return true;
}

void ToolManager::Update(AffineTransformMapper const& mapper)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Brush* brush = mpCurrentBrush;
    if (brush && mToolsEnabled)
        brush->Update(mapper);
}

void ToolManager::FinishStroke()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Brush* brush = mpCurrentBrush;
    if (brush && mToolsEnabled && ended_with_the_tool(brush))
        brush->FinishStroke();
}

void ToolManager::StopStroke()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Brush* brush = mpCurrentBrush;
    if (brush && mToolsEnabled && ended_with_the_tool(brush))
        brush->StopStroke();
}

BoundingBox<int> ToolManager::DrawCursor(QPainter* painter, float x, float y,
                                         AffineTransformMapper const& toView, Image const* viewImage,
                                         Image::Color background)
{
    Brush* brush = mpCurrentBrush;
    // Returns an empty box when there is no brush, the tools are disabled or the cursor is hidden.
    if (!brush || !mToolsEnabled || !mCursorVisible)
        return BoundingBox<int>();
    return brush->DrawCursor(painter, x, y, toView, viewImage, background);
}

void ToolManager::IncreaseBrushSize()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (Brush* brush = mpCurrentBrush)
        brush->IncreaseSize();
}

void ToolManager::DecreaseBrushSize()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (Brush* brush = mpCurrentBrush)
        brush->DecreaseSize();
}

void ToolManager::SetBrushesImage(Image* image)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // Every registered tool that is a Brush receives the image; other tools are skipped.
    for (auto const& entry : mTools)
        if (Brush* brush = qobject_cast<Brush*>(entry.second))
            brush->SetImage(image);
}

void ToolManager::SetBrushesImageOneFrame(ImageOneFrame* image)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    for (auto const& entry : mTools)
        if (Brush* brush = qobject_cast<Brush*>(entry.second))
            brush->SetImageOneFrame(image);
}
