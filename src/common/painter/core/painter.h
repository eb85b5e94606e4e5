#pragma once

class PlacedPicture;

#include "common/painter/base/coord2d.h"
#include "common/painter/base/delayed_events.h"
#include "common/painter/base/events_buffer.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/core/mouse.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/tools/tool.h"
#include "common/painter/wetbrush/action_brush_stroke_fluid.h"
#include "common/painter/wetbrush/fluid_engine_type.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ActionBrushStrokeBitmap;
class ActionBrushStrokeEditable;
struct AffineTransformMapper;
class BrushIconControls;
class Fader;
class GLWidget;
class ImageWithMargin;
class Layer;
class LayerBitmap;
class LayerEditable;
class MouseRecorder;
class ToolTransform;
class QTimer;
class Renderer;
class TimerStatistics;
class TabletController;

// The painting core: owns one artwork and every engine part around it, and runs the timed main loop
// in its own thread. Built inside that thread (PainterThread), so its slots, timer and queued calls
// all run there. The rest of the program reaches it through PainterQtInterface and PainterInterface.
//
// Getters are unlocked reads of pointers that set-up stores once. Flags read across threads are
// atomic.
class Painter : public PainterQtInterface
{
    Q_OBJECT
public:
    explicit Painter(QObject* parent = nullptr);
    ~Painter() override;

    // Builds the canvas, viewport, layers, tools and timer, then a first artwork of the default size.
    void SetupPainterCore();
    // done runs inside the new-artwork set-up, once the old layers are gone.
    void SetupPainterCore(
        int width, int height, std::function<void()> done = [] {});
    void SetupPainterCore_Brushes();
    // The fader switch; made with the painter, so never null.
    Fader* GetFader() const { return mpFader.get(); }
    // While the canvas has shown nothing new for a while the main loop's passes come less often
    // (kRestPassInterval); input or a change brings the 33 ms pace back. Any thread.
    void SetResting(bool resting);
    bool IsResting() const { return mResting.load(); }
    // Ends a rest as SetResting(false) does and, when the painter was resting, emits RestEnded so
    // that the canvas ends its own. Any thread.
    void WakeFromRest() override;
    // True while work waits for the next pass of the main loop. Any thread.
    bool HasWaitingWork();
    static constexpr int kPassInterval = 33;
    static constexpr int kRestPassInterval = 500;

    // PainterInterface
    ToolManager* GetToolManager() override;
    BrushPickColor* GetBrushPickColor() override;
    Image* GetRenderImage() override;
    Palette* GetPalette() override;
    Canvas* GetCanvas() override;
    LayerManager* GetLayerManager() override;
    Viewport* GetViewport() override;
    Mouse* GetMouse() override;
    Mouse* GetGuiMouse() override;
    TimerStatistics* GetTimerStatistics() override;
    ImageOneFrame* GetImageOneFrame() override;
    BrushManagerOsmel* GetBrushManagerOsmel() override;
    TabletController* GetWacomController() override;
    bool IsArtworkInitialized() override;
    void SetArtworkSaved(bool saved) override;
    void SetupNewArtwork(float width, float height, std::function<void()> done, bool keepContent) override;
    // The same for an artwork whose done gives the canvas this safe margin: its margin images are
    // made with the canvas, before anything changes. A done that sets another margin has them made
    // after it.
    void SetupNewArtwork(float width, float height, int margin, std::function<void()> done, bool keepContent);
    void AddBeforeMainLoopEvent(std::function<void()> const& fn, bool runNow) override;
    void Pause() override;
    void Resume() override;
    void GuiPause() override;
    void GuiResume() override;
    void ExecKeepState(std::function<void()> const& fn, char const* name) override;
    bool IsDrawingBrushIcon() override;
    Canvas* GetCurrentCanvas() override;

    // PainterQtInterface
    QThread* GetThread() override;
    Actions* GetActions() override;
    Editor* GetEditor() override;
    QAbstractItemModel* GetItemModel() override;
    void SetItemModel(QAbstractItemModel* model) override;
    QImage* GetMarginImageInner() override;
    QImage* GetMarginImage() override;
    KestraFieldEditor* GetKestraFieldEditor() override;
    void SetGuiGradient(Gradient const& gradient) override;
    Gradient GetGuiGradient() override;
    void SetTracedColor(QColor color) override;
    void NotifyColorClicked(QColor color) override;
    void RepaintEditorVelkStroke(bool, EditorPath* path, int layerId) override;
    void SetStateOn(bool on) override;
    bool IsStateOn() override;
    void SetRepaintFinishedHint(bool hint) override;
    void SetPathPaintParams(EditorPathPaintParams const& params) override;
    void SelectCurrentLayerInGui() override;
    void StartMovingLayer() override;
    void CancelScalableImage() override;
    void PlaceScalableImage() override;
    ScalableImage* GetScalableImage() override;
    bool IsBusyWithInput() override;
    bool IsRenderingEnabled() override;
    void SetRenderingEnabled(bool enabled) override;

    // The program-specific part of every main-loop pass, with "MainLoopMutex" held.
    virtual void MainLoop_AppSpecific() = 0;

    // Pointer handlers, run by the main loop's pump (the canvas widget queues them).
    void UpdateMouse(Mouse const& mouse);
    void mousePressEvent();
    void SetMousePosition(Coord2d<float> position);
    void MouseRelease(Coord2d<float> position, int button);
    // Pumps the pointer-event buffer; true when it ran a press, a release or an in-stroke move.
    bool ProcessInputEvents(bool drainAll);
    void ReplayMouseStep();
    void RecordMouse_Process(QString const& file);
    // False when the file could not be read; the artwork is then left as it was.
    bool ReplayMouse_Process(QString const& file);

    // The canvas widget's handler of GuiPauseSignal, in the GUI thread: blocks it until the pause
    // ends.
    void BlockGuiWhilePaused();

    // Operations on the artwork, in the painter thread.
    void UpdateToolsEnabled();
    void UpdateBrushesTarget();
    void CreateBitmapStrokeAction() override { CreateBitmapStrokeAction(0); }
    // A change of a layer's pixels that the composed picture shows: the picture is composed again
    // and the animation's frames rendered from it before are dropped. Painter thread.
    void LayerPixelsChanged();
    void CreateBitmapStrokeAction(int kind);
    void CreateWetStrokeAction() override;
    // A whole-layer wet action of the given kind over the engine's interior, finished at once.
    void CreateWetStrokeAction(ActionBrushStrokeFluid::FluidActionType type);
    // The wet-media front a wet-media painter made; its whole-layer reports become undo steps.
    void SetFluid(Fluid* fluid);
    Fluid* GetFluid() override { return mpFluid; }
    // The wet-media engine set the command line asks for, read by a wet-media painter when it
    // sets up its brush manager; the portable set unless chosen otherwise. No OpenCL set is built:
    // asking for it reports that and keeps the portable one.
    void select_fluid_engine_opencl();
    void select_fluid_engine_cpp();
    void select_fluid_engine_simdmp();
    FluidEngineType::Enum GetSelectedFluidEngine() const { return mSelectedFluidEngine; }
    void FinishPendingStrokeActions();
    // Pushes the undo step of a finished strand stroke on the editable layer it was drawn on.
    void FinishEditableStrokeStage();
    bool HasPendingEditableAction() const { return mpPendingEditableAction != nullptr; }
    void FinishBitmapStrokeAction();
    void FinishWetStrokeAction();
    // Opens the undo action of a stroke pressed on a wet layer.
    void StartWetStrokeAction();
    void SetSavedState(bool saved);
    void SetMovingViewport(bool on);
    // Renders the light field at 1 / factor of the artwork's size; from any thread.
    void SetSampleFactor(float factor);

    // Timings from another thread (the canvas widget's paint) go through here: the table is shared.
    void AddTimerStatistics(std::string const& name, float seconds);
    // A copy taken under the table's lock.
    TimerStatistics GetTimerStatisticsCopy();
    // True when the main loop has the current tool drawing.
    bool IsToolDrawing();

    // Objects the canvas widget hands over before it sets the core up; none is owned.
    void SetRenderer(Renderer* renderer) { mpRenderer = renderer; }
    Renderer* GetRenderer() const { return mpRenderer; }
    void SetGuiMouse(Mouse* mouse) { mpGuiMouse = mouse; }
    // The canvas widget's placed picture, given twice: as itself for the GUI and as what the
    // painter asks of it.
    void SetScalableImage(ScalableImage* image, PlacedPicture* placed)
    {
        mpScalableImage = image;
        mpPlacedPicture = placed;
    }
    PlacedPicture* GetPlacedPicture() const { return mpPlacedPicture; }
    void SetGLWidget(GLWidget* widget) { mpGLWidget = widget; }
    void SetEditor(Editor* editor) { mpEditor = editor; }
    // The canvas widget's controls for drawing a new brush preset's icon.
    void SetBrushIcon(BrushIconControls* controls) { mpBrushIcon = controls; }
    BrushIconControls* GetBrushIcon() const { return mpBrushIcon; }
    // The canvas widget's flag that pointer input goes to the painter: clearing the layer and
    // finishing a drawing end the hand-over. The flag must outlive the painter thread.
    void SetPointerInPainterFlag(std::atomic<bool>* flag) { mpPointerInPainter = flag; }
    // Asks, in the GUI thread, whether a second stroke on an editable layer replaces the one it
    // holds; answers 1 for yes. Without it the stroke is refused and the layer kept.
    void SetReplaceStrokeQuestion(std::function<int()> ask) { mAskReplaceStroke = std::move(ask); }
    void SetKestraFieldEditor(KestraFieldEditor* editor) { mpKestraFieldEditor = editor; }
    // The main window's four hooks.
    // getGradient is called from the painter thread while the GUI thread may edit the gradient: it
    // returns a copy taken under the gradient's lock.
    void SetGuiHooks(std::function<Gradient()> getGradient, std::function<void(Gradient const&)> setGradient,
                     std::function<void(QColor)> setTracedColor, std::function<void()> selectCurrentLayer);

    EventsBuffer* GetEventsBuffer() { return &mEventsBuffer; }
    MouseRecorder* GetMouseRecorder() { return mpMouseRecorder.get(); }
    QString GetMouseRecorderFile() const { return mMouseRecorderFile; }
    QTimer* GetUpdateTimer() const { return mpUpdateTimer.load(); }
    bool IsCoreInitialized() const { return mCoreInitialized.load(); }
    // Called before the core set-up is sent to `builder` (the painter thread): until the set-up
    // ends, the getters of what it replaces give other threads nothing rather than a pointer being
    // written.
    void ExpectCoreFrom(QThread* builder) { mCoreBuilder = builder; }
    bool IsArtworkSaved() const { return mSaved.load(); }
    bool IsSavedInOwnFormat() const { return mSavedInOwnFormat.load(); }
    bool IsMovingViewport() const { return mMovingViewport.load(); }
    // True while a picture or a layer is being placed or transformed on the canvas.
    virtual bool IsScalableImageActive();
    float GetReplayDuration() const { return mReplayDuration; }

    // Written by the keyboard actions and the canvas widget.
    std::atomic<bool> mTemporaryToolKeyHeld{false};
    std::atomic<int> mSavedEditorMode{0};
    std::atomic<bool> mEditorModeSaved{false};
    // True while the program part's render loop runs; the canvas widget reads it for its cursor.
    std::atomic<bool> mFieldBrushPass{false};

signals:
    // A rest ended through WakeFromRest; emitted in the waking thread.
    void RestEnded();

public slots:
    void UpdateOldSnapPix();
    void StartPeriodicUpdate();
    void StopPeriodicUpdate();
    void MainLoop();
    void PreferencesChanged() override;
    void SetCanDraw(bool on);
    void CopyPaintParametersToEditorPath();
    bool IsEnabledColorTracing();
    void SetEnabledColorTracing(bool on);
    void Update();
    void RecordMouse();
    void RecordMouse(QString const& file);
    void ReplayMouse();
    void ReplayMouse(QString const& file);
    void SwitchRepaintingWholeCanvas();
    void SwitchDrawStrings();
    void ReinitStrings();
    void OnAboutToQuit();
    void StrokeRepaintThreadStarted();
    void StrokeRepaintThreadProgress(int, int, int, bool);
    void StrokeRepaintThreadFinished(bool, bool, bool);
    // The palette panel changed the palette: the light field is recoloured and the artwork marked
    // changed.
    void OnPaletteChanged();
    // The palette panel followed a palette value set elsewhere (an opened file, another panel, an
    // undo): the light field is recoloured; the change, when it is an edit, marks the artwork itself.
    void OnPaletteRefreshed();
    void RepaintAllEditableLayers();
    void DryFluidToActiveLayer();
    void OnActionFluidEnd(ActionBrushStrokeFluid::FluidActionType type);
    void ZoomIn();
    void ZoomOut();
    void Zoom100();
    void StartMovingViewport();
    void EndMovingViewport();
    void OnParametersChanged() override;
    void ClearCurrentLayer() override;
    void FinishDrawing() override;
    void Undo() override;
    void Redo() override;
    void SetIsDrawingBrushIcon(bool on) override;

protected:
    // ---- The program's part of the painter --------------------------------------------------
    // The framework knows no program layer or brush: a program's painter overrides these. Each
    // default leaves the artwork to the framework alone.

    // Builds the program's tools during the brush set-up, each handed to AdoptProgramTool, and
    // picks the tool that starts current.
    virtual void SetupProgramBrushes(ToolManager* tools, int width, int height);
    // Adds the program's first layers to an empty artwork that holds only the bitmap layer.
    virtual void AddDefaultProgramLayers(LayerManager* layers);
    // The program layer that renders from the palette at the sample factor; null when none.
    virtual LayerBitmap* ProgramRenderLayer();
    // The render is about to run at full resolution or not.
    virtual void SampleFactorChanging(bool fullResolution);
    // The render layer's image now has the new factor's size; the program's per-pixel data follows.
    // Runs with the GUI paused.
    virtual void ProgramRenderLayerResized(LayerBitmap* layer, int oldWidth, int oldHeight);
    // The render layer starts its render over.
    virtual void RestartProgramRender(LayerBitmap* layer);
    // The render layer draws its accumulated render again (its colours changed).
    virtual void RecomposeProgramRender(LayerBitmap* layer);
    // Clears the current layer when it is one of the program's; true when it did: no undo step then.
    virtual bool ClearProgramLayer(LayerBitmap* layer);
    // The current layer changed to this one; the program's tools follow it.
    virtual void ProgramCurrentLayerChanged(Layer* layer);
    // Hands one of the program's tools to the tool manager; the painter keeps it.
    void AdoptProgramTool(ToolId::Enum id, std::unique_ptr<Tool> tool);

    // The timer that drives the main loop: created (not started) with the painter as parent, 33 ms,
    // precise. Core set-up calls it; a second call keeps the first timer as a child.
    void CreateUpdateTimer();
    // Set by core set-up when everything exists; the main loop does nothing before.
    void SetCoreInitialized(bool on) { mCoreInitialized = on; }

private:
    // The object, unless core set-up is running in another thread than the caller's.
    template <class T>
    T* CoreObject(std::unique_ptr<T> const& object) const
    {
        QThread* const builder = mCoreBuilder.load();
        if (builder && !mCoreInitialized.load() && builder != QThread::currentThread())
            return nullptr;
        return object.get();
    }

protected:
    // The view mapping of pointer positions to canvas coordinates; the identity without a viewport.
    Coord2d<float> MapToCanvas(float x, float y);
    // Whether the program part should yield: before-main-loop work or a pause is waiting.
    bool IsSomethingWaiting();
    void StartUpdateTimer();
    void StopUpdateTimer();
    // The timer's interval for the pace asked for (painter thread).
    void ApplyPassInterval();
    // Puts a pass interval into the frame-time ring; answers the frames per second it now shows.
    float AddFrameInterval(long long nanoseconds);
    void InvalidateAll();
    // The current layer when it is one of the bitmap family, else null.
    LayerBitmap* CurrentBitmapLayer();
    int CurrentLayerType();
    static ImageWithMargin& GetMarginImages();
    // Ticks that found the main loop busy since the current stroke began.
    static void ClearLockedTicks();
    static TimerStatistics LockedTicksCopy();
    int CanvasWidth();
    int CanvasHeight();

    NamedMutex mMainLoopMutex{"MainLoopMutex", QMutex::Recursive};
    std::unique_ptr<ImageOneFrame> mpImageOneFrame;
    // The program's tools, kept from its brush set-up.
    std::vector<std::unique_ptr<Tool>> mProgramTools;
    std::unique_ptr<BrushPickColor> mpBrushPickColor;
    std::unique_ptr<ToolTransform> mpToolTransform;
    std::unique_ptr<Palette> mpPalette;
    std::unique_ptr<Canvas> mpCanvas;
    std::unique_ptr<ToolManager> mpToolManager;
    std::unique_ptr<LayerManager> mpLayerManager;
    std::unique_ptr<Viewport> mpViewport;
    std::unique_ptr<Image> mpRenderImage;
    std::unique_ptr<Actions> mpActions;
    // The undo action of the bitmap stroke being drawn.
    std::unique_ptr<ActionBrushStrokeBitmap> mpPendingBitmapAction;
    // The undo step of the strand stroke being drawn on an editable layer.
    std::unique_ptr<ActionBrushStrokeEditable> mpPendingEditableAction;
    // The undo action of the wet stroke being drawn, and the wet-media front (not owned).
    std::unique_ptr<ActionBrushStrokeFluid> mpPendingWetAction;
    Fluid* mpFluid = nullptr;
    std::atomic<FluidEngineType::Enum> mSelectedFluidEngine{FluidEngineType::CPP};
    std::unique_ptr<MouseRecorder> mpMouseRecorder;
    // The last pointer positions in canvas coordinates.
    std::deque<Coord2d<float>> mPositionHistory;
    int mPositionHistoryLimit = 3;
    Mouse mMouse;
    DelayedEvents mBeforeMainLoopEvents{"mBeforeMainLoopEvents"};
    DelayedEvents mStrokeRepaintThreadFinishedEvents{"mStrokeRepaintThreadFinishedEvents"};
    EventsBuffer mEventsBuffer;
    std::atomic<bool> mRepaintWholeCanvas{false};
    std::atomic<bool> mRepaintFinishedHint{true};
    std::atomic<bool> mRenderingEnabled{true};
    std::atomic<bool> mColorTracing{false};

private:
    std::string StatName(char const* name);
    void AddFrameTime();
    bool StartStroke();
    void UndoRedo(bool redo);
    // Recolours the light field after a palette change; an edit also marks the artwork changed.
    void PaletteChanged(bool edited);
    void StepBitmapStroke();
    void FinishBitmapStrokeStage();
    // The press of the strand brush on an editable layer; true when it asked to replace the stroke
    // (the press then ends without MouseClicked).
    bool PressStrandOnEditable(LayerBitmap* layer);
    void AskReplaceStroke(int layerId);
    void ReplaceStrokeAnswered(int answer, int layerId);
    // The brushes draw with positions shifted onto the brush icon.
    AffineTransformMapper IconMapper();
    // One step of a stroke on the brush icon: no layer and no undo step take part.
    void StepIconStroke();
    // The mutex the front end reads the brush icon under, while the brushes draw into it; else null.
    QMutex* IconCanvasMutex();
    void ClearPointerInPainter();
    void ClearEditableLayer(LayerEditable* layer);
    // The recorder notes the view the pointer positions were taken in.
    void NoteRecordingView();

    std::atomic<QTimer*> mpUpdateTimer{nullptr};
    // Mirrors the timer's state for the pausing threads, which must not ask the timer itself;
    // changed under the pause mutex, so a waiting Pause() sees every stop.
    std::atomic<bool> mUpdateTimerActive{false};
    std::atomic<bool> mResting{false};
    std::array<float, 10> mFrameTimes{};
    int mFrameTimesCount = 0;
    int mFrameTimesIndex = 0;
    std::chrono::system_clock::time_point mLastPassTime;

    Renderer* mpRenderer = nullptr;
    QAbstractItemModel* mpItemModel = nullptr;
    ScalableImage* mpScalableImage = nullptr;
    PlacedPicture* mpPlacedPicture = nullptr;
    std::unique_ptr<TabletController> mpWacomController;
    std::unique_ptr<Fader> mpFader;
    std::chrono::system_clock::time_point mReplayStartTime;
    float mReplayDuration = 0.0f;
    QString mMouseRecorderFile;
    std::function<Gradient()> mGetGuiGradient;
    std::function<void(Gradient const&)> mSetGuiGradient;
    std::function<void(QColor)> mSetTracedColor;
    std::function<void()> mSelectCurrentLayerInGui;
    std::atomic<bool> mCoreInitialized{false};
    std::atomic<QThread*> mCoreBuilder{nullptr};
    std::atomic<int> mStateCounter{0};
    Mouse* mpGuiMouse = nullptr;
    BrushIconControls* mpBrushIcon = nullptr;
    std::atomic<bool>* mpPointerInPainter = nullptr;
    std::function<int()> mAskReplaceStroke;
    std::atomic<bool> mSaved{true};
    std::atomic<bool> mSavedInOwnFormat{true};
    std::atomic<bool> mArtworkInitialized{false};
    std::atomic<bool> mMovingViewport{false};
    // The canvas widget's paint adds its timings from the GUI thread.
    QMutex mTimerStatisticsMutex;
    std::unique_ptr<TimerStatistics> mpTimerStatistics;
    GLWidget* mpGLWidget = nullptr;
    Editor* mpEditor = nullptr;
    KestraFieldEditor* mpKestraFieldEditor = nullptr;
    std::atomic<int> mPauseRequestCount{0};
    NamedMutex mPauseMutex{"Painter_pause_mutex", QMutex::NonRecursive};
    QWaitCondition mPauseCondition;
    int mGuiPauseCount = 0;
    bool mGuiBlocked = false; // the GUI thread sits in BlockGuiWhilePaused
    // A GuiPause() waits for the GUI thread; one waiting in Pause() serves it there.
    std::atomic<bool> mGuiPauseWanted{false};
    NamedMutex mGuiPauseMutex{"Painter_guipause_mutex", QMutex::NonRecursive};
    QWaitCondition mGuiPauseCondition;
    NamedMutex mMainLoopEndMutex{"PainterMainLoopEnd_mutex", QMutex::NonRecursive};
    QWaitCondition mMainLoopEndCondition;
};
