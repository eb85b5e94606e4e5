#pragma once

#include "common/qt/timeline/frame_store.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <cstdint>

class AnimationFrameCache;
class DialogProcessing;
class QWidget;
class VideoEncoder;

// What render mode needs of the artwork: the light-field layer's progress, moving the animation
// to a frame (which asks the layer for its render) and the finished picture.
class RenderHost
{
public:
    virtual ~RenderHost() = default;
    virtual bool HasLightField() = 0;
    virtual int TargetIterations() = 0;
    virtual int IterationsDone() = 0;
    // Sets the animation to the frame, applies its values and asks for the frame's render.
    virtual void GoToFrame(int frame) = 0;
    // Applies the frame's values and lets the render under way, or stopped short of its target,
    // go on from where it stands.
    virtual void ContinueFrame(int frame) = 0;
    // Whether the fields were moved on the canvas since the render was last switched on; clears
    // the mark.
    virtual bool TakeFieldsChanged() { return false; }
    // The canvas, or only the artwork inside its safe-boundary margin, copied while the painter
    // waits; null when it could not be copied.
    virtual QImage CopyFrame(bool artworkOnly) = 0;
    virtual QSize CanvasSize() = 0;
    // While rendering, pointer input does not edit the fields.
    virtual void SetInputEnabled(bool) {}
};

// Render mode: the light-field layer renders the animation frame by frame, each finished frame
// going into the frame cache or, in a final render, into a frame file; a final render of a video
// then runs the encoder. Everything runs in the GUI thread.
class RenderMode : public QObject
{
    Q_OBJECT
public:
    RenderMode(QWidget* dialogParent, QObject* parent = nullptr);
    ~RenderMode() override;

    void SetHost(RenderHost* host) { mpHost = host; }
    bool IsRenderMode() const { return mRenderMode; }
    bool IsEncoding() const;
    DialogProcessing* GetDialog() const { return mpDialog; }

    // Free bytes of the frame cache: the budget less what is used, never below 0, and no more
    // than 0.9 of the available physical memory.
    static uint64_t FreeBytes(uint64_t budget, uint64_t used, uint64_t available);
    // The cache's budget in bytes: "memory" of the group "animation"; a value that is no number
    // counts as the default.
    static uint64_t ReadBudget();
    // Evicts one frame: the first when current lies after every cached frame, else the last.
    // False when the cache was empty.
    static bool Evict(AnimationFrameCache& cache, int current);
    // Whether a frame of frameBytes fits; evicts one cached frame when little is left.
    static bool HasRoom(AnimationFrameCache& cache, int current, uint64_t canvasBytes, uint64_t budget,
                        uint64_t available);

    // The first and last keyed frame of every track together; false when nothing is keyed.
    static bool KeyedSpan(int& first, int& last);

signals:
    void RenderModeChanged(bool on);
    void FinalRenderFinished();
    // The timeline shows the frame the render is on; -1 for the animation's current frame.
    void ShowFrame(int frame);

public slots:
    void StartRender(bool start);
    void OnRepaintStarted();
    void OnRepaintFinished(bool highQuality, bool, bool);

private slots:
    void OnEncoderProgress(int frame, int pass);
    void OnEncoderFinished(bool ok, QString message);

private:
    bool PrepareFinalRender(QString* error);
    void FinalFrameDone(int frame);
    void CacheFrameDone(int frame);
    void StartEncoding();
    void EndWithError(QString const& message);
    void Advance(int next);
    // The first frame to render: another frame is rendered anew; the frame on the canvas is
    // stored when it is finished and continued when it was interrupted.
    void Begin(int frame, int previous);

    RenderHost* mpHost = nullptr;
    DialogProcessing* mpDialog = nullptr;
    VideoEncoder* mpEncoder = nullptr;
    FrameStore mStore;
    FinalRenderValues mValues;
    bool mRenderMode = false;
    bool mFinal = false;
    bool mSwitching = false;
    int mFirst = 1;
    int mLast = 1;
    // The frame last asked for, and whether a repaint has started for it since.
    int mRequestedFrame = 0;
    bool mRepaintStarted = false;
};
