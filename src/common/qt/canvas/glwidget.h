#pragma once

#include "common/painter/core/mouse.h"
#include "common/qt/canvas/canvas_cursor_choice.h"
#include "common/qt/canvas/canvas_shown_state.h"

#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class DialogProcessing;
class Editor;
class GuiNewBrushIcon;
class Painter;
class PainterThread;
class QPainter;
class QGestureEvent;
class QKeyEvent;
class QMouseEvent;
class QTabletEvent;
class QWheelEvent;
class QTimer;
class RendererQt;
class TimerStatistics;
class ScalableImage;
class ToolManager;
class TransformOverlay;
class Viewport;
class ViewportThread;

// The editors that take canvas input before the painter: the light-field editor, the editor of
// editable paths, the placed picture's handles and the brush-icon controls. Their owners fill in what
// exists; an empty function counts as absent (false, or nothing to do). All run in the GUI thread.
struct CanvasEditorHooks
{
    std::function<bool()> fieldSetPresent;
    std::function<bool()> fieldEditMode;
    std::function<void(Mouse const&)> fieldPress;
    std::function<void(Mouse const&)> fieldMove;
    std::function<void(Mouse const&)> fieldRelease;
    std::function<void(bool)> fieldShiftPressed;
    std::function<void(int)> fieldModifierMode;
    // Draws the field editor's overlay over the view.
    std::function<void(QPainter*)> fieldPaint;
    std::function<bool()> fieldCropMode;
    // The field editor's cursor for the pointer state (its edit and crop modes).
    std::function<int(Mouse const&)> fieldCursor;
    // Changes whenever the field editor's own state shown by its overlay changed.
    std::function<uint64_t()> fieldOverlayStamp;
    std::function<bool()> iconMode;
    std::function<bool()> placing;
    std::function<void()> placingMove;
    std::function<bool()> editablePath;
    std::function<void()> editorPress;
    std::function<void()> editorMove;
    std::function<void()> editorRelease;
    // The mode of the editor of editable layers while it has an edited path, else -1; its cursor
    // and its overlay.
    std::function<int()> editorMode;
    std::function<int()> editorCursor;
    std::function<void(QPainter*)> editorPaint;
};

// The canvas of the main window: a plain widget painted with QPainter. It starts the painter thread
// and the viewport thread, waits until both run, sets the painter's core up once it is first shown,
// refreshes the viewport every 10 ms and repaints itself at those ticks when what it shows changed.
// Its destruction pauses the painter and stops and joins both threads.
class GLWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GLWidget(QWidget* parent = nullptr);
    ~GLWidget() override;

    Painter* GetPainter() const { return mpPainter; }
    PainterThread* GetPainterThread() const { return mpPainterThread; }
    ViewportThread* GetViewportThread() const { return mpViewportThread; }
    QTimer* GetUpdateTimer() const { return mpUpdateTimer; }
    bool IsGLInitialized() const { return mGLInitialized; }
    bool IsPainterCoreInitialized() const { return mPainterCoreInitialized; }
    bool IsResized() const { return mResized.load(); }
    Mouse& GetGuiMouse() { return mMouse; }
    void SetEditorHooks(CanvasEditorHooks const& hooks) { mHooks = hooks; }
    CanvasEditorHooks const& GetEditorHooks() const { return mHooks; }
    TransformOverlay* GetTransformOverlay() const { return mpTransformOverlay; }
    ScalableImage* GetScalableImage() const { return mpScalableImage; }
    // The editor of editable layers; null until the painter's core is set up.
    Editor* GetEditor() const { return mpEditor.get(); }
    // The controls a new brush preset's icon is drawn with; the painter switches them on.
    GuiNewBrushIcon* GetNewBrushIcon() const { return mpNewBrushIcon; }
    // Pointer hand-over to the painter thread; the painter thread only clears the flag.
    bool IsPointerInPainter() const { return mPointerInPainter.load(); }
    bool IsReleaseSent() const { return mReleaseSent; }
    int GetReleaseCountdown() const { return mReleaseCountdown; }

    // Each takes exactly one of the two events.
    void PointerPressEvent(QMouseEvent* mouse, QTabletEvent* tablet);
    void PointerMoveEvent(QMouseEvent* mouse, QTabletEvent* tablet);
    void PointerReleaseEvent(QMouseEvent* mouse, QTabletEvent* tablet);

    void initializeGL();
    // Pauses the painter, then stops and joins the painter and the viewport thread. Safe to call
    // twice; the owner calls it before anything the painter's callbacks reach is destroyed.
    void StopThreads();
    void ForceUpdate() { Update(); }
    // Back to the 10 ms tick after a rest, and the painter back to its full pace.
    void WakeFromRest();
    void FinishDrawing();
    // Chooses the canvas cursor from the painter's state and puts it on the widget.
    void UpdateCursor();
    // What UpdateCursor decides from, read under the layer manager's lock.
    CanvasCursorInputs ReadCursorInputs();

    // The frames per second from paint intervals in milliseconds. Intervals under a millisecond are
    // stored as 0; they count as one millisecond, so the rate stays finite.
    static float FrameRate(float const* intervals, int count);

    // The core set-up of the painter thread: the default canvas, else 100 x 100 after a message;
    // false when that fails too (then the message is shown and the program is asked to end with
    // exit status 1 from the GUI thread, which stops these threads on its way out).
    static bool SetupCoreWithFallback(std::function<void()> const& setupDefault,
                                      std::function<void()> const& setupSmall);

    // The update notice waits while the splash screen is open.
    std::atomic<bool> mSplashScreenOpen{true};

signals:
    void EventPressFromGlWidgetChanged(QKeyEvent event);
    void EventReleaseFromGlWidgetChanged(QKeyEvent event);
    void FpsChanged(float fps);
    void ScalableImageStarted();
    void ScalableImagePlaced();
    void ScalableImageCanceled();

public slots:
    void StartPeriodicUpdate();
    void StopPeriodicUpdate();
    void ShowDotsSet(bool on) { mShowDots = on; }
    bool ShowDotsGet() { return mShowDots; }
    void ShowCursorSet(bool on) { mShowCursor = on; }
    bool ShowCursorGet() { return mShowCursor; }
    void StartMovingLayer();
    // Places a picture file or a picture handed over (pasted, dropped) over the canvas.
    void ImportPicture(QString path);
    void ImportPicture(QImage image, QString name);
    void OnPainterCoreInitialized();
    void DialogProcessingCanceled();
    void OnScreenResized(int);
    void Update();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    virtual bool GestureEvent(QGestureEvent* event);

private:
    // Whether the next tick repaints: the widget was resized, input arrived, or what the canvas
    // shows changed (the revisions and flags of CanvasShownState).
    bool NeedsRepaint();
    CanvasShownState ReadShownState();
    // The picture: the cached animation frame when there is one, else the viewport's image; then
    // the safe-boundary guide.
    void PaintPicture(QPainter& painter, Viewport& viewport, QRectF const& rect, bool checkerboard);
    // The first light-field layer exists and is visible.
    bool FieldLayerShown();
    void ReleaseButton(int code, QPointF const& position);
    bool EditablePathActive();
    // A placed picture takes the pointer while it is active.
    bool Placing();
    bool GestureInProgress();

    bool mGLInitialized = false;
    bool mPainterCoreInitialized = false;
    Painter* mpPainter = nullptr;
    PainterThread* mpPainterThread = nullptr;
    ViewportThread* mpViewportThread = nullptr;
    QTimer* mpUpdateTimer = nullptr;
    float mFrameTimes[10] = {};
    int mFrameCount = 0;
    int mFrameIndex = 0;
    std::chrono::system_clock::time_point mLastPaintTime;
    bool mStartTimerRequested = false;
    Mouse mMouse;
    bool mMovedSinceUpdate = false;
    std::atomic<bool> mPointerInPainter{false};
    bool mReleaseSent = false;
    int mReleaseCountdown = 0;
    CanvasEditorHooks mHooks;
    QPoint mLastPosition;
    QPixmap mCheckerPixmap;
    std::unique_ptr<RendererQt> mpRenderer;
    DialogProcessing* mpDialogProcessing = nullptr;
    TransformOverlay* mpTransformOverlay = nullptr;
    ScalableImage* mpScalableImage = nullptr;
    GuiNewBrushIcon* mpNewBrushIcon = nullptr;
    std::unique_ptr<Editor> mpEditor;
    bool mShowDots = true;
    bool mShowCursor = true;
    // Read by the viewport thread's tick in this thread.
    std::atomic<bool> mResized{false};
    std::unique_ptr<TimerStatistics> mpTimerStatistics;
    bool mThreadsStopped = false;
    // A press, release or key arrived since the last periodic update.
    bool mInputSinceUpdate = false;
    // The periodic update's interval; after kTicksBeforeRest ticks without a change it rests at
    // the longer interval.
    static constexpr int kTickInterval = 10;
    static constexpr int kRestInterval = 500;
    static constexpr int kTicksBeforeRest = 100;
    int mQuietTicks = 0;
    // What the last repaint asked for showed.
    CanvasShownState mShownState;
};

// The widget's transparency checkerboard: 20 x 20, squares of 10, the top-left one the darker grey.
QImage create_checker_image();
