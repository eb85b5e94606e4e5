#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/base/callbacks.h"
#include "common/painter/base/coord2d.h"
#include "common/painter/image/image.h"
#include "common/painter/tools/tool.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ImageOneFrame;
class Mouse;
class ParameterFloat;
class QPainter;
class QThread;
class TimerStatistics;
struct AffineTransformMapper;

// A brush's cursor as a list of view points.
struct CursorOutline
{
    std::vector<Coord2d<float>> mPoints;
    std::vector<unsigned char> mColors; // four bytes a point; the generic cursor ignores them
    int mCount = 0;
    BoundingBox<int> mBox;
};

// The base of every painting tool. It owns the stroke life cycle the painter drives (BeginStroke,
// one Update per main-loop pass, FinishStroke or StopStroke), the pen pressure and the generic
// dotted cursor; a subclass paints in UpdateInternal.
class Brush : public Tool
{
    Q_OBJECT
public:
    using StrokeCallbacks = Callbacks_Impl<CALLBACKS_THREAD_AWARE>;
    using DrawingHook = std::function<BoundingBox<int>(ImageOneFrame*)>;

    // The pointer state is the painter's and is not owned.
    Brush(ToolId::Enum id, Mouse const* mouse, int width, int height);
    ~Brush() override;

    virtual void FinishStroke();
    virtual void StopStroke();
    virtual bool IsDrawing() const;
    virtual void ApplyEngineStep();
    // Dots of the outline, black over light pixels of the view image and white elsewhere.
    virtual BoundingBox<int> DrawCursor(QPainter* painter, float x, float y,
                                        AffineTransformMapper const& toView, Image const* viewImage,
                                        Image::Color background);
    virtual void IncreaseSize();
    virtual void DecreaseSize();
    // Takes effect at the next Update.
    virtual void SetWacomPressure(float pressure);
    // Null: the brush shows no outline.
    virtual CursorOutline* GetCursorOutline(float x, float y, float scale);
    virtual void BeginStrokeInternal(AffineTransformMapper const& toCanvas);

    // Does not call BeginStrokeInternal: the tool manager calls both, the painting threads only this.
    void BeginStroke();
    void Update(AffineTransformMapper const& toCanvas);
    void SetImage(Image* image);
    void SetImageOneFrame(ImageOneFrame* image);
    void AddStrokeBeganCallback(QThread* thread, std::function<void()> const& callback, bool callNow);
    void AddIdleUpdateCallback(QThread* thread, std::function<void()> const& callback, bool callNow);
    void SetDrawingHook(DrawingHook hook) { mDrawingHook = std::move(hook); }

    Mouse const* GetMouse() const { return mpMouse; }
    Image* GetImage() const { return mpImage; }
    ImageOneFrame* GetImageOneFrame() const { return mpImageOneFrame; }
    BoundingBox<int> const& GetDirtyBox() const { return mDirtyBox; }
    ParameterFloat* GetWacomPressure() const { return mWacomPressure.get(); }
    TimerStatistics* GetTimerStatistics() const { return mpTimerStatistics.get(); }
    int GetStepCount() const { return mStepCount; }
    float GetPressure() const { return mPressure; }
    float GetPrevPressure() const { return mPrevPressure; }
    bool IsPressureReceived() const { return mPressureReceived; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }

protected:
    // One step of the subclass. The step count already counts it, the pressure holds this step's
    // value and width and height are the target image's.
    virtual void UpdateInternal(AffineTransformMapper const& toCanvas) = 0;

    ImageOneFrame* mpImageOneFrame = nullptr;
    Mouse const* mpMouse;
    Image* mpImage = nullptr;
    BoundingBox<int> mDirtyBox;
    CursorOutline mCursorOutline;
    int mStepCount = 0;
    std::unique_ptr<ParameterFloat> mWacomPressure;
    float mPressure = 0.0f;
    float mPrevPressure = 0.0f;
    bool mPressureReceived = false;
    // The light-field painting thread steps its brush while the painter thread asks IsDrawing.
    std::atomic<bool> mDrawing{false};
    int mWidth;
    int mHeight;
    DrawingHook mDrawingHook;
    StrokeCallbacks mStrokeBeganCallbacks;
    StrokeCallbacks mIdleUpdateCallbacks;
    std::unique_ptr<TimerStatistics> mpTimerStatistics;

private:
    void ResetStroke();
};
