/*
 * Runs the painter thread's machinery. A QTimer calls Update each pass; Update takes the main-loop
 * lock and runs MainLoop, which handles queued work, input samples, replay steps and the stroke
 * stages, and times each part. Other threads coordinate through Pause and Resume: they count
 * requests and wait until a tick stops the timer. GuiPause and GuiResume make the GUI thread hold
 * itself while painter work needs it held. Resting lengthens the timer interval and queued work
 * ends the rest. Pointer states can be recorded once per pass into a MouseRecorder, and replayed
 * one per pass inside a single outer pass.
 */
#include "common/painter/core/painter.h"

#include "common/painter/actions/action_brush_stroke_bitmap.h"
#include "common/painter/actions/action_brush_stroke_editable.h"
#include "common/painter/core/brush_icon_controls.h"
#include "common/painter/actions/actions.h"
#include "common/painter/base/dbg.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/keep_state.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/base/stage_timer.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/mouse_recorder.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/brush.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/tools/tool_transform.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/painter/core/fader.h"
#include "common/painter/core/tablet_controller.h"
#include "common/painter/base/error_report.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace
{

char const* const kSource = "src/common/painter/painter";

using Clock = std::chrono::system_clock;

// The elapsed time goes through nanoseconds so short stages are not truncated; 1.5 ms gives
// 0.0015.
float seconds_since(Clock::time_point start)
{
    auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return float(ns) * 1e-9f;
}

// Ticks that found the main loop busy, between the start of a stroke and its undo action.
struct LockedTickStatistics
{
    QMutex mutex;
    TimerStatistics table;
};

LockedTickStatistics& locked_tick_statistics()
{
    // A function-local static is built on first use, and C++ makes that construction thread-safe.
    static LockedTickStatistics instance;
    return instance;
}

// Set while a pass runs the passes of an input replay nested inside itself.
std::atomic<bool> gReplayRun{false};

} // namespace

// The reset is done under the table's mutex, so a concurrent Update never counts into a
// half-replaced table.
void Painter::ClearLockedTicks()
{
    LockedTickStatistics& locked = locked_tick_statistics();
    QMutexLocker lock(&locked.mutex);
    locked.table = TimerStatistics();
}

// The copy is made under the lock, so the caller can read it without holding the mutex.
TimerStatistics Painter::LockedTicksCopy()
{
    LockedTickStatistics& locked = locked_tick_statistics();
    QMutexLocker lock(&locked.mutex);
    return locked.table;
}

Painter::Painter(QObject* parent)
    : PainterQtInterface(parent)
    , mLastPassTime(Clock::now())
{
    StageTimer timer(kSource, "Painter");
    setObjectName("Painter");
    timer.Stage(1);
    {
        StageTimer scope(kSource, "operator()");
        mpPalette = std::make_unique<Palette>();
        // The basic colour starts as opaque white.
        mpPalette->mBasicColor = ColorAuc(255, 255, 255, 255);
        scope.Stage(6);
    }
    timer.Stage(1);
    mpTimerStatistics = std::make_unique<TimerStatistics>();
    timer.Stage(3);
    mpMouseRecorder = std::make_unique<MouseRecorder>();
    mMouseRecorderFile = "mouse_recorder.dat";
    timer.Stage(4);
    timer.Stage(6);
    mRepaintWholeCanvas = false;
    mpScalableImage = nullptr;
    timer.Stage(9);
    mpWacomController = make_tablet_controller(this);
    mpFader = std::make_unique<Fader>(this);
    // Toggling the fader changes what brushes paint on, so the brushes are retargeted and the
    // whole view is redrawn.
    connect(mpFader.get(), &Fader::Toggled, this, [this] {
        UpdateBrushesTarget();
        InvalidateAll();
    });
    // The queued connection runs the progress slot in the painter object's thread, whichever
    // thread emits.
    connect(this, QOverload<int, int, int, bool>::of(&PainterQtInterface::Progress), this,
            &Painter::StrokeRepaintThreadProgress, Qt::QueuedConnection);
    connect(this, &PainterQtInterface::RepaintStarted, this, &Painter::StrokeRepaintThreadStarted);
    connect(this, &PainterQtInterface::RepaintFinished, this, &Painter::StrokeRepaintThreadFinished);
    // The quit hook is connected only when an application object exists.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Painter::OnAboutToQuit);
    timer.Stage(10);
}

Painter::~Painter()
{
    std::cerr << "Painter Statistics:"
              << "\n";
    {
        // Other threads may be adding timings, so the dump holds the same mutex.
        QMutexLocker lock(&mTimerStatisticsMutex);
        std::cerr << *mpTimerStatistics;
    }
    std::cerr << "\n";
}

// ---- getters ----------------------------------------------------------------------------------

ToolManager* Painter::GetToolManager()
{
    return CoreObject(mpToolManager);
}

Palette* Painter::GetPalette()
{
    return mpPalette.get();
}

Canvas* Painter::GetCanvas()
{
    return CoreObject(mpCanvas);
}

bool Painter::IsDrawingBrushIcon()
{
    // Without icon controls this is always false.
    return mpBrushIcon && mpBrushIcon->IsActive();
}

Canvas* Painter::GetCurrentCanvas()
{
    // While the icon is being drawn, painting goes to the icon's own canvas instead of the artwork
    // canvas.
    if (IsDrawingBrushIcon())
        return mpBrushIcon->GetIconCanvas();
    return GetCanvas();
}

LayerManager* Painter::GetLayerManager()
{
    return CoreObject(mpLayerManager);
}

Viewport* Painter::GetViewport()
{
    return CoreObject(mpViewport);
}

Mouse* Painter::GetMouse()
{
    return &mMouse;
}

Mouse* Painter::GetGuiMouse()
{
    return mpGuiMouse;
}

TimerStatistics* Painter::GetTimerStatistics()
{
    return mpTimerStatistics.get();
}

ImageOneFrame* Painter::GetImageOneFrame()
{
    return CoreObject(mpImageOneFrame);
}

BrushPickColor* Painter::GetBrushPickColor()
{
    return CoreObject(mpBrushPickColor);
}

Image* Painter::GetRenderImage()
{
    return mpRenderImage.get();
}

BrushManagerOsmel* Painter::GetBrushManagerOsmel()
{
    // Always returns null.
    return nullptr;
}

void Painter::select_fluid_engine_opencl()
{
    // Asking for OpenCL falls back to the portable engine with a warning.
    std::cerr << "WARNING: " << "The OpenCL fluid engine is not available; using the portable engine." << std::endl;
    mSelectedFluidEngine = FluidEngineType::CPP;
}

void Painter::select_fluid_engine_cpp()
{
    mSelectedFluidEngine = FluidEngineType::CPP;
}

void Painter::select_fluid_engine_simdmp()
{
    mSelectedFluidEngine = FluidEngineType::SIMDMP;
}

TabletController* Painter::GetWacomController()
{
    return mpWacomController.get();
}

bool Painter::IsArtworkInitialized()
{
    return mArtworkInitialized.load();
}

QThread* Painter::GetThread()
{
    return thread();
}

Actions* Painter::GetActions()
{
    return CoreObject(mpActions);
}

Editor* Painter::GetEditor()
{
    return mpEditor;
}

QAbstractItemModel* Painter::GetItemModel()
{
    return mpItemModel;
}

void Painter::SetItemModel(QAbstractItemModel* model)
{
    mpItemModel = model;
}

KestraFieldEditor* Painter::GetKestraFieldEditor()
{
    return mpKestraFieldEditor;
}

ScalableImage* Painter::GetScalableImage()
{
    return mpScalableImage;
}

bool Painter::IsRenderingEnabled()
{
    return mRenderingEnabled.load();
}

void Painter::SetRenderingEnabled(bool enabled)
{
    mRenderingEnabled = enabled;
}

bool Painter::IsEnabledColorTracing()
{
    return mColorTracing.load();
}

void Painter::SetEnabledColorTracing(bool on)
{
    mColorTracing = on;
}

void Painter::SetCanDraw(bool on)
{
    if (mpToolManager)
        mpToolManager->mToolsEnabled = on;
}

// ---- GUI hooks and small operations ------------------------------------------------------------

void Painter::SetGuiHooks(std::function<Gradient()> getGradient,
                          std::function<void(Gradient const&)> setGradient,
                          std::function<void(QColor)> setTracedColor,
                          std::function<void()> selectCurrentLayer)
{
    mGetGuiGradient = std::move(getGradient);
    mSetGuiGradient = std::move(setGradient);
    mSetTracedColor = std::move(setTracedColor);
    mSelectCurrentLayerInGui = std::move(selectCurrentLayer);
}

void Painter::SetGuiGradient(Gradient const& gradient)
{
    mSetGuiGradient(gradient);
}

Gradient Painter::GetGuiGradient()
{
    return mGetGuiGradient();
}

void Painter::SetTracedColor(QColor color)
{
    mSetTracedColor(color);
}

void Painter::SelectCurrentLayerInGui()
{
    mSelectCurrentLayerInGui();
}

void Painter::NotifyColorClicked(QColor color)
{
    emit ColorClicked(color);
}

void Painter::RepaintEditorVelkStroke(bool, EditorPath*, int)
{
    // This program has no strand brush to repaint with.
    ExecKeepState([] {}, "");
}

void Painter::SetPathPaintParams(EditorPathPaintParams const&)
{
    // Strand paths are not edited in this program.
}

void Painter::SetStateOn(bool on)
{
    // Each true call must be matched by a false one, because the counter only rises and falls by
    // one.
    mStateCounter += on ? 1 : -1;
}

bool Painter::IsStateOn()
{
    // True only when the calls balance; two true calls and one false leave the counter at 1, so
    // this gives false.
    return mStateCounter.load() == 0;
}

void Painter::SetRepaintFinishedHint(bool hint)
{
    mRepaintFinishedHint = hint;
}

void Painter::StartMovingLayer()
{
    emit StartMovingLayer_signal();
}

void Painter::CancelScalableImage()
{
    emit CancelScalableImage_signal();
}

void Painter::PlaceScalableImage()
{
    emit PlaceScalableImage_signal();
}

bool Painter::IsBusyWithInput()
{
    // Buffered input counts as busy even when no stroke is under way.
    return IsToolDrawing() || !mEventsBuffer.IsEmpty();
}

bool Painter::IsToolDrawing()
{
    if (!mpToolManager)
        return false;
    Brush* brush = mpToolManager->GetCurrentBrush();
    // A brush that is drawing under the transform tool does not count.
    return brush && mpToolManager->GetCurrentToolId() != ToolId::TRANSFORM && brush->IsDrawing();
}

void Painter::OnParametersChanged() {}

void Painter::CopyPaintParametersToEditorPath() {}

void Painter::SwitchRepaintingWholeCanvas()
{
    // The flag is flipped on the painter thread; MainLoop reads it each pass and then invalidates
    // everything.
    ExecKeepState([this] { mRepaintWholeCanvas = !mRepaintWholeCanvas; }, "");
}

void Painter::SwitchDrawStrings()
{
    ExecKeepState([] {}, "");
}

void Painter::ReinitStrings()
{
    ExecKeepState([] {}, "");
}

void Painter::OnAboutToQuit()
{
    // Waits at most 2000 ms for pooled tasks, so quitting cannot hang on them forever.
    QThreadPool::globalInstance()->waitForDone(2000);
}

void Painter::StrokeRepaintThreadStarted() {}

void Painter::StrokeRepaintThreadProgress(int, int, int, bool) {}

void Painter::StrokeRepaintThreadFinished(bool, bool, bool) {}

// ---- statistics ---------------------------------------------------------------------------------

void Painter::AddTimerStatistics(std::string const& name, float seconds)
{
    QMutexLocker lock(&mTimerStatisticsMutex);
    mpTimerStatistics->Add(name, seconds);
}

TimerStatistics Painter::GetTimerStatisticsCopy()
{
    QMutexLocker lock(&mTimerStatisticsMutex);
    return *mpTimerStatistics;
}

std::string Painter::StatName(char const* name)
{
    std::string result(name);
    // The suffix keeps timings taken during a stroke apart; "timer_main_loop" becomes
    // "timer_main_loop_d".
    if (IsToolDrawing())
        result += "_d";
    return result;
}

// ---- pause and hand-over ------------------------------------------------------------------------

void Painter::StartUpdateTimer()
{
    // Before CreateUpdateTimer has run there is no timer and nothing happens. The flag is set
    // under the pause mutex so that Pause's wait loop sees it consistently.
    if (QTimer* timer = mpUpdateTimer.load()) {
        timer->start();
        QMutexLocker lock(mPauseMutex.GetMutex());
        mUpdateTimerActive = true;
    }
}

void Painter::StopUpdateTimer()
{
    if (QTimer* timer = mpUpdateTimer.load()) {
        timer->stop();
        // No tick will come to answer a waiting Pause(): a stopped timer runs no passes, so it
        // answers them itself.
        QMutexLocker lock(mPauseMutex.GetMutex());
        mUpdateTimerActive = false;
        mPauseCondition.wakeAll();
    }
}

void Painter::CreateUpdateTimer()
{
    // The timer is parented to the painter so it is destroyed with it. The direct connection runs
    // Update in the timer's own thread on each timeout.
    auto* timer = new QTimer(this);
    connect(
        timer, &QTimer::timeout, timer, [this] { Update(); }, Qt::DirectConnection);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kPassInterval);
    mpUpdateTimer = timer;
}

void Painter::SetResting(bool resting)
{
    // A rest told again still brings the rest pace back: a pause may have sped the passes up
    // without ending the rest.
    if (mResting.exchange(resting) == resting && !resting)
        return;
    // The interval is changed on the painter thread, which owns the timer.
    exec_in_thread(
        thread(), [this] { ApplyPassInterval(); }, true, "");
}

void Painter::WakeFromRest()
{
    // Only a rest's end is told: the canvas, which also ends its own rest through here, hears of it
    // at most once per rest.
    if (!mResting.load())
        return;
    SetResting(false);
    // RestEnded is emitted only after the full pace has been asked for.
    emit RestEnded();
}

void Painter::ApplyPassInterval()
{
    QTimer* timer = mpUpdateTimer.load();
    const int interval = mResting.load() ? kRestPassInterval : kPassInterval;
    // A stopped timer (a pause) keeps still; it starts again at this interval.
    if (timer && timer->interval() != interval)
        timer->setInterval(interval);
}

void Painter::StartPeriodicUpdate()
{
    exec_in_thread(
        thread(), [this] { StartUpdateTimer(); }, true, "");
}

void Painter::StopPeriodicUpdate()
{
    exec_in_thread(
        thread(), [this] { StopUpdateTimer(); }, true, "");
}

void Painter::Pause()
{
    // Only a pass acknowledges the pause: at the full pace, the wait is short. The rest is not
    // ended: the canvas rests on, and work queued after the pause still ends both rests.
    exec_in_thread(
        thread(),
        [this] {
            QTimer* timer = mpUpdateTimer.load();
            // Restoring the full pace here means the tick that acknowledges the pause comes soon.
            if (timer && timer->interval() != kPassInterval)
                timer->setInterval(kPassInterval);
        },
        true, "");
    QMutexLocker lock(mPauseMutex.GetMutex());
    // The count is raised before any waiting, so the next Update sees it and stops the timer.
    ++mPauseRequestCount;
    // Only the timer's ticks acknowledge a pause: before set-up has made the timer, or while it is
    // stopped, nobody would answer.
    if (QThread::currentThread() == thread() || !mpUpdateTimer.load())
        return;
    QCoreApplication* app = QCoreApplication::instance();
    bool const inGui = app && QThread::currentThread() == app->thread();
    // This loops until StopUpdateTimer clears the flag and wakes the waiters; the wait releases
    // the mutex while asleep.
    while (mUpdateTimerActive.load()) {
        if (inGui && mGuiPauseWanted.exchange(false)) {
            // A job of the painter thread waits for the GUI thread, which waits here for the
            // painter: the GUI pause is served here, or neither would ever go on.
            lock.unlock();
            BlockGuiWhilePaused();
            lock.relock();
            continue;
        }
        mPauseCondition.wait(mPauseMutex.GetMutex());
    }
}

void Painter::Resume()
{
    {
        QMutexLocker lock(mPauseMutex.GetMutex());
        // With other pauses still counted, the restarted timer's first tick stops it again,
        // because Update checks the count first.
        --mPauseRequestCount;
    }
    exec_in_thread(
        thread(), [this] { StartUpdateTimer(); }, true, "");
}

void Painter::GuiPause()
{
    QCoreApplication* app = QCoreApplication::instance();
    // When the painter shares the GUI thread there is no second thread to hold, and this does
    // nothing.
    if (!app || app->thread() == thread())
        return;
    QMutexLocker lock(mGuiPauseMutex.GetMutex());
    if (QThread::currentThread() == app->thread())
        return;
    // Only the first request emits the signal and waits until the GUI reports itself blocked;
    // nested requests only count, so that GuiResume stays balanced.
    if (mGuiPauseCount < 1) {
        // Without a canvas widget to serve it (a painter without a window) nobody would ever
        // block the GUI thread: there is nothing to hold, and nothing to wait for.
        if (receivers(SIGNAL(GuiPauseSignal())) == 0) {
            // The request is still counted so the matching GuiResume brings the count back to
            // zero.
            ++mGuiPauseCount;
            return;
        }
        emit GuiPauseSignal();
        ++mGuiPauseCount;
        mGuiPauseWanted = true;
        // The GUI thread may be waiting in Pause() rather than in its event loop: wake it there.
        lock.unlock();
        {
            QMutexLocker pauseLock(mPauseMutex.GetMutex());
            mPauseCondition.wakeAll();
        }
        lock.relock();
        // This waits until BlockGuiWhilePaused has set mGuiBlocked in the GUI thread.
        while (!mGuiBlocked)
            mGuiPauseCondition.wait(mGuiPauseMutex.GetMutex());
    } else {
        ++mGuiPauseCount;
    }
}

void Painter::GuiResume()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == thread())
        return;
    QMutexLocker lock(mGuiPauseMutex.GetMutex());
    --mGuiPauseCount;
    // Only the last matching resume releases the blocked GUI thread.
    if (mGuiPauseCount == 0)
        mGuiPauseCondition.wakeAll();
}

void Painter::BlockGuiWhilePaused()
{
    QMutexLocker lock(mGuiPauseMutex.GetMutex());
    // A request already served while this thread waited in Pause() leaves nothing to do.
    if (mGuiPauseCount <= 0)
        return;
    // Setting the flag and waking answers the thread waiting in GuiPause.
    mGuiBlocked = true;
    mGuiPauseCondition.wakeAll();
    // A pause requested again before this thread woke keeps it here.
    while (mGuiPauseCount > 0)
        mGuiPauseCondition.wait(mGuiPauseMutex.GetMutex());
    // The flag is cleared before leaving, so the next first request waits for a fresh block.
    mGuiBlocked = false;
}

void Painter::ExecKeepState(std::function<void()> const& fn, char const* name)
{
    exec_in_thread_keepstate(this, GetThread(), fn, name);
}

void Painter::AddBeforeMainLoopEvent(std::function<void()> const& fn, bool runNow)
{
    // Only the painter thread may run work at once, and only from work the queue is running.
    mBeforeMainLoopEvents.Add(fn, runNow && QThread::currentThread() == thread());
    // Queued work runs at the next pass: at rest that pass would be long in coming.
    WakeFromRest();
}

bool Painter::HasWaitingWork()
{
    return !mBeforeMainLoopEvents.IsEmpty();
}

// This helps decide whether a pass should give way early; pending pauses count as waiting too.
bool Painter::IsSomethingWaiting()
{
    // A replay feeds its next state at the main loop's start: a long pass would hold it back.
    return !mBeforeMainLoopEvents.IsEmpty() || mPauseRequestCount.load() > 0 ||
           (mpMouseRecorder && mpMouseRecorder->IsReplaying());
}

// ---- main loop ------------------------------------------------------------------------------------

void Painter::Update()
{
    // Pauses are checked before the lock, so a paused painter runs no pass at all.
    if (mPauseRequestCount.load() > 0) {
        // Stopping the timer wakes the pausing threads. A Resume() meanwhile has posted the
        // restart, which runs after this tick.
        StopUpdateTimer();
        return;
    }
    // The lock is tried without waiting; if someone else holds the main loop, the tick is only
    // counted as locked and skipped.
    if (!mMainLoopMutex.GetMutex()->tryLock(0)) {
        LockedTickStatistics& locked = locked_tick_statistics();
        QMutexLocker lock(&locked.mutex);
        locked.table.Add("count_main_loop_locked", 1.0f);
        return;
    }
    // The guard unlocks on every way out, including an exception thrown from MainLoop.
    ScopedGuard unlock([this] { mMainLoopMutex.Unlock(); });
    if (mCoreInitialized.load()) {
        auto const start = Clock::now();
        MainLoop();
        AddTimerStatistics(StatName("timer_main_loop"), seconds_since(start));
    }
    // Threads waiting for a pass to end are woken even when the core is not initialised and no
    // loop ran.
    QMutexLocker lock(mMainLoopEndMutex.GetMutex());
    mMainLoopEndCondition.wakeAll();
}

void Painter::AddFrameTime()
{
    auto const ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - mLastPassTime).count();
    float const fps = AddFrameInterval(ns);
    mLastPassTime = Clock::now();
    emit FpsChanged(fps);
}

float Painter::AddFrameInterval(long long nanoseconds)
{
    // Integer division truncates to whole milliseconds, so 16,700,000 ns is stored as 16.
    mFrameTimes[size_t(mFrameTimesIndex)] = float(nanoseconds / 1000000);
    // The slots form a ring of 10; the oldest interval is overwritten once all ten are filled.
    mFrameTimesIndex = (mFrameTimesIndex + 1) % 10;
    if (mFrameTimesCount < 10)
        ++mFrameTimesCount;
    float sum = 0.0f;
    for (int i = 0; i < mFrameTimesCount; ++i)
        sum += mFrameTimes[size_t(i)];
    // The mean covers only the filled slots; after a first pass of 16 ms the rate is 1000 / 16 =
    // 62.5.
    float const mean = sum / float(mFrameTimesCount);
    // Passes closer than a millisecond measure as 0 ms; the rate is then the highest that whole
    // milliseconds can tell, not infinite.
    return mean > 0.0f ? 1000.0f / mean : 1000.0f;
}

void Painter::MainLoop()
{
    if (!mCoreInitialized.load())
        return;
    auto const passStart = Clock::now();

    // The outer pass runs one nested pass per recorded state until the replay ends. The flag stops
    // those nested passes from nesting again.
    if (!gReplayRun.load() && mpMouseRecorder->IsReplaying()) {
        gReplayRun = true;
        ScopedGuard clear([] { gReplayRun = false; });
        while (mpMouseRecorder->IsReplaying())
            MainLoop();
    }

    // Queued work runs before input, so it sees the state left by the previous pass.
    if (!mBeforeMainLoopEvents.IsEmpty())
        mBeforeMainLoopEvents.Process();

    AddFrameTime();

    ToolId::Enum const toolId = mpToolManager ? mpToolManager->GetCurrentToolId() : ToolId::NONE;
    // These tools and an active scalable image take every buffered sample in one pass instead of
    // one sample per pass.
    bool const drainAll = toolId == ToolId::TILT || toolId == ToolId::PICK_COLOR || toolId == ToolId::BLOW ||
                          IsScalableImageActive();
    ProcessInputEvents(drainAll);
    ReplayMouseStep();
    emit MainLoopBegin();
    AddTimerStatistics(StatName("timer_main_loop_part1"), seconds_since(passStart));
    auto const part2Start = Clock::now();

    // The state is recorded after input and the replay step, so it is exactly the state this pass
    // acts on.
    if (mpMouseRecorder->IsRecording())
        mpMouseRecorder->mEvents.push_back(mMouse);

    // The history is kept in canvas coordinates and trimmed from the oldest end to
    // mPositionHistoryLimit.
    mPositionHistory.push_back(MapToCanvas(mMouse.mX, mMouse.mY));
    while (int(mPositionHistory.size()) > mPositionHistoryLimit)
        mPositionHistory.pop_front();

    if (mRepaintWholeCanvas.load())
        InvalidateAll();

    MainLoop_AppSpecific();

    StepBitmapStroke();
    auto stageStart = Clock::now();
    FinishBitmapStrokeStage();
    AddTimerStatistics(StatName("timer_main_loop_part23"), seconds_since(stageStart));
    stageStart = Clock::now();
    FinishWetStrokeAction();
    AddTimerStatistics(StatName("timer_main_loop_part231"), seconds_since(stageStart));
    stageStart = Clock::now();
    FinishEditableStrokeStage();
    AddTimerStatistics(StatName("timer_main_loop_part24"), seconds_since(stageStart));
    stageStart = Clock::now();
    AddTimerStatistics(StatName("timer_main_loop_part25"), seconds_since(stageStart));
    AddTimerStatistics(StatName("timer_main_loop_part2"), seconds_since(part2Start));

    auto const part3Start = Clock::now();
    AddTimerStatistics(StatName("timer_main_loop_part3"), seconds_since(part3Start));
    emit MainLoopEnd();
    AddTimerStatistics(StatName("timer_main_loop_part3"), seconds_since(part3Start));
}

bool Painter::ProcessInputEvents(bool drainAll)
{
    bool answer = false;
    for (;;) {
        // Work that must not wait, and hover moves, run at once.
        int type = 0;
        // While a tool draws, type 0 events stay queued, so each one is taken as a turn's single
        // sample.
        while (mEventsBuffer.PeekType(type) && (type == 3 || (type == 0 && !IsToolDrawing()))) {
            EventsBuffer::Event event;
            if (!mEventsBuffer.Pop(event))
                break;
            event.mFn();
        }
        // The one input sample of this turn.
        EventsBuffer::Event sample;
        // When the buffer runs dry, the result tells whether any sample was handled in this call.
        if (!mEventsBuffer.Pop(sample))
            return answer;
        sample.mFn();
        while (mEventsBuffer.PeekType(type)) {
            // After the sample, only events that could have run before it are drained; the next
            // sample waits for the next turn or loop.
            if (type != 3 && (IsToolDrawing() || type != 0))
                break;
            EventsBuffer::Event event;
            if (!mEventsBuffer.Pop(event))
                break;
            event.mFn();
        }
        answer = true;
        // Without drainAll, one sample is handled per pass, so the samples of a stroke are spread
        // over passes.
        if (!drainAll)
            return answer;
    }
}

// ---- recording and replay -------------------------------------------------------------------------

void Painter::RecordMouse()
{
    RecordMouse(mMouseRecorderFile);
}

void Painter::RecordMouse(QString const& file)
{
    // The same call starts recording or ends it, depending on the recorder's state.
    ExecKeepState([this, file] { RecordMouse_Process(file); }, "");
}

void Painter::ReplayMouse()
{
    ReplayMouse(mMouseRecorderFile);
}

void Painter::ReplayMouse(QString const& file)
{
    // The replay starts before a main loop; with runNow it runs at once only when called on the
    // painter thread.
    AddBeforeMainLoopEvent([this, file] { ReplayMouse_Process(file); }, true);
}

void Painter::RecordMouse_Process(QString const& file)
{
    MouseRecorder& recorder = *mpMouseRecorder;
    // Any non-idle state, replay included, is ended here and the states held are saved. The state
    // goes to idle before saving, so a failed save still stops recording.
    if (recorder.mState != MouseRecorder::IDLE) {
        recorder.mState = MouseRecorder::IDLE;
        if (!recorder.Save(file))
            report_warning(tr("Unable to save the pointer recording to '%1'.").arg(file));
        return;
    }
    NoteRecordingView();
    recorder.mState = MouseRecorder::RECORDING;
    // A new recording starts from an empty list.
    recorder.mEvents.clear();
}

bool Painter::ReplayMouse_Process(QString const& file)
{
    // The file is loaded into a separate recorder, so a failed load leaves the current one intact.
    MouseRecorder loaded;
    if (!loaded.Load(file)) {
        report_warning(tr("Unable to replay the pointer recording '%1': the file cannot be read.").arg(file));
        return false;
    }
    MouseRecorder& recorder = *mpMouseRecorder;
    // A recording of another size first gets new artwork of that size; if that throws, the error
    // is shown and no replay starts.
    if (loaded.mWidth != CanvasWidth() || loaded.mHeight != CanvasHeight()) {
        try {
            SetupNewArtwork(
                float(loaded.mWidth), float(loaded.mHeight), [] {}, false);
        } catch (std::exception const& e) {
            show_exception_error(e, tr("Unable to replay the pointer recording '%1'.").arg(file));
            return false;
        }
    }
    recorder.mEvents = std::move(loaded.mEvents);
    recorder.mWidth = loaded.mWidth;
    recorder.mHeight = loaded.mHeight;
    NoteRecordingView();
    recorder.mState = MouseRecorder::REPLAYING;
    recorder.mReplayPosition = 0;
    // Taking the start time here lets the final step report how long the replay took.
    mReplayStartTime = Clock::now();
    return true;
}

void Painter::ReplayMouseStep()
{
    MouseRecorder& recorder = *mpMouseRecorder;
    if (recorder.mState != MouseRecorder::REPLAYING)
        return;
    if (recorder.mReplayPosition < int(recorder.mEvents.size())) {
        Mouse copy = recorder.mEvents[size_t(recorder.mReplayPosition)];
        ++recorder.mReplayPosition;
        // A button held live overrides the recorded one: live 2 over recorded 1 gives 2, while
        // live 0 keeps the recorded button.
        if (mMouse.mButton != 0 && mMouse.mButton != copy.mButton)
            copy.mButton = mMouse.mButton;
        mMouse = copy;
        return;
    }
    // The replay ends on the pass after its last state, so the nested loop in MainLoop stops
    // there.
    recorder.mState = MouseRecorder::IDLE;
    mReplayDuration = seconds_since(mReplayStartTime);
    std::ostringstream line;
    line << std::fixed << std::setprecision(6) << "MouseRecorder replaying finished (time:" << mReplayDuration
         << ")";
    DBG_LOG(std::string(50, '-'));
    DBG_LOG(line.str());
    DBG_LOG(std::string(50, '-'));
    emit ReplayMouseFinished();
    // The timer is restarted so normal passes go on after the replay.
    StartUpdateTimer();
}
