#include "common/qt/canvas/glwidget.h"

#include "common/painter/base/dbg.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/base/stage_timer.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/painter.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "common/painter/view/viewport.h"
#include "common/painter/view/viewport_thread.h"
#include "common/qt/app/application.h"
#include "common/qt/canvas/cursor_set.h"
#include "common/qt/canvas/transform_overlay.h"
#include "common/qt/canvas/two_finger_transform_gesture_recognizer.h"
#include "common/qt/dialogs/dialog_processing.h"
#include "common/qt/widgets/lambda_connector_helper.h"
#include "common/qt/widgets/message_helpers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <sstream>

namespace
{
char const* const kSource = "src/common/qt/glwidget";

float seconds_since(std::chrono::steady_clock::time_point start)
{
    return float(
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                   .count()) *
        1e-9);
}
} // namespace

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

    mpPainterThread = new PainterThread(this);
    mpPainterThread->setObjectName("PainterThread");
    {
        QMutexLocker lock(mpPainterThread->GetMutex().GetMutex());
        mpPainterThread->start(QThread::InheritPriority);
        mpPainterThread->GetWaitCondition().wait(mpPainterThread->GetMutex().GetMutex());
    }
    mpPainter = mpPainterThread->GetPainter();
    if (!mpPainter)
        throw std::runtime_error("No painter is registered for the painter thread.");

    mpViewportThread = new ViewportThread(this, mpPainter, &mResized);
    mpViewportThread->StartAndWait();

    mpPainter->SetRenderer(mpRenderer.get());
    mpPainter->SetGuiMouse(&mMouse);

    connect(mpPainter, SIGNAL(PainterCoreInitialized()), this, SLOT(OnPainterCoreInitialized()));
    connect(mpPainter, SIGNAL(StartMovingLayer_signal()), this, SLOT(StartMovingLayer()));
    Painter* painter = mpPainter;
    auto* guiPause = new LambdaConnectorHelper(painter, SIGNAL(GuiPauseSignal()),
                                               [painter] { painter->BlockGuiWhilePaused(); });
    guiPause->setParent(this);
    // The helper lives in this thread: the painter's signal reaches it queued.

    mpPainter->AddBeforeMainLoopEvent(
        [painter] {
            if (ToolManager* tools = painter->GetToolManager())
                tools->AddCurrentToolCallback(
                    qApp->thread(), [painter](ToolId::Enum) { painter->FinishDrawing(); }, false);
        },
        true);

    CursorSet::Instance().SetDefaultWidget(this);

    StageTimer timer(kSource, "GLWidget");
    setAttribute(Qt::WA_MouseTracking, true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAutoFillBackground(false);
    timer.Stage(3);
    timer.Stage(8);

    mpDialogProcessing = new DialogProcessing(main_window_widget());
    connect(mpDialogProcessing, SIGNAL(Canceled()), this, SLOT(DialogProcessingCanceled()));
    connect(mpPainter, SIGNAL(ProcessingAddProgress(int)), mpDialogProcessing, SLOT(AddProgress(int)));
    connect(mpPainter, SIGNAL(ProcessingFinish()), mpDialogProcessing, SLOT(close()));
    connect(mpPainter, SIGNAL(ProcessingSetProgressMax(int)), mpDialogProcessing, SLOT(SetProgressMax(int)));
    connect(mpPainter, SIGNAL(ProcessingShow(QString)), mpDialogProcessing, SLOT(Show(QString)));

    if (QDesktopWidget* desktop = QApplication::desktop()) {
        connect(desktop, SIGNAL(resized(int)), this, SLOT(OnScreenResized(int)));
        connect(desktop, SIGNAL(screenCountChanged(int)), this, SLOT(OnScreenResized(int)));
        connect(desktop, SIGNAL(workAreaResized(int)), this, SLOT(OnScreenResized(int)));
    }
    grabGesture(TwoFingerTransformGestureRecognizer::GetGestureType());
    mpTransformOverlay = new TransformOverlay(this);
}

GLWidget::~GLWidget()
{
    StopThreads();
    std::ostringstream table;
    table << "statistics:\n" << *mpTimerStatistics << "\n";
    DBG_LOG(table.str());
    // The progress dialog belongs to the main window; it must not call into a widget that is gone.
    if (mpDialogProcessing)
        mpDialogProcessing->disconnect(this);
}

void GLWidget::StopThreads()
{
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
        mpViewportThread->exit(0);
        mpViewportThread->wait();
    }
}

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

void GLWidget::initializeGL()
{
    StageTimer timer(kSource, "initializeGL");
    mpUpdateTimer = new QTimer(this);
    connect(mpUpdateTimer, SIGNAL(timeout()), this, SLOT(Update()));
    connect(mpUpdateTimer, SIGNAL(timeout()), mpViewportThread, SLOT(Update()));
    mpUpdateTimer->setInterval(10);
    if (mStartTimerRequested)
        mpUpdateTimer->start();
    timer.Stage(38);
    mpRenderer->Init();
    mpRenderer->mWidth = width();
    mpRenderer->mHeight = height();
    timer.Stage(5);
    mGLInitialized = true;

    Painter* painter = mpPainter;
    GLWidget* self = this;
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
    // The editors of editable layers and of fields belong to the program's panels; none exist yet.
    mPainterCoreInitialized = true;
}

void GLWidget::StartPeriodicUpdate()
{
    if (mpUpdateTimer)
        mpUpdateTimer->start();
    else
        mStartTimerRequested = true;
}

void GLWidget::StopPeriodicUpdate()
{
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

void GLWidget::StartMovingLayer()
{
    // Moving a layer needs the placed-picture object and the editor, which are not built yet.
}

void GLWidget::DialogProcessingCanceled()
{
    emit EventPressFromGlWidgetChanged(QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
}

void GLWidget::OnScreenResized(int)
{
    Painter* painter = mpPainter;
    painter->ExecKeepState(
        [painter] {
            painter->GuiPause();
            ScopedGuard resume([painter] { painter->GuiResume(); });
            if (Viewport* viewport = painter->GetViewport())
                viewport->UpdateImageSize();
        },
        "");
}

void GLWidget::Update()
{
    const auto start = std::chrono::steady_clock::now();
    if (!mMovedSinceUpdate)
        mMouse.RepeatPosition();
    update();
    mMovedSinceUpdate = false;
    mpTimerStatistics->Add("timer_GLWidget_Update", seconds_since(start));
}

bool GLWidget::event(QEvent* e)
{
    return QWidget::event(e);
}

float GLWidget::FrameRate(float const* intervals, int count)
{
    if (count <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += intervals[i];
    const float average = std::max(sum / float(count), 1.0f);
    return 1000.0f / average;
}

void GLWidget::paintEvent(QPaintEvent* event)
{
    const auto start = std::chrono::steady_clock::now();
    ScopedGuard timing(
        [this, start] { mpTimerStatistics->Add("timer_GLWidget_paintEvent", seconds_since(start)); });
    if (!mGLInitialized)
        initializeGL();
    if (!mPainterCoreInitialized || !mpPainter->IsArtworkInitialized())
        return;

    const auto now = std::chrono::system_clock::now();
    const long long ms =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - mLastPaintTime).count() / 1000000;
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
        if (mResized.load() && viewport) {
            mResized = false;
            viewport->Update();
        }
        if (viewport)
            viewport->CopyToWidget(&painter, QRectF(event->rect()), true);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                               QPainter::HighQualityAntialiasing);
        if (mpUpdateTimer && mpUpdateTimer->isActive() && viewport && tools) {
            const auto cursorStart = std::chrono::steady_clock::now();
            QMutexLocker lock(viewport->GetMutex().GetMutex());
            tools->DrawCursor(&painter, mMouse.mX, mMouse.mY, viewport->mCanvasToViewport,
                              viewport->mpRenderImage, viewport->mBackgroundColor);
            mpPainter->AddTimerStatistics("timer_render_cursor" + suffix, seconds_since(cursorStart));
        }
        UpdateCursor();
    }
    mpPainter->AddTimerStatistics("timer_draw_qpainter" + suffix, seconds_since(drawStart));
}

CanvasCursorInputs GLWidget::ReadCursorInputs()
{
    CanvasCursorInputs in;
    in.showCursor = mShowCursor;
    in.showDots = mShowDots;
    in.modal = QApplication::activeModalWidget() || QApplication::activePopupWidget();
    if (!mpPainter)
        return in;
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
    return in;
}

void GLWidget::UpdateCursor()
{
    const CanvasCursorInputs in = ReadCursorInputs();
    const CanvasCursorChoice choice = choose_canvas_cursor(in);
    if (mpPainter)
        if (ToolManager* tools = mpPainter->GetToolManager())
            tools->mCursorVisible = choice.outline;
    if (!childAt(int(mMouse.mX), int(mMouse.mY)))
        CursorSet::Instance().SetCursor(unsigned(choice.cursor), CursorSet::Instance().GetDefaultWidget());
}

void GLWidget::resizeEvent(QResizeEvent* event)
{
    if (!mGLInitialized) {
        mLastPosition = pos();
        initializeGL();
    }
    const QPoint d = mLastPosition - pos();
    mpRenderer->mWidth = event->size().width();
    mpRenderer->mHeight = event->size().height();
    if (mPainterCoreInitialized)
        if (Viewport* viewport = mpPainter->GetViewport())
            viewport->OnResize(event->size().width(), event->size().height(), d.x(), d.y());
    if (d.x() != 0 || d.y() != 0)
        mMouse.Translate(float(d.x()), float(d.y()));
    mLastPosition = pos();
    mResized = true;
}
