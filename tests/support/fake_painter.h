/*
 * Stands in for the painter in tests. Getters return either parts the test borrows into the public
 * pointers, which stay null unless set, or parts the fake owns (tools, actions, timer statistics,
 * the before-main-loop queue). Calls that change no other state are counted by name in a
 * mutex-guarded hash, which Calls reads from any thread. Flags that other threads read are
 * atomics. Tests set the parts they need before handing the painter to the code under test.
 */
#pragma once

#include "common/painter/actions/actions.h"
#include "common/painter/base/delayed_events.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/gradient.h"
#include "common/painter/tools/tool_manager.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <atomic>

// A painter for tests of the painter's neighbours. It hands out the parts a test gives it (all null
// unless set), stores what it is told, counts the calls that have no other visible effect and emits
// the signals a painter emits for them. Operations with a body in the interfaces keep that body,
// except the pauses, which it counts.
class FakePainter : public PainterQtInterface
{
    Q_OBJECT
public:
    // PainterInterface
    ToolManager* GetToolManager() override { return mHasToolManager ? &mTools : nullptr; }
    Palette* GetPalette() override { return mpPalette; }
    Canvas* GetCanvas() override { return mpCanvas; }
    LayerManager* GetLayerManager() override { return mpLayerManager; }
    Viewport* GetViewport() override { return mpViewport; }
    Mouse* GetMouse() override { return mpMouse; }
    Mouse* GetGuiMouse() override { return mpGuiMouse; }
    TimerStatistics* GetTimerStatistics() override { return &mTimerStatistics; }
    ImageOneFrame* GetImageOneFrame() override { return mpImageOneFrame; }
    // Always null; no field can set it.
    BrushManagerOsmel* GetBrushManagerOsmel() override { return nullptr; }
    TabletController* GetWacomController() override { return mpWacomController; }
    bool IsArtworkInitialized() override { return mArtworkInitialized; }
    // done runs before mArtworkInitialized is set, so inside done IsArtworkInitialized still
    // reports the earlier value (true unless the test cleared it).
    void SetupNewArtwork(float width, float height, std::function<void()> done, bool keepContent) override
    {
        Record("SetupNewArtwork");
        mArtworkWidth = width;
        mArtworkHeight = height;
        mKeepContent = keepContent;
        done();
        mArtworkInitialized = true;
    }
    // Tests run the queue where the main loop would: mBeforeMainLoopEvents.Process().
    void AddBeforeMainLoopEvent(std::function<void()> const& fn, bool runNow) override
    {
        // Nothing runs here unless DelayedEvents runs it now for runNow; the test runs the rest
        // with Process.
        mBeforeMainLoopEvents.Add(fn, runNow);
    }
    void SetIsDrawingBrushIcon(bool on) override
    {
        mDrawingBrushIcon = on;
        // The signal is emitted on every call, even when the mode does not change.
        emit DrawingBrushIconModeChanged(on);
    }
    bool IsDrawingBrushIcon() override { return mDrawingBrushIcon.load(); }
    // No pause happens: each pause and resume is only counted, so tests can check that calls come
    // in pairs by comparing the counts.
    void Pause() override { ++mPauses; }
    void Resume() override { ++mResumes; }
    void GuiPause() override { ++mGuiPauses; }
    void GuiResume() override { ++mGuiResumes; }

    // PainterQtInterface
    QThread* GetThread() override { return mpThread; }
    Actions* GetActions() override { return mHasActions ? &mActions : nullptr; }
    KestraFieldEditor* GetKestraFieldEditor() override { return mpKestraFieldEditor; }
    Editor* GetEditor() override { return mpEditor; }
    QAbstractItemModel* GetItemModel() override { return mpItemModel; }
    void SetItemModel(QAbstractItemModel* model) override { mpItemModel = model; }
    QImage* GetMarginImageInner() override { return mpMarginImageInner; }
    QImage* GetMarginImage() override { return mpMarginImage; }
    void Undo() override { Record("Undo"); }
    void Redo() override { Record("Redo"); }
    void SetGuiGradient(Gradient const& gradient) override
    {
        Record("SetGuiGradient");
        mGuiGradient = gradient;
    }
    Gradient GetGuiGradient() override { return mGuiGradient; }
    void SetTracedColor(QColor color) override { mTracedColor = color; }
    void NotifyColorClicked(QColor color) override { emit ColorClicked(color); }
    void RepaintEditorVelkStroke(bool, EditorPath*, int) override { Record("RepaintEditorVelkStroke"); }
    // Each true adds 1 and each false takes 1 away. After one SetStateOn(true) the counter is 1
    // and IsStateOn returns false; a matching SetStateOn(false) brings it back to 0, and IsStateOn
    // returns true again.
    void SetStateOn(bool on) override { mStateCounter += on ? 1 : -1; }
    bool IsStateOn() override { return mStateCounter == 0; }
    void SetRepaintFinishedHint(bool hint) override { mRepaintFinishedHint = hint; }
    void SetPathPaintParams(EditorPathPaintParams const&) override { Record("SetPathPaintParams"); }
    void OnParametersChanged() override { Record("OnParametersChanged"); }
    void ClearCurrentLayer() override { Record("ClearCurrentLayer"); }
    void SelectCurrentLayerInGui() override { Record("SelectCurrentLayerInGui"); }
    void StartMovingLayer() override { emit StartMovingLayer_signal(); }
    void CancelScalableImage() override { emit CancelScalableImage_signal(); }
    void PlaceScalableImage() override { emit PlaceScalableImage_signal(); }
    ScalableImage* GetScalableImage() override { return mpScalableImage; }
    bool IsBusyWithInput() override { return mBusyWithInput; }
    void FinishDrawing() override { Record("FinishDrawing"); }
    bool IsRenderingEnabled() override { return mRenderingEnabled; }
    void SetRenderingEnabled(bool enabled) override { mRenderingEnabled = enabled; }
    void BrushParametersApplied() override { Record("BrushParametersApplied"); }

    // How often an operation that only counts was called; callable from any thread.
    int Calls(QString const& operation) const
    {
        // An operation never recorded returns 0, the default of QHash::value.
        QMutexLocker lock(&mCallsMutex);
        return mCalls.value(operation);
    }

    // Owned parts; mTools and mActions are handed out only while mHasToolManager and mHasActions
    // stay true.
    ToolManager mTools;
    Actions mActions;
    TimerStatistics mTimerStatistics;
    // The queue AddBeforeMainLoopEvent fills; a test empties it with Process where the main loop
    // would.
    DelayedEvents mBeforeMainLoopEvents{"mBeforeMainLoopEvents"};
    // The GUI gradient starts from a transparent black color until SetGuiGradient replaces it.
    Gradient mGuiGradient{QColor(0, 0, 0, 0)};
    QColor mTracedColor;
    // What GetThread returns; null unless the test sets it.
    QThread* mpThread = nullptr;
    // Setting either flag false makes its getter return null, so tests can run code with that part
    // absent.
    bool mHasToolManager = true;
    bool mHasActions = true;

    // Borrowed parts, set by the test.
    Palette* mpPalette = nullptr;
    Canvas* mpCanvas = nullptr;
    LayerManager* mpLayerManager = nullptr;
    Viewport* mpViewport = nullptr;
    Mouse* mpMouse = nullptr;
    Mouse* mpGuiMouse = nullptr;
    ImageOneFrame* mpImageOneFrame = nullptr;
    TabletController* mpWacomController = nullptr;
    Editor* mpEditor = nullptr;
    KestraFieldEditor* mpKestraFieldEditor = nullptr;
    QAbstractItemModel* mpItemModel = nullptr;
    QImage* mpMarginImageInner = nullptr;
    QImage* mpMarginImage = nullptr;
    ScalableImage* mpScalableImage = nullptr;

    // Flags that other threads read.
    std::atomic<bool> mArtworkInitialized{true};
    std::atomic<bool> mDrawingBrushIcon{false};
    std::atomic<bool> mRepaintFinishedHint{true};
    std::atomic<bool> mBusyWithInput{false};
    std::atomic<bool> mRenderingEnabled{true};
    // The last arguments SetupNewArtwork received.
    float mArtworkWidth = 0.0f;
    float mArtworkHeight = 0.0f;
    bool mKeepContent = false;

    std::atomic<int> mStateCounter{0};
    std::atomic<int> mPauses{0}, mResumes{0}, mGuiPauses{0}, mGuiResumes{0};

private:
    // Keyed by the Latin-1 name; the mutex keeps counts from different threads from being lost.
    void Record(char const* operation)
    {
        QMutexLocker lock(&mCallsMutex);
        ++mCalls[QString::fromLatin1(operation)];
    }

    // Mutable so the const Calls can lock it.
    mutable QMutex mCallsMutex;
    QHash<QString, int> mCalls;
};
