/*
 * The canvas widget on the GUI thread. It starts the painter and viewport threads, paints the
 * picture and its overlays with QPainter, and turns mouse, tablet, wheel and key events into work
 * for the painter or for the GUI-side editors. Pointer events go through the routers of
 * canvas_input_routing. Work for the painter is pushed as closures into its events buffer, each
 * carrying a copy of the pointer state. A timer calls Update, which compares a CanvasShownState
 * snapshot with the last one and repaints only on a change, slowing to a rest interval after quiet
 * ticks. Setup runs in order: constructor, initializeGL, then the painter's core setup and
 * OnPainterCoreInitialized, before which input handlers do nothing.
 */
#include "common/qt/canvas/glwidget.h"

#include "common/painter/animation/animation.h"
#include "common/painter/base/dbg.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/base/stage_timer.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/fader.h"
#include "common/painter/core/painter.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/tools/editor.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "common/painter/view/viewport.h"
#include "common/painter/view/viewport_thread.h"
#include "common/qt/app/application.h"
#include "common/qt/app/dpi_manager.h"
#include "common/painter/core/tablet_controller.h"
#include "common/qt/canvas/canvas_input_routing.h"
#include "common/qt/canvas/cursor_set.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "common/qt/canvas/scalable_image.h"
#include "common/qt/canvas/two_finger_transform_gesture.h"
#include "common/qt/canvas/transform_overlay.h"
#include "common/qt/canvas/two_finger_transform_gesture_recognizer.h"
#include "common/qt/dialogs/dialog_info.h"
#include "common/qt/dialogs/dialog_processing.h"
#include "common/qt/widgets/lambda_connector_helper.h"
#include "common/qt/widgets/message_helpers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopWidget>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <sstream>

namespace
{
char const* const kSource = "src/common/qt/glwidget";

// An empty hook counts as false, so callers need no presence test for optional hooks.
bool ask(std::function<bool()> const& hook)
{
    return hook && hook();
}

// One for the whole process: a high-resolution wheel's small steps add up across events.
WheelAccumulator gCanvasWheel;

// The steady clock's elapsed time in seconds as a float, used for every timing statistic here.
float seconds_since(std::chrono::steady_clock::time_point start)
{
    return float(
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                   .count()) *
        1e-9);
}
} // namespace

// A 20x20 tile of four 10-pixel squares in two greys. Example: (5, 15) gives 0 + 1 = 1, odd, so
// the lighter grey.
QImage create_checker_image()
{
    QImage image(20, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, ((x / 10 + y / 10) % 2) ? 0xff999999u : 0xff666666u);
    return image;
}

GLWidget::GLWidget(QWidget* parent)
    : QWidget(parent)
    , mLastPaintTime(std::chrono::system_clock::now())
    , mpTimerStatistics(std::make_unique<TimerStatistics>())
{
    setObjectName("GLWidget");
    QImage checker = create_checker_image();
    mCheckerPixmap = QPixmap::fromImage(checker);
    mpRenderer = std::make_unique<RendererQt>();

    // The painter thread is parented to the widget. Its painter is read only after the thread
    // signals the wait condition below.
    mpPainterThread = new PainterThread(this);
    mpPainterThread->setObjectName("PainterThread");
    {
        // The mutex is locked before start, and wait releases it atomically, so a signal the new
        // thread sends under that mutex cannot slip in before the wait begins.
        QMutexLocker lock(mpPainterThread->GetMutex().GetMutex());
        mpPainterThread->start(QThread::InheritPriority);
        mpPainterThread->GetWaitCondition().wait(mpPainterThread->GetMutex().GetMutex());
    }
    mpPainter = mpPainterThread->GetPainter();
    if (!mpPainter)
        throw std::runtime_error("No painter is registered for the painter thread.");

    // The viewport thread gets the address of mResized, the flag that resizeEvent sets and
    // paintEvent clears.
    mpViewportThread = new ViewportThread(this, mpPainter, &mResized);
    mpViewportThread->StartAndWait();

    mpPainter->SetRenderer(mpRenderer.get());
    mpPainter->SetGuiMouse(&mMouse);
    mpNewBrushIcon = new GuiNewBrushIcon(this, mpPainter);
    mpPainter->SetBrushIcon(mpNewBrushIcon);
    GuiNewBrushIcon* icon = mpNewBrushIcon;
    // The icon is captured as a raw pointer; ask() reads this hook at every press, move, release
    // and paint.
    mHooks.iconMode = [icon] { return icon->IsActive(); };
    // The painter gets the address of mPointerInPainter, which the press sets and Update clears
    // after a release.
    mpPainter->SetPointerInPainterFlag(&mPointerInPainter);
    // A second stroke on an editable layer that holds one replaces it only when the user says so.
    mpPainter->SetReplaceStrokeQuestion([] {
        DialogInfo question(0, main_window_widget());
        return question.exec();
    });

    connect(mpPainter, SIGNAL(PainterCoreInitialized()), this, SLOT(OnPainterCoreInitialized()));
    // Whatever wakes the painter (work posted to it, work queued for its next pass) shows on the
    // canvas at the next pass: the ticks must not be resting then either. A DPI change redraws.
    connect(mpPainter, &Painter::RestEnded, this, &GLWidget::WakeFromRest);
    connect(&DpiManager::Instance(), &DpiManager::DpiChanged, this, &GLWidget::WakeFromRest);
    connect(mpPainter, SIGNAL(StartMovingLayer_signal()), this, SLOT(StartMovingLayer()));
    Painter* painter = mpPainter;
    // On each GuiPauseSignal, the helper calls BlockGuiWhilePaused from the GUI thread.
    auto* guiPause = new LambdaConnectorHelper(painter, SIGNAL(GuiPauseSignal()),
                                               [painter] { painter->BlockGuiWhilePaused(); });
    guiPause->setParent(this);
    // The helper lives in this thread: the painter's signal reaches it queued.

    mpPainter->AddBeforeMainLoopEvent(
        [painter] {
            // The closure runs once, before the painter's main loop. Each change of the current
            // tool then finishes any stroke in progress, with the callback delivered to the GUI
            // thread.
            if (ToolManager* tools = painter->GetToolManager())
                tools->AddCurrentToolCallback(
                    qApp->thread(), [painter](ToolId::Enum) { painter->FinishDrawing(); }, false);
        },
        true);

    // UpdateCursor and leaveEvent pass the default widget explicitly, so all canvas cursors land
    // on this widget.
    CursorSet::Instance().SetDefaultWidget(this);

    StageTimer timer(kSource, "GLWidget");
    // Mouse tracking delivers moves without a held button, which keeps mMouse and the brush
    // outline following the pointer.
    setAttribute(Qt::WA_MouseTracking, true);
    setFocusPolicy(Qt::ClickFocus);
    // With opaque paint events Qt does not clear the widget first; each paint must cover its
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAutoFillBackground(false);
    timer.Stage(3);
    timer.Stage(8);

    // The dialog belongs to the main window, not to the canvas; the destructor disconnects it.
    mpDialogProcessing = new DialogProcessing(main_window_widget());
    connect(mpDialogProcessing, SIGNAL(Canceled()), this, SLOT(DialogProcessingCanceled()));
    connect(mpPainter, SIGNAL(ProcessingAddProgress(int)), mpDialogProcessing, SLOT(AddProgress(int)));
    connect(mpPainter, SIGNAL(ProcessingFinish()), mpDialogProcessing, SLOT(close()));
    connect(mpPainter, SIGNAL(ProcessingSetProgressMax(int)), mpDialogProcessing, SLOT(SetProgressMax(int)));
    connect(mpPainter, SIGNAL(ProcessingShow(QString)), mpDialogProcessing, SLOT(Show(QString)));

    // Any of the three desktop signals ends in the same viewport image-size refresh; their int
    // argument is ignored.
    if (QDesktopWidget* desktop = QApplication::desktop()) {
        connect(desktop, SIGNAL(resized(int)), this, SLOT(OnScreenResized(int)));
        connect(desktop, SIGNAL(screenCountChanged(int)), this, SLOT(OnScreenResized(int)));
        connect(desktop, SIGNAL(workAreaResized(int)), this, SLOT(OnScreenResized(int)));
    }
    // The two-finger gesture arrives through GestureEvent; while it runs, the mouse handlers drop
    // events.
    grabGesture(TwoFingerTransformGestureRecognizer::GetGestureType());
    mpTransformOverlay = new TransformOverlay(this);
    mpScalableImage = new ScalableImage(mpPainter, this);
    // The same object is passed in both roles.
    mpPainter->SetScalableImage(mpScalableImage, mpScalableImage);
    connect(mpScalableImage, SIGNAL(ImagePlaced()), this, SIGNAL(ScalableImagePlaced()));
    connect(mpScalableImage, SIGNAL(ImageCanceled()), this, SIGNAL(ScalableImageCanceled()));
    connect(mpTransformOverlay, SIGNAL(Confirmed()), this, SLOT(update()));
    connect(mpTransformOverlay, SIGNAL(Canceled()), this, SLOT(update()));
    // The ticks repaint only on a change they can see; the painter names the others.
    connect(mpPainter, SIGNAL(RedrawGLWidget()), this, SLOT(update()));
}

GLWidget::~GLWidget()
{
    // Threads stop before the painter's pointers to the editor, icon and flag are cleared, so no
    // pass of the painter uses them midway.
    StopThreads();
    if (mpPainter) {
        mpPainter->SetEditor(nullptr);
        mpPainter->SetBrushIcon(nullptr);
        mpPainter->SetPointerInPainterFlag(nullptr);
    }
    std::ostringstream table;
    table << "statistics:\n" << *mpTimerStatistics << "\n";
    DBG_LOG(table.str());
    // The progress dialog belongs to the main window; it must not call into a widget that is gone.
    if (mpDialogProcessing)
        mpDialogProcessing->disconnect(this);
}

void GLWidget::StopThreads()
{
    // Runs at most once; initializeGL and paintEvent test the same flag and do nothing afterwards.
    if (mThreadsStopped)
        return;
    mThreadsStopped = true;
    if (mpUpdateTimer)
        mpUpdateTimer->stop();
    if (mpPainterThread) {
        if (mpPainter)
            mpPainter->Pause();
        mpPainterThread->exit(0);
        // A job already running in the painter thread may wait for this thread to pause (a screen
        // change while closing): serve it, or neither thread would go on.
        while (!mpPainterThread->wait(QDeadlineTimer(20))) {
            if (mpPainter)
                mpPainter->BlockGuiWhilePaused();
        }
    }
    if (mpViewportThread) {
        // The viewport thread is stopped after the painter thread and waited for without a
        // deadline.
        mpViewportThread->exit(0);
        mpViewportThread->wait();
    }
}

// Called inside the painter's setup closure. It tries the default canvas, then a 100x100 one. A
// fallback that works still reports the first error. When both fail, the second error is reported
// and the GUI thread is asked to exit with code 1. The return says whether either setup worked.
bool GLWidget::SetupCoreWithFallback(std::function<void()> const& setupDefault,
                                     std::function<void()> const& setupSmall)
{
    try {
        setupDefault();
        return true;
    } catch (std::exception const& first) {
        try {
            setupSmall();
            show_exception_error(first,
                                 QObject::tr("Unable to initialize the canvas with default dimensions. "
                                             "Downscaling to 100x100 canvas."));
            return true;
        } catch (std::exception const& second) {
            show_exception_error(second, QObject::tr("Unable to initialize the application."));
        }
    }
    // Never end the process from here: the GUI thread leaves its event loop and stops the threads.
    exec_in_gui_thread([] { request_application_exit(1); }, "");
    return false;
}

// Called from the first paint or resize, not by an OpenGL context. It creates the tick timer,
// sizes the renderer and hands the core setup to the painter.
void GLWidget::initializeGL()
{
    // Once the threads stopped (the window is closing) the painter may be gone: nothing starts.
    if (mThreadsStopped)
        return;
    StageTimer timer(kSource, "initializeGL");
    // Each tick runs both this widget's Update and the viewport thread's Update.
    mpUpdateTimer = new QTimer(this);
    connect(mpUpdateTimer, SIGNAL(timeout()), this, SLOT(Update()));
    connect(mpUpdateTimer, SIGNAL(timeout()), mpViewportThread, SLOT(Update()));
    mpUpdateTimer->setInterval(kTickInterval);
    // Input anywhere in the program ends a rest of the ticks.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // A StartPeriodicUpdate call before this only set the flag; the timer starts here.
    if (mStartTimerRequested)
        mpUpdateTimer->start();
    timer.Stage(38);
    mpRenderer->Init();
    mpRenderer->mWidth = width();
    mpRenderer->mHeight = height();
    timer.Stage(5);
    // Set before the painter's setup, so a paint or resize that comes meanwhile does not run this
    // again.
    mGLInitialized = true;

    Painter* painter = mpPainter;
    GLWidget* self = this;
    painter->ExpectCoreFrom(painter->GetThread());
    // When the core is ready, PainterCoreInitialized, connected in the constructor, finishes setup
    // on this side.
    painter->ExecKeepState(
        [painter, self] {
            painter->SetGLWidget(self);
            SetupCoreWithFallback([painter] { painter->SetupPainterCore(); },
                                  [painter] { painter->SetupPainterCore(100, 100, [] {}); });
        },
        "");
}

void GLWidget::OnPainterCoreInitialized()
{
    Painter* painter = mpPainter;
    LayerManager* layers = painter->GetLayerManager();
    // The painter's pointer is cleared before the unique_ptr replaces the editor, so it never
    // points at an editor being destroyed.
    painter->SetEditor(nullptr);
    mpEditor = std::make_unique<Editor>(painter, &mMouse, layers, painter->GetViewport());
    painter->SetEditor(mpEditor.get());
    // The editor edits the current layer's path while an editable layer is current. A notice
    // queued for a layer that is no longer current is stale.
    Editor* editor = mpEditor.get();
    // The callback is queued to this thread, so it can arrive after the widget or the editor is
    // gone; both are checked before use.
    QPointer<GLWidget> self(this);
    layers->AddCurrentLayerChangedCallback(
        thread(),
        [self, editor, layers](int id) {
            if (!self || self->mpEditor.get() != editor || id != layers->GetCurrentLayerId())
                return;
            // A layer that is not editable yields null from dynamic_cast.
            editor->SetEditedLayer(dynamic_cast<LayerEditable*>(layers->GetLayerById(id)));
        },
        true);
    // The field editor's owner fills in the field hooks; these are the editor's.
    mHooks.editablePath = [editor] { return editor->GetEditedPath() && !editor->GetEditedPath()->mPoints.empty(); };
    mHooks.editorPress = [editor] { editor->MousePress(); };
    mHooks.editorMove = [editor] { editor->MouseMove(); };
    mHooks.editorRelease = [editor] { editor->MouseRelease(); };
    // -1 means no edited path. ReadShownState, paintEvent and ReadCursorInputs treat -1 as nothing
    // for the editor to draw or decide.
    mHooks.editorMode = [editor] { return editor->GetEditedPath() ? editor->GetMode() : -1; };
    mHooks.editorCursor = [editor] { return editor->GetCursor(); };
    mHooks.editorPaint = [editor](QPainter* painter) { editor->Draw(painter); };
    // Set last: the input handlers and NeedsRepaint test this flag before calling any hook above.
    mPainterCoreInitialized = true;
    // Resizes before now reached the viewport without its fit: it takes the present size.
    if (Viewport* viewport = painter->GetViewport())
        viewport->OnResize(width(), height(), 0, 0);
}

void GLWidget::StartPeriodicUpdate()
{
    // Starting again counts quiet ticks from zero, at the normal interval.
    mQuietTicks = 0;
    if (mpUpdateTimer)
        mpUpdateTimer->start(kTickInterval);
    else
        mStartTimerRequested = true;
}

void GLWidget::StopPeriodicUpdate()
{
    // Without the ticks nothing would bring the painter's pace back.
    if (mpPainter && !mThreadsStopped)
        mpPainter->SetResting(false);
    if (mpUpdateTimer)
        mpUpdateTimer->stop();
    else
        mStartTimerRequested = false;
}

void GLWidget::FinishDrawing()
{
    if (mpPainter)
        mpPainter->FinishDrawing();
}

bool GLWidget::Placing()
{
    // Either the own placed-picture overlay or a placing state that a hook reports counts.
    return (mpScalableImage && mpScalableImage->IsActive()) || ask(mHooks.placing);
}

void GLWidget::StartMovingLayer()
{
    Painter* painter = mpPainter;
    ScalableImage* placed = mpScalableImage;
    // Bitmap and wet layers move as a placed picture, editable layers through their path's box in
    // the editor; light-field layers stay.
    painter->ExecKeepState(
        [painter, placed] {
            LayerManager* layers = painter->GetLayerManager();
            Layer* current = layers ? layers->GetCurrentLayer() : nullptr;
            if (current && current->GetType() == LayerType::EDITABLE) {
                if (Editor* editor = painter->GetEditor())
                    editor->SetMode(5);
                return;
            }
            auto* layer = dynamic_cast<LayerBitmap*>(current);
            // Only bitmap and fluid layers go on to be placed; other layer kinds return unchanged.
            if (!layer || (layer->GetType() != LayerType::BITMAP && layer->GetType() != LayerType::FLUID))
                return;
            // An empty image with the layer makes the overlay place that layer's own pixels.
            placed->InitImage(QImage(), QString(), layer);
            layers->UpdateCurrentLayer();
        },
        "");
}

void GLWidget::ImportPicture(QString path)
{
    emit ScalableImageStarted();
    // Listeners hear ScalableImageStarted before the overlay loads the picture.
    mpScalableImage->InitImage(QImage(), path, nullptr);
}

void GLWidget::ImportPicture(QImage image, QString name)
{
    emit ScalableImageStarted();
    mpScalableImage->InitImage(image, name, nullptr);
}

void GLWidget::DialogProcessingCanceled()
{
    // Cancelling the processing dialog is reported as an Escape key press.
    emit EventPressFromGlWidgetChanged(QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
}

void GLWidget::OnScreenResized(int)
{
    // The int argument is ignored; every screen change does the same work.
    Painter* painter = mpPainter;
    painter->ExecKeepState(
        [painter] {
            painter->GuiPause();
            // The guard resumes the GUI even if UpdateImageSize throws.
            ScopedGuard resume([painter] { painter->GuiResume(); });
            if (Viewport* viewport = painter->GetViewport())
                viewport->UpdateImageSize();
        },
        "");
}

void GLWidget::Update()
{
    const auto start = std::chrono::steady_clock::now();
    // Without a move since the last tick, the pointer state repeats its position.
    if (!mMovedSinceUpdate)
        mMouse.RepeatPosition();
    // Moves keep going to the painter for a while after a release; the countdown runs only while
    // the painter has pointer events queued, so a pointer resting after a release stays handed over.
    if (mpPainter && !mpPainter->GetEventsBuffer()->IsEmpty()) {
        // A press sets the countdown to 20 with mReleaseSent false. After the release, each tick
        // that finds events queued counts down, and at 0 moves stop going to the painter. Example:
        // 20 such ticks after a release clear mPointerInPainter. Without a release, only a
        // countdown already at 0 clears it.
        if (mReleaseSent) {
            if (mReleaseCountdown == 0 || --mReleaseCountdown == 0)
                mPointerInPainter = false;
        } else if (mReleaseCountdown == 0) {
            mPointerInPainter = false;
        }
    }
    // NeedsRepaint also stores the new snapshot, so a change is reported once.
    const bool changed = NeedsRepaint();
    if (changed)
        update();
    else if (mPainterCoreInitialized)
        UpdateCursor(); // between paints the pointer's shape still follows tools and layers
    // Cleared after NeedsRepaint has read them, so input from the whole tick counts once.
    mMovedSinceUpdate = false;
    mInputSinceUpdate = false;
    // A canvas that shows the same for a second ticks more slowly, and the painter's passes come
    // less often, until it changes or input arrives: the ticks and passes themselves are most of
    // what an idle program costs.
    Viewport* viewport = mpPainter && mPainterCoreInitialized ? mpPainter->GetViewport() : nullptr;
    // A repaint or queued viewport or painter work restarts the quiet count and keeps the normal
    // interval.
    if (changed || (viewport && viewport->HasQueuedWork()) || (mPainterCoreInitialized && mpPainter->HasWaitingWork())) {
        WakeFromRest();
    } else if (mpUpdateTimer && mpUpdateTimer->isActive() && ++mQuietTicks >= kTicksBeforeRest) {
        if (mpUpdateTimer->interval() != kRestInterval)
            mpUpdateTimer->setInterval(kRestInterval);
        // Told at every quiet tick: a pause may have sped the painter's passes up meanwhile.
        mpPainter->SetResting(true);
    }
    mpTimerStatistics->Add("timer_GLWidget_Update", seconds_since(start));
}

bool GLWidget::NeedsRepaint()
{
    // Until an artwork is set up a paint shows nothing; its first picture is a new revision.
    if (mThreadsStopped || !mPainterCoreInitialized || !mpPainter->IsArtworkInitialized())
        return false;
    // Resizes, moves and input since the last tick force a paint even when the snapshot is equal.
    bool changed = mResized.load() || mMovedSinceUpdate || mInputSinceUpdate;
    // Read before the paint that shows it: a change made meanwhile makes one more paint.
    const CanvasShownState now = ReadShownState();
    if (now != mShownState) {
        mShownState = now;
        changed = true;
    }
    return changed;
}

CanvasShownState GLWidget::ReadShownState()
{
    CanvasShownState state;
    state.valid = true;
    // Only revision counters and flags are read, not pixels. The atomics are loaded and the rest
    // read without locks, so the snapshot is a hint compared tick to tick.
    if (Viewport* viewport = mpPainter->GetViewport())
        state.view = viewport->GetRevision();
    Animation* animation = Animation::Instance();
    state.frameCache = animation->mFrameCache.GetRevision();
    state.frame = animation->GetCachedFrame();
    state.currentFrame = animation->mCurrentFrame.load();
    state.fader = mpPainter->GetFader()->IsActive();
    state.iconMode = ask(mHooks.iconMode);
    state.parameters = Parameter::GetChangeCount();
    state.placing = Placing();
    state.placed = mpScalableImage->GetRevision();
    state.fieldsShown = FieldLayerShown();
    // The fields stamp is read only while the field layer is shown; hidden fields leave it 0.
    if (state.fieldsShown && mHooks.fieldOverlayStamp)
        state.fields = mHooks.fieldOverlayStamp();
    state.editorMode = mHooks.editorMode ? mHooks.editorMode() : -1;
    if (ToolManager* tools = mpPainter->GetToolManager()) {
        state.tool = tools->GetCurrentToolId();
        state.toolsEnabled = tools->mToolsEnabled.load();
        state.outline = tools->mCursorVisible.load();
    }
    // Part of the state because paintEvent draws the tool outline only while the timer runs.
    state.timerActive = mpUpdateTimer && mpUpdateTimer->isActive();
    return state;
}

bool GLWidget::FieldLayerShown()
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    if (!layers)
        return false;
    // The painter thread may remove layers meanwhile.
    QMutexLocker lock(layers->GetMutex().GetMutex());
    // The layer of type KESTRA decides whether the field overlay is drawn.
    Layer* layer = layers->GetLayerByType(LayerType::KESTRA);
    return layer && layer->IsVisible();
}

void GLWidget::PaintPicture(QPainter& painter, Viewport& viewport, QRectF const& rect, bool checkerboard)
{
    // A cached animation frame takes the place of the viewport's own picture.
    if (QPixmap const* frame = Animation::Instance()->GetCachedFrame()) {
        // A rendered frame of the animation: its pixels are the canvas's at the sample factor it was
        // rendered with, which the cache keeps as its stamp.
        painter.fillRect(rect, viewport.GetBackgroundColor());
        // The frame is scaled by s into canvas units, then through the view, so one frame pixel
        // covers s*scaleX widget pixels. Example: s = 1 and scaleX = 1.5 gives smoothing; scaleX =
        // 3 does not.
        const float s = Animation::Instance()->mFrameCache.mSampleFactor.load();
        const AffineTransformMapper view = viewport.GetCanvasToViewport();
        // Smooth while one frame pixel covers fewer than 2 widget pixels and the view stands still.
        if (!viewport.mMoving.load() && !viewport.mGestureActive.load() && 2.0f / s > view.scaleX)
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.save();
        painter.setTransform(QTransform::fromScale(double(s), double(s)) *
                             QTransform(view.m11, view.m12, view.m21, view.m22, view.dx, view.dy));
        // The checkerboard scales and turns with the frame.
        if (checkerboard)
            painter.drawTiledPixmap(QRectF(frame->rect()), mCheckerPixmap, QPointF(0.0, 0.0));
        painter.drawPixmap(QPointF(0.0, 0.0), *frame);
        painter.restore();
    } else {
        // Without a frame, the viewport copies its own image into the rectangle.
        viewport.CopyToWidget(&painter, rect, checkerboard);
    }
    // The boundary is drawn in both branches, over the picture and outside the frame's transform.
    viewport.DrawSafeBoundary(&painter);
}

bool GLWidget::event(QEvent* e)
{
    return QWidget::event(e);
}

// Installed on the whole application in initializeGL, so it sees every object's events. It never
// consumes one.
bool GLWidget::eventFilter(QObject* watched, QEvent* e)
{
    // Any input to the application, not only to the canvas: a menu command or a panel's control
    // changes the canvas at once, and the ticks must not be resting then.
    switch (e->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::Drop:
        WakeFromRest();
        break;
    case QEvent::Resize:
        // Only this widget's own resize wakes the ticks, not resizes of other widgets.
        if (watched == this)
            WakeFromRest();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

void GLWidget::WakeFromRest()
{
    mQuietTicks = 0;
    // The timer restarts only when it runs at another interval, so a timer already at
    // kTickInterval keeps its phase.
    if (mpUpdateTimer && mpUpdateTimer->isActive() && mpUpdateTimer->interval() != kTickInterval)
        mpUpdateTimer->start(kTickInterval);
    if (mpPainter && !mThreadsStopped)
        mpPainter->SetResting(false);
}

float GLWidget::FrameRate(float const* intervals, int count)
{
    // No samples gives 0.
    if (count <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += intervals[i];
    // The average is clamped to at least 1 ms, so the rate never exceeds 1000. Example: ten
    // intervals that sum to 166 ms average 16.6 ms, about 60 frames per second.
    const float average = std::max(sum / float(count), 1.0f);
    return 1000.0f / average;
}

void GLWidget::paintEvent(QPaintEvent* event)
{
    const auto start = std::chrono::steady_clock::now();
    // The guard records the paint's time on every return, early ones included.
    ScopedGuard timing(
        [this, start] { mpTimerStatistics->Add("timer_GLWidget_paintEvent", seconds_since(start)); });
    if (mThreadsStopped)
        return;
    if (!mGLInitialized)
        initializeGL();
    if (!mPainterCoreInitialized || !mpPainter->IsArtworkInitialized())
        return;

    const auto now = std::chrono::system_clock::now();
    // Whole milliseconds, truncated; the first paint measures from construction.
    const long long ms =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - mLastPaintTime).count() / 1000000;
    // A ring of the last 10 intervals; mFrameCount grows to 10 and stays there.
    mFrameTimes[mFrameIndex] = float(ms);
    mFrameIndex = (mFrameIndex + 1) % 10;
    mFrameCount = std::min(mFrameCount + 1, 10);
    mLastPaintTime = now;
    emit FpsChanged(FrameRate(mFrameTimes, mFrameCount));

    const bool drawing = mpPainter->IsToolDrawing();
    const std::string suffix = drawing ? "_d" : "";
    const auto drawStart = std::chrono::steady_clock::now();
    {
        QPainter painter(this);
        painter.setClipRect(event->rect(), Qt::ReplaceClip);
        Viewport* viewport = mpPainter->GetViewport();
        ToolManager* tools = mpPainter->GetToolManager();
        const bool faderOn = mpPainter->GetFader()->IsActive();
        const bool placing = mpScalableImage->IsActive();
        // The brush-icon controls cover the canvas: nothing of the picture or the editors shows.
        const bool iconMode = ask(mHooks.iconMode);
        // The resize flag is cleared here, after the viewport has had its Update for the new size.
        if (mResized.load() && viewport) {
            mResized = false;
            viewport->Update();
        }
        if (viewport && !iconMode)
            PaintPicture(painter, *viewport, QRectF(event->rect()), !faderOn);

        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (placing)
            mpScalableImage->Paint(&painter);
        // The path editor draws only while it reports a mode of 0 or more.
        if (!iconMode && mHooks.editorPaint && mHooks.editorMode && mHooks.editorMode() >= 0)
            mHooks.editorPaint(&painter);
        // The outline is drawn under the viewport's lock because it reads the render image and
        // transform that the viewport thread writes.
        if (mpUpdateTimer && mpUpdateTimer->isActive() && viewport && tools) {
            const auto cursorStart = std::chrono::steady_clock::now();
            QMutexLocker lock(viewport->GetMutex().GetMutex());
            tools->DrawCursor(&painter, mMouse.mX, mMouse.mY, viewport->mCanvasToViewport, viewport->mpRenderImage,
                              viewport->mBackgroundColor);
            mpPainter->AddTimerStatistics(drawing ? "timer_render_cursor_d" : "timer_render_cursor",
                                          seconds_since(cursorStart));
        }
        // UpdateCursor also sets mCursorVisible, which ReadShownState reads at the next tick.
        UpdateCursor();
        // The field overlay is painted last, over everything else.
        if (!iconMode && mHooks.fieldPaint && FieldLayerShown())
            mHooks.fieldPaint(&painter);
    }
    mpPainter->AddTimerStatistics("timer_draw_qpainter" + suffix, seconds_since(drawStart));
}

CanvasCursorInputs GLWidget::ReadCursorInputs()
{
    CanvasCursorInputs in;
    in.showCursor = mShowCursor;
    in.showDots = mShowDots;
    // A modal dialog or popup counts, whichever widget it belongs to.
    in.modal = QApplication::activeModalWidget() || QApplication::activePopupWidget();
    if (!mpPainter)
        return in;
    // The painter's panning mode and the viewport's own moving flag both count as panning.
    in.panning = mpPainter->IsMovingViewport();
    if (Viewport* viewport = mpPainter->GetViewport())
        in.panning = in.panning || viewport->mMoving.load();
    if (ToolManager* tools = mpPainter->GetToolManager()) {
        in.tool = tools->GetCurrentToolId();
        in.toolsEnabled = tools->mToolsEnabled.load();
    }
    if (BrushPickColor* picker = mpPainter->GetBrushPickColor())
        in.pickerMixing = picker->GetMixModeParameter()->GetValue();
    if (LayerManager* layers = mpPainter->GetLayerManager()) {
        // Busy is read before the lock; the layer fields below are read under it.
        in.busy = layers->IsBusy();
        // The painter thread may swap the current layer meanwhile: read it under the manager's lock.
        QMutexLocker lock(layers->GetMutex().GetMutex());
        if (Layer* layer = layers->GetCurrentLayer()) {
            in.hasCurrentLayer = true;
            in.layerType = layer->GetType();
            in.layerBitmapFamily = dynamic_cast<LayerBitmap*>(layer) != nullptr;
            in.layerVisible = layers->IsCurrentLayerVisible();
            in.layerLocked = layers->IsCurrentLayerLocked();
        }
    }
    // The editor that decides the cursor, the first that applies; only that one is asked (the
    // editor of editable layers notes the point under the pointer as it answers).
    const bool iconMode = ask(mHooks.iconMode);
    const bool placing = mpScalableImage && mpScalableImage->IsActive();
    const int editorMode = mHooks.editorMode ? mHooks.editorMode() : -1;
    // Priority: the path editor, then the placed picture, then the field editor. Each later one is
    // asked only when the earlier ones do not apply.
    if (editorMode >= 0 && !iconMode && !placing && in.toolsEnabled) {
        in.editor = CanvasCursorEditor::EDITABLE_PATH;
        in.editorMode = editorMode;
        if (editorMode >= 2 && mHooks.editorCursor)
            in.editorCursor = mHooks.editorCursor();
        in.fieldBrushPass = mpPainter->mFieldBrushPass.load();
    } else if (placing && mpScalableImage->GetCursor() >= 0) {
        in.editor = CanvasCursorEditor::PLACED_PICTURE;
        in.editorCursor = mpScalableImage->GetCursor();
    } else if ((ask(mHooks.fieldEditMode) || ask(mHooks.fieldCropMode)) && mHooks.fieldCursor) {
        in.editor = CanvasCursorEditor::FIELDS;
        in.editorCursor = mHooks.fieldCursor(mMouse);
    }
    return in;
}

void GLWidget::UpdateCursor()
{
    const CanvasCursorInputs in = ReadCursorInputs();
    const CanvasCursorChoice choice = choose_canvas_cursor(in);
    // The chosen outline visibility goes back to the tool manager, where paintEvent and the shown
    // state read it.
    if (mpPainter)
        if (ToolManager* tools = mpPainter->GetToolManager())
            tools->mCursorVisible = choice.outline;
    // A child widget under the pointer, or the brush-icon mode, keeps whatever cursor is already
    // there.
    if (!childAt(int(mMouse.mX), int(mMouse.mY)) && !ask(mHooks.iconMode))
        CursorSet::Instance().SetCursor(unsigned(choice.cursor), CursorSet::Instance().GetDefaultWidget());
}

void GLWidget::resizeEvent(QResizeEvent* event)
{
    // A resize can come before any paint. The position is recorded first, so the pointer shift
    // below is zero the first time.
    if (!mGLInitialized) {
        mLastPosition = pos();
        initializeGL();
    }
    const QPoint d = mLastPosition - pos();
    // The picture keeps its place in the middle of the view: the view moves by the change of the
    // widget's centre (a fitted view is fitted again).
    const QSize size = event->size();
    const int oldWidth = mpRenderer->mWidth;
    const int oldHeight = mpRenderer->mHeight;
    // Example: 800x600 growing to 1000x600 shifts the view by (100, 0). With no previous size (0),
    // the shift is 0.
    const QPoint centreShift(oldWidth > 0 ? size.width() / 2 - oldWidth / 2 : 0,
                             oldHeight > 0 ? size.height() / 2 - oldHeight / 2 : 0);
    mpRenderer->mWidth = size.width();
    mpRenderer->mHeight = size.height();
    if (mPainterCoreInitialized)
        if (Viewport* viewport = mpPainter->GetViewport())
            viewport->OnResize(size.width(), size.height(), centreShift.x(), centreShift.y());
    // The brush-icon controls stay centred at each size.
    mpNewBrushIcon->CenterIn(size.width(), size.height());
    // The pointer's widget coordinates shift by old minus new position. Example: the widget moving
    // 10 pixels right gives d.x = -10.
    if (d.x() != 0 || d.y() != 0)
        mMouse.Translate(float(d.x()), float(d.y()));
    mLastPosition = pos();
    // Read by NeedsRepaint and the viewport thread, and cleared by paintEvent.
    mResized = true;
}

// ---- input -------------------------------------------------------------------------------------

bool GLWidget::EditablePathActive()
{
    // Active only while the edited path has points, tools are enabled and the strand brush is the
    // current tool.
    if (!ask(mHooks.editablePath))
        return false;
    ToolManager* tools = mpPainter->GetToolManager();
    return tools && tools->mToolsEnabled.load() && tools->GetCurrentToolId() == ToolId::STRAND_BRUSH;
}

bool GLWidget::GestureInProgress()
{
    Viewport* viewport = mpPainter ? mpPainter->GetViewport() : nullptr;
    // While a two-finger gesture runs, the mouse handlers drop their events.
    return viewport && viewport->mGestureActive.load();
}

void GLWidget::mousePressEvent(QMouseEvent* event)
{
    if (mPainterCoreInitialized && !GestureInProgress())
        PointerPressEvent(event, nullptr);
}

void GLWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (mPainterCoreInitialized && !GestureInProgress())
        PointerMoveEvent(event, nullptr);
}

void GLWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (mPainterCoreInitialized && !GestureInProgress())
        PointerReleaseEvent(event, nullptr);
}

void GLWidget::tabletEvent(QTabletEvent* event)
{
    // The mouse press Qt then synthesises from the ignored pen press finds mMouse's button already
    // 1, so route_canvas_press ignores it.
    if (event->type() == QEvent::TabletPress)
        PointerPressEvent(nullptr, event);
    // Left unaccepted, so the pen's moves and release arrive as mouse events.
    event->ignore();
}

void GLWidget::PointerPressEvent(QMouseEvent* mouse, QTabletEvent* tablet)
{
    if (!mPainterCoreInitialized || (!mouse && !tablet))
        return;
    CanvasPressInputs in;
    // A pen press always counts as the left button.
    in.button = mouse ? canvas_button_code(mouse->buttons()) : 1;
    in.heldButton = mMouse.mButton;
    in.shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    in.editMode = ask(mHooks.fieldEditMode);
    in.iconMode = ask(mHooks.iconMode);
    in.placing = Placing();
    in.fieldSet = ask(mHooks.fieldSetPresent);
    in.editablePath = EditablePathActive();
    in.movingViewportMode = mpPainter->IsMovingViewport();
    const CanvasPressConsumer consumer = route_canvas_press(in);
    if (consumer == CanvasPressConsumer::Ignored)
        return;

    const QPointF p = mouse ? QPointF(mouse->pos()) : tablet->posF();
    mInputSinceUpdate = true;
    // The button and press position are recorded before dispatch, for every consumer.
    mMouse.SetButton(in.button);
    mMouse.SetPressPosition(int(float(p.x())), int(float(p.y())));

    switch (consumer) {
    case CanvasPressConsumer::Pan:
        mpPainter->StartMovingViewport();
        return;
    case CanvasPressConsumer::Placing:
        // The placed picture follows later moves and needs nothing at the press.
        return;
    case CanvasPressConsumer::FieldEditor:
        mHooks.fieldPress(mMouse);
        return;
    case CanvasPressConsumer::Editor:
        if (mHooks.editorPress)
            mHooks.editorPress();
        return;
    default:
        break;
    }

    // The pointer is handed to the painter. The countdown of 20 ticks starts counting down in
    // Update only after the release.
    mPointerInPainter = true;
    mReleaseSent = false;
    mReleaseCountdown = 20;
    // The painter thread gets its own copy of the pointer state: the widget goes on changing its own.
    Painter* painter = mpPainter;
    // The copy fixes the pointer state of this press for the painter.
    const Mouse copy = mMouse;
    if (tablet) {
        // Built afresh: Qt's tablet event copies share private data that each copy frees.
        auto pen = std::make_shared<QTabletEvent>(
            tablet->type(), tablet->posF(), tablet->globalPosF(), tablet->deviceType(), tablet->pointerType(),
            tablet->pressure(), tablet->xTilt(), tablet->yTilt(), tablet->tangentialPressure(),
            tablet->rotation(), tablet->z(), tablet->modifiers(), tablet->uniqueId(), tablet->button(),
            tablet->buttons());
        painter->GetEventsBuffer()->Push(EventsBuffer::Event(1, [painter, copy, pen] {
            painter->ExecKeepState(
                [painter, copy, pen] {
                    painter->UpdateMouse(copy);
                    if (TabletController* controller = painter->GetWacomController())
                        controller->OnPointerEvent(pen.get());
                },
                "");
        }));
    } else {
        painter->GetEventsBuffer()->Push(EventsBuffer::Event(1, [painter, copy] {
            painter->ExecKeepState([painter, copy] { painter->UpdateMouse(copy); }, "");
        }));
    }
}

void GLWidget::PointerMoveEvent(QMouseEvent* mouse, QTabletEvent*)
{
    // Moves come only as mouse events; the pen's moves arrive that way too.
    if (!mPainterCoreInitialized || !mouse)
        return;
    // A left release that went elsewhere (outside the window, a grab) ends the press first.
    if (mMouse.mButton == 1 && !(mouse->buttons() & Qt::LeftButton))
        ReleaseButton(1, QPointF(mouse->pos()));

    const QPointF p(mouse->pos());
    // Marks the tick as moved, so Update does not repeat the position.
    mMovedSinceUpdate = true;
    mMouse.SetPosition(float(p.x()), float(p.y()));

    CanvasMoveInputs in;
    // Placing, panning and drawing are read again at each move, so a state that changes
    // mid-gesture reroutes the next move.
    in.placing = Placing();
    Viewport* viewport = mpPainter->GetViewport();
    in.panning = viewport && viewport->mMoving.load();
    in.toolDrawing = mpPainter->IsToolDrawing();
    in.editablePath = EditablePathActive();
    in.fieldSet = ask(mHooks.fieldSetPresent);
    in.iconMode = ask(mHooks.iconMode);
    in.pointerInPainter = mPointerInPainter;
    switch (route_canvas_move(in)) {
    case CanvasMoveConsumer::Placing:
        mpScalableImage->MouseMove();
        // The placed picture is painted in paintEvent, so each move asks for a paint.
        update();
        if (mHooks.placingMove)
            mHooks.placingMove();
        return;
    case CanvasMoveConsumer::Pan:
        // The viewport moves by the step from the previous pointer position to the new one.
        viewport->Move(int(mMouse.mX), int(mMouse.mY), int(mMouse.mPrevX), int(mMouse.mPrevY));
        return;
    case CanvasMoveConsumer::Editor:
        if (mHooks.editorMove)
            mHooks.editorMove();
        return;
    case CanvasMoveConsumer::FieldEditor:
        mHooks.fieldMove(mMouse);
        return;
    case CanvasMoveConsumer::Painter: {
        Painter* painter = mpPainter;
        // Only the position goes to the painter, not a copy of the whole pointer state.
        const Coord2d<float> position(mMouse.mX, mMouse.mY);
        painter->GetEventsBuffer()->Push(EventsBuffer::Event(0, [painter, position] {
            painter->ExecKeepState([painter, position] { painter->SetMousePosition(position); }, "");
        }));
        return;
    }
    // Only mMouse has moved; the cursor and outline follow at the next tick.
    case CanvasMoveConsumer::WidgetOnly:
        return;
    }
}

void GLWidget::PointerReleaseEvent(QMouseEvent* mouse, QTabletEvent*)
{
    if (!mPainterCoreInitialized || !mouse)
        return;
    int code = 0;
    // The button that changed, not the buttons still held. The codes match canvas_button_code; any
    // other button gives 0.
    switch (mouse->button()) {
    case Qt::LeftButton: code = 1; break;
    case Qt::RightButton: code = 2; break;
    case Qt::MiddleButton: code = 3; break;
    default: break;
    }
    ReleaseButton(code, QPointF(mouse->pos()));
}

// Shared by real releases and by the release PointerMoveEvent makes for a left button that went up
// elsewhere.
void GLWidget::ReleaseButton(int code, QPointF const& p)
{
    CanvasReleaseInputs in;
    in.button = code;
    in.heldButton = mMouse.mButton;
    Viewport* viewport = mpPainter->GetViewport();
    in.panning = viewport && viewport->mMoving.load();
    in.placing = Placing();
    in.fieldSet = ask(mHooks.fieldSetPresent);
    in.editablePath = EditablePathActive();
    in.iconMode = ask(mHooks.iconMode);
    const CanvasReleaseConsumer consumer = route_canvas_release(in);
    if (consumer == CanvasReleaseConsumer::Ignored)
        return;
    mInputSinceUpdate = true;
    // The held button is cleared before dispatch, so the next press is not ignored.
    mMouse.SetButton(0);
    mMouse.SetReleasePosition(int(float(p.x())), int(float(p.y())));
    switch (consumer) {
    case CanvasReleaseConsumer::Pan:
        mpPainter->EndMovingViewport();
        return;
    case CanvasReleaseConsumer::Placing:
        return;
    case CanvasReleaseConsumer::FieldEditor:
        mHooks.fieldRelease(mMouse);
        return;
    case CanvasReleaseConsumer::Editor:
        if (mHooks.editorRelease)
            mHooks.editorRelease();
        return;
    default:
        break;
    }

    Painter* painter = mpPainter;
    ToolManager* tools = painter->GetToolManager();
    // With no modifier held and no temporary-tool key down, a release ends the stroke and restores
    // the previous tool in the painter.
    if (tools && tools->HasPreviousTool() && QGuiApplication::keyboardModifiers() == Qt::NoModifier &&
        !painter->mTemporaryToolKeyHeld.load()) {
        painter->ExecKeepState(
            [painter, tools] {
                painter->FinishDrawing();
                tools->RestorePreviousTool();
            },
            "");
    }
    // Only a pointer handed to the painter starts the countdown in Update.
    if (mPointerInPainter)
        mReleaseSent = true;
    const Coord2d<float> position(float(p.x()), float(p.y()));
    // The release position and button code are captured by value for the painter.
    painter->GetEventsBuffer()->Push(EventsBuffer::Event(1, [painter, position, code] {
        painter->ExecKeepState([painter, position, code] { painter->MouseRelease(position, code); }, "");
    }));
}

void GLWidget::wheelEvent(QWheelEvent* event)
{
    if (!mPainterCoreInitialized)
        return;
    float steps = 0.0f;
    // Only the vertical wheel delta counts, and it adds up across events in the process-wide
    // accumulator.
    if (!gCanvasWheel.Add(event->angleDelta().y(), event->modifiers(), &steps))
        return;
    if (Viewport* viewport = mpPainter->GetViewport())
        viewport->AddScale(int(steps), Coord2d<float>(float(event->position().x()), float(event->position().y())));
}

void GLWidget::keyPressEvent(QKeyEvent* event)
{
    if (!mPainterCoreInitialized)
        return;
    // Any key counts as input, so the next tick repaints.
    mInputSinceUpdate = true;
    if (ask(mHooks.fieldEditMode)) {
        if (event->key() == Qt::Key_Shift) {
            if (mHooks.fieldShiftPressed)
                mHooks.fieldShiftPressed(true);
            if (mHooks.fieldModifierMode)
                mHooks.fieldModifierMode(2);
            event->accept();
        } else if (event->key() == Qt::Key_Control) {
            if (mHooks.fieldModifierMode)
                mHooks.fieldModifierMode(1);
            event->accept();
        }
    }
    // The event reaches QWidget in all cases, including the handled Shift and Control keys.
    QWidget::keyPressEvent(event);
}

void GLWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (!mPainterCoreInitialized)
        return;
    mInputSinceUpdate = true;
    if (ask(mHooks.fieldEditMode)) {
        const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
        if (event->key() == Qt::Key_Shift) {
            if (mHooks.fieldShiftPressed)
                mHooks.fieldShiftPressed(false);
            if (mHooks.fieldModifierMode)
                mHooks.fieldModifierMode((held & Qt::ControlModifier) ? 1 : 0);
            event->accept();
        } else if (event->key() == Qt::Key_Control) {
            if (mHooks.fieldModifierMode)
                mHooks.fieldModifierMode((held & Qt::ShiftModifier) ? 2 : 0);
            event->accept();
        }
    }
    QWidget::keyReleaseEvent(event);
}

void GLWidget::leaveEvent(QEvent* event)
{
    // Id 30 is ARROW in CursorSet::Id.
    CursorSet::Instance().SetCursor(30, CursorSet::Instance().GetDefaultWidget());
    QWidget::leaveEvent(event);
}

bool GLWidget::GestureEvent(QGestureEvent* event)
{
    auto* gesture = qobject_cast<TwoFingerTransformGesture*>(
        event->gesture(TwoFingerTransformGestureRecognizer::GetGestureType()));
    Viewport* viewport = mpPainter ? mpPainter->GetViewport() : nullptr;
    // Returns false without the two-finger gesture or a viewport; otherwise the gesture's values
    // go straight to the viewport.
    if (!gesture || !viewport)
        return false;
    viewport->GestureTransform(gesture->GetValues());
    return true;
}
