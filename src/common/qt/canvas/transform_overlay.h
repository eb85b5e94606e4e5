#pragma once

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/view/transform2d.h"

#include <QWidget>
#include <memory>

class QGestureEvent;
class TransformBehaviour;

// A widget that lies over its parent: it covers the parent, stays on top of the parent's other
// children and follows the parent when it is moved to another one.
class OverlayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OverlayWidget(QWidget* parent);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// What a press on the overlay hit: the kind (0 nothing, 1 and 2 corners, 3 left or right middle,
// 4 top or bottom middle, 5 outside: rotate, 6 inside: move) and the content point the drag keeps.
struct TransformOverlayHit
{
    int mKind = 0;
    float mPivotX = 0.0f;
    float mPivotY = 0.0f;
};

// The content-to-canvas mapper of a transform, and its inverse.
AffineTransformMapper transform_mapper(Transform2D const& t);
AffineTransformMapper transform_inverse_mapper(Transform2D const& t);
// a followed by b.
AffineTransformMapper combine_mappers(AffineTransformMapper const& a, AffineTransformMapper const& b);

// On-canvas handles for moving, scaling, mirroring and turning a piece of content, finished with
// OK (Return) or Cancel (Escape). While shown it takes the canvas's pointer, key, wheel and gesture
// input; hidden, it lets everything through.
class TransformOverlay : public OverlayWidget
{
    Q_OBJECT
public:
    explicit TransformOverlay(QWidget* canvas);
    ~TransformOverlay() override;

    // Takes the behaviour (the previous one is deleted) and starts editing from the identity.
    void Start(TransformBehaviour* behaviour, AffineTransformMapper const& canvasToWidget,
               AffineTransformMapper const& widgetToCanvas);
    void HideOverlay();

    // The transform with the running gesture applied.
    Transform2D CurrentTransform() const;
    Transform2D const& GetTransform() const { return mTransform; }
    bool IsGestureActive() const { return mGestureActive; }
    TransformOverlayHit const& GetHit() const { return mHit; }
    // A two-finger gesture step: lines in overlay pixels; finished ends the gesture.
    void ApplyGesture(QLineF const& start, QLineF const& current, bool finished);

signals:
    void Confirmed();
    void Canceled();

public slots:
    void OnOkClicked();
    void OnCancelClicked();

public:
    virtual void DrawFrame(QPainter& painter, AffineTransformMapper const& contentToWidget);
    virtual TransformOverlayHit HitTest(float x, float y, AffineTransformMapper const& contentToCanvas,
                                        AffineTransformMapper const& canvasToContent,
                                        AffineTransformMapper const& canvasToWidget,
                                        AffineTransformMapper const& widgetToCanvas);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool GestureEvent(QGestureEvent* event);
    void BeginDrag(float x, float y);
    void Drag(float x, float y, float cx, float cy, bool shift);
    void EndDrag();
    void UpdateHoverCursor(TransformOverlayHit const& hit);

    std::unique_ptr<TransformBehaviour> mpBehaviour;
    AffineTransformMapper mCanvasToWidget;
    AffineTransformMapper mWidgetToCanvas;
    Transform2D mTransform;
    Transform2D mGestureTransform;
    AffineTransformMapper mPressContentToCanvas;
    AffineTransformMapper mPressCanvasToContent;
    TransformOverlayHit mHit;
    double mLastCanvasX = 0.0;
    double mLastCanvasY = 0.0;
    float mRotationOffset = 0.0f;
    int mFlipSignX = 1;
    int mFlipSignY = 1;
    bool mGestureActive = false;
};
