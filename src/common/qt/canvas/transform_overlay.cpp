/*
 * Runs an on-canvas transform edit: a widget laid over the canvas that draws content through a
 * TransformBehaviour and lets the user scale, flip, rotate and move it with the mouse or a
 * two-finger gesture. Ok or Cancel hands the result back. The edit is a committed Transform2D
 * composed with the transform of a gesture in progress, and the mappers built from them convert
 * between content, canvas and widget coordinates. A mouse drag takes a snapshot of the mappers at
 * press (BeginDrag), reads each move against it (Drag) and drops it on release (EndDrag); mouse
 * drags are ignored during a gesture. While shown, the overlay takes the canvas's input.
 */
#include "common/qt/canvas/transform_overlay.h"

#include "common/qt/canvas/cursor_set.h"
#include "common/qt/canvas/transform_behaviour.h"
#include "common/qt/canvas/two_finger_transform_gesture.h"
#include "common/qt/canvas/two_finger_transform_gesture_recognizer.h"

#include <QGestureEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <cmath>

namespace
{
// 180 / 3.14 in single precision, as the view's rotations use.
constexpr float kRadToDeg = 57.3248405456543f;
// A handle counts as hit within this many widget pixels.
constexpr float kHitRadius = 15.0f;

QTransform to_qtransform(AffineTransformMapper const& m)
{
    // Only the six affine entries are carried; the projective terms are fixed at 0, 0 and 1.
    return QTransform(m.m11, m.m12, 0.0, m.m21, m.m22, 0.0, m.dx, m.dy, 1.0);
}

AffineTransformMapper from_qtransform(QTransform const& q)
{
    // Takes the affine part only; the angle, scales, flips and flags stay at their defaults for
    // the caller to fill.
    AffineTransformMapper m;
    m.m11 = float(q.m11());
    m.m12 = float(q.m12());
    m.m21 = float(q.m21());
    m.m22 = float(q.m22());
    m.dx = float(q.dx());
    m.dy = float(q.dy());
    return m;
}

int mapper_flags(Transform2D const& t)
{
    // One flag for each part that differs from identity: any offset, any angle, a scale other than
    // 1, or a negative flip.
    int flags = 0;
    if (t.mOffsetX != 0.0f || t.mOffsetY != 0.0f)
        flags |= AffineTransformMapper::TRANSLATION;
    if (t.mAngle != 0.0f)
        flags |= AffineTransformMapper::ROTATION;
    if (t.mScaleX != 1.0f || t.mScaleY != 1.0f)
        flags |= AffineTransformMapper::SCALE;
    if (t.mFlipX < 0.0f || t.mFlipY < 0.0f)
        flags |= AffineTransformMapper::FLIP;
    return flags;
}

// |value| kept between 0.01 and 100.
float ratio(float value)
{
    return std::min(std::max(std::fabs(value), 0.01f), 100.0f);
}

float distance(Coord2d<float> const& a, float x, float y)
{
    const float dx = a.x - x;
    const float dy = a.y - y;
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace

AffineTransformMapper transform_mapper(Transform2D const& t)
{
    // The matrix comes from Transform2D itself; the angle, scales and flips are copied alongside
    // because DrawFrame and Drag read them directly.
    AffineTransformMapper m = from_qtransform(t.ToQTransform(0));
    m.angle = t.mAngle;
    m.scaleX = t.mScaleX;
    m.scaleY = t.mScaleY;
    m.flipX = t.mFlipX;
    m.flipY = t.mFlipY;
    m.flags = mapper_flags(t);
    return m;
}

AffineTransformMapper transform_inverse_mapper(Transform2D const& t)
{
    // The angle is negated and the scales inverted, so 2 becomes 0.5; the flips are kept, each
    // being its own inverse when it is plus or minus one.
    AffineTransformMapper m = from_qtransform(t.ToInvertedQTransform(0));
    m.angle = -t.mAngle;
    m.scaleX = 1.0f / t.mScaleX;
    m.scaleY = 1.0f / t.mScaleY;
    m.flipX = t.mFlipX;
    m.flipY = t.mFlipY;
    m.flags = mapper_flags(t);
    return m;
}

AffineTransformMapper combine_mappers(AffineTransformMapper const& a, AffineTransformMapper const& b)
{
    // With Qt's row-vector product, a applies first and then b. Angles add while scales and flips
    // multiply: content to canvas at 30 degrees and scale 2, combined with canvas to widget at 0
    // degrees and 0.5, gives 30 degrees and 1.
    AffineTransformMapper m = from_qtransform(to_qtransform(a) * to_qtransform(b));
    m.angle = a.angle + b.angle;
    m.scaleX = a.scaleX * b.scaleX;
    m.scaleY = a.scaleY * b.scaleY;
    m.flipX = a.flipX * b.flipX;
    m.flipY = a.flipY * b.flipY;
    m.flags = a.flags | b.flags;
    return m;
}

// ---- OverlayWidget -----------------------------------------------------------------------------

OverlayWidget::OverlayWidget(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Watching the parent keeps the overlay at its size and above its siblings.
    if (parent) {
        parent->installEventFilter(this);
        raise();
    }
}

bool OverlayWidget::event(QEvent* e)
{
    // On a reparent, the filter moves from the old parent to the new one.
    if (e->type() == QEvent::ParentAboutToChange) {
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
    } else if (e->type() == QEvent::ParentChange) {
        if (parentWidget()) {
            parentWidget()->installEventFilter(this);
            raise();
        }
    }
    return QWidget::event(e);
}

bool OverlayWidget::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == parent()) {
        if (e->type() == QEvent::Resize)
            resize(static_cast<QResizeEvent*>(e)->size());
        else if (e->type() == QEvent::ChildAdded)
            raise();
    }
    // The parent's events are only watched, never taken here.
    return false;
}

// ---- TransformOverlay --------------------------------------------------------------------------

TransformOverlay::TransformOverlay(QWidget* canvas)
    : OverlayWidget(canvas)
{
    setObjectName("TransformOverlay");
    setFocusPolicy(Qt::ClickFocus);
    // Two-finger gestures arrive as Gesture events, which event() handles.
    grabGesture(TwoFingerTransformGestureRecognizer::GetGestureType(), Qt::GestureFlags());
    // Tracking gives move events without a button, so the hover cursor follows the pointer.
    setAttribute(Qt::WA_MouseTracking);

    auto* ok = new QShortcut(QKeySequence(Qt::Key_Return), this);
    ok->setContext(Qt::WindowShortcut);
    connect(ok, SIGNAL(activated()), this, SLOT(OnOkClicked()));
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancel->setContext(Qt::WindowShortcut);
    connect(cancel, SIGNAL(activated()), this, SLOT(OnCancelClicked()));

    auto* okButton = new QPushButton(tr("Ok"), this);
    okButton->setObjectName("TransformOverlayOk");
    connect(okButton, SIGNAL(clicked()), this, SLOT(OnOkClicked()));
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName("TransformOverlayCancel");
    connect(cancelButton, SIGNAL(clicked()), this, SLOT(OnCancelClicked()));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    // The stretches on both sides centre the buttons, and AlignBottom keeps them at the bottom
    // edge.
    layout->addStretch();
    layout->addWidget(okButton, 0, Qt::AlignBottom);
    layout->addWidget(cancelButton, 0, Qt::AlignBottom);
    layout->addStretch();

    HideOverlay();
}

TransformOverlay::~TransformOverlay() = default;

void TransformOverlay::Start(TransformBehaviour* behaviour, AffineTransformMapper const& canvasToWidget,
                             AffineTransformMapper const& widgetToCanvas)
{
    // From here the overlay owns the behaviour and deletes any earlier one; each start begins from
    // the identity transform.
    mpBehaviour.reset(behaviour);
    mCanvasToWidget = canvasToWidget;
    mWidgetToCanvas = widgetToCanvas;
    mTransform = Transform2D();
    mGestureTransform = Transform2D();
    setFocus(Qt::OtherFocusReason);
    show();
}

void TransformOverlay::HideOverlay()
{
    // Focus goes back to the canvas before hiding.
    if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    hide();
}

Transform2D TransformOverlay::CurrentTransform() const
{
    Transform2D m;
    // The committed transform composed with the gesture in progress.
    m.Compose(mTransform, mGestureTransform);
    return m;
}

void TransformOverlay::OnOkClicked()
{
    // The overlay is hidden first, then the behaviour gets the final content-to-canvas mapping; it
    // is kept until the next Start.
    HideOverlay();
    if (mpBehaviour)
        mpBehaviour->Confirm(transform_mapper(CurrentTransform()));
    emit Confirmed();
}

void TransformOverlay::OnCancelClicked()
{
    HideOverlay();
    if (mpBehaviour)
        mpBehaviour->Cancel();
    emit Canceled();
}

bool TransformOverlay::event(QEvent* e)
{
    if (e->type() == QEvent::Gesture)
        return GestureEvent(static_cast<QGestureEvent*>(e));
    return OverlayWidget::event(e);
}

bool TransformOverlay::eventFilter(QObject* watched, QEvent* e)
{
    // While shown, the canvas gets no mouse, key, wheel or gesture input, so its own tools cannot
    // act under the overlay; while hidden, only the base filter runs.
    if (watched == parent() && isVisible()) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Gesture:
            return true;
        default:
            break;
        }
    }
    return OverlayWidget::eventFilter(watched, e);
}

void TransformOverlay::paintEvent(QPaintEvent*)
{
    if (!mpBehaviour)
        return;
    QPainter painter(this);
    const AffineTransformMapper contentToCanvas = transform_mapper(CurrentTransform());
    mpBehaviour->Draw(painter, contentToCanvas, mCanvasToWidget);
    // The behaviour draws its content first, and the frame and handles go on top in
    // content-to-widget coordinates.
    DrawFrame(painter, combine_mappers(contentToCanvas, mCanvasToWidget));
}

void TransformOverlay::DrawFrame(QPainter& painter, AffineTransformMapper const& contentToWidget)
{
    const QTransform frame = to_qtransform(contentToWidget);
    painter.setTransform(frame);
    QPen pen;
    pen.setWidthF(2.0);
    // A cosmetic pen stays 2 pixels wide at any scale of the frame.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const BoundingBox<int> box = mpBehaviour->GetBoundingBox();
    // The box is inclusive, so (0,0)-(99,49) is a 100x50 rectangle; a reversed box draws an empty
    // one.
    const QRect rect = box.x1 >= box.x0 && box.y1 >= box.y0
                           ? QRect(box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1)
                           : QRect();
    painter.drawRect(rect);

    const QPixmap key(":/cursors/snap_key.png");
    const QPixmap centre(":/cursors/snap_center.png");
    const float w = mpBehaviour->GetWidth();
    const float h = mpBehaviour->GetHeight();
    struct Handle
    {
        float x, y;
        QPixmap const* pixmap;
    };
    // Handles on the four corners and the four edge middles, and one at the centre, in content
    // coordinates.
    const Handle handles[] = {{0, 0, &key},         {w / 2, 0, &key}, {w, 0, &key},
                              {0, h / 2, &key},     {w / 2, h / 2, &centre},
                              {w, h / 2, &key},     {0, h, &key},     {w / 2, h, &key},
                              {w, h, &key}};
    for (Handle const& handle : handles) {
        // A resource that fails to load is skipped.
        if (handle.pixmap->isNull())
            continue;
        const QPointF p = frame.map(QPointF(handle.x, handle.y));
        QTransform turn;
        // Each pixmap is drawn unscaled, centred on its mapped point and turned by the frame's
        // angle about that point; the painter's transform is replaced, so the frame's scale does
        // not reach it.
        turn.translate(p.x(), p.y());
        turn.rotate(contentToWidget.angle);
        turn.translate(-p.x(), -p.y());
        painter.setTransform(turn);
        painter.drawPixmap(int(p.x() - handle.pixmap->width() / 2.0), int(p.y() - handle.pixmap->height() / 2.0),
                           *handle.pixmap);
    }
}

TransformOverlayHit TransformOverlay::HitTest(float x, float y, AffineTransformMapper const& contentToCanvas,
                                              AffineTransformMapper const& canvasToContent,
                                              AffineTransformMapper const& canvasToWidget,
                                              AffineTransformMapper const& widgetToCanvas)
{
    TransformOverlayHit hit;
    if (!mpBehaviour)
        return hit;
    const float w = mpBehaviour->GetWidth();
    const float h = mpBehaviour->GetHeight();
    auto toWidget = [&](float cx, float cy) { return canvasToWidget.Map(contentToCanvas.Map(cx, cy)); };
    struct Test
    {
        float x, y;
        int kind;
        float px, py;
    };
    // Each test is a handle, its kind and the opposite point as pivot. Corners come before edge
    // middles, and the first handle within kHitRadius wins. For 200x100 content at identity, a
    // pointer at (195,3) is 5.8 from (200,0), giving kind 2 with pivot (0,100).
    const Test tests[] = {{0, 0, 1, w, h},         {w, 0, 2, 0, h},         {0, h, 2, w, 0},
                          {w, h, 1, 0, 0},         {w / 2, 0, 4, w / 2, h}, {w / 2, h, 4, w / 2, 0},
                          {0, h / 2, 3, w, h / 2}, {w, h / 2, 3, 0, h / 2}};
    for (Test const& t : tests) {
        if (distance(toWidget(t.x, t.y), x, y) < kHitRadius) {
            hit.mKind = t.kind;
            hit.mPivotX = t.px;
            hit.mPivotY = t.py;
            return hit;
        }
    }
    const Coord2d<float> c = canvasToContent.Map(widgetToCanvas.Map(x, y));
    // Strictly inside the content it is a move anchored at the pointer; anywhere else it is a
    // rotation about the centre.
    if (c.x > 0.0f && c.x < w && c.y > 0.0f && c.y < h) {
        hit.mKind = 6;
        hit.mPivotX = c.x;
        hit.mPivotY = c.y;
    } else {
        hit.mKind = 5;
        hit.mPivotX = w / 2;
        hit.mPivotY = h / 2;
    }
    return hit;
}

void TransformOverlay::UpdateHoverCursor(TransformOverlayHit const& hit)
{
    static const unsigned kCursors[] = {3, 16, 17, 15, 14, 13, 12};
    // Kinds 1 to 6 index the table; anything else takes its first entry.
    const unsigned id = hit.mKind >= 1 && hit.mKind <= 6 ? kCursors[hit.mKind] : 3;
    CursorSet::Instance().SetCursor(id, this);
}

void TransformOverlay::BeginDrag(float x, float y)
{
    const Coord2d<float> canvasPoint = mWidgetToCanvas.Map(x, y);
    if (!mpBehaviour)
        return;
    // Scaling and rotation are measured against the transform at press, so successive moves do not
    // compound.
    const Transform2D m = CurrentTransform();
    mPressContentToCanvas = transform_mapper(m);
    mPressCanvasToContent = transform_inverse_mapper(m);
    mHit = HitTest(x, y, mPressContentToCanvas, mPressCanvasToContent, mCanvasToWidget, mWidgetToCanvas);
    mLastCanvasX = canvasPoint.x;
    mLastCanvasY = canvasPoint.y;
    const float w = mpBehaviour->GetWidth();
    const float h = mpBehaviour->GetHeight();
    const Coord2d<float> centre = mCanvasToWidget.Map(mPressContentToCanvas.Map(w / 2, h / 2));
    // The pointer's angle about the centre minus the current angle, so rotation goes on from where
    // it is instead of jumping to the pointer. At 30 degrees with the pointer at 90, the offset is
    // 60, and the first move keeps 30.
    mRotationOffset = std::atan2(y - centre.y, x - centre.x) * kRadToDeg - m.mAngle;
    const Coord2d<float> content = mPressCanvasToContent.Map(canvasPoint);
    // Records which side of the pivot the pointer starts on, so Drag can flip once each time it
    // crosses.
    mFlipSignX = content.x - mHit.mPivotX >= 0.0f ? 1 : -1;
    mFlipSignY = content.y - mHit.mPivotY >= 0.0f ? 1 : -1;
    update();
}

void TransformOverlay::Drag(float x, float y, float cx, float cy, bool shift)
{
    // Without a hit from BeginDrag there is nothing to drag.
    if (!mpBehaviour || mHit.mKind == 0)
        return;
    const float w = mpBehaviour->GetWidth();
    const float h = mpBehaviour->GetHeight();
    const float px = mHit.mPivotX;
    const float py = mHit.mPivotY;
    const Coord2d<float> content = mPressCanvasToContent.Map(cx, cy);
    const float u = content.x - px;
    const float v = content.y - py;
    const float sx0 = mPressContentToCanvas.scaleX;
    const float sy0 = mPressContentToCanvas.scaleY;
    // Flips about the pivot once each time the pointer crosses it, with mFlipSignX remembering the
    // side.
    auto flipX = [&] {
        const int sign = u < 0.0f ? -1 : 1;
        if (sign != mFlipSignX) {
            mTransform.Flip(px, py, 1);
            mFlipSignX = -mFlipSignX;
        }
    };
    auto flipY = [&] {
        const int sign = v < 0.0f ? -1 : 1;
        if (sign != mFlipSignY) {
            mTransform.Flip(px, py, 2);
            mFlipSignY = -mFlipSignY;
        }
    };
    switch (mHit.mKind) {
    case 1:
    case 2: {
        // The pivot is the opposite corner, so u / w is the fraction of the width reached. With w
        // = 200, a pointer 300 right of the pivot gives 1.5 times the press scale, and one 100 to
        // its left gives 0.5 and a flip. ratio keeps the factor between 0.01 and 100.
        float rx = ratio(u / w);
        float ry = ratio(v / h);
        // Shift keeps the aspect, using the smaller factor.
        if (shift)
            rx = ry = std::min(rx, ry);
        mTransform.SetScale(rx * sx0, ry * sy0, px, py);
        flipX();
        flipY();
        break;
    }
    // Side handles scale only x; top and bottom handles scale only y.
    case 3:
        mTransform.SetScale(ratio(u / w) * sx0, sy0, px, py);
        flipX();
        break;
    case 4:
        mTransform.SetScale(sx0, ratio(v / h) * sy0, px, py);
        flipY();
        break;
    case 5: {
        const Coord2d<float> centre = mCanvasToWidget.Map(mPressContentToCanvas.Map(w / 2, h / 2));
        // The angle in degrees about the content centre, less the offset taken at press.
        const float angle = std::atan2(y - centre.y, x - centre.x) * kRadToDeg - mRotationOffset;
        mTransform.SetRotation(angle, w / 2, h / 2);
        break;
    }
    case 6:
        // Moves add up: each adds the canvas distance since the last one.
        mTransform.mOffsetX += float(double(cx) - mLastCanvasX);
        mTransform.mOffsetY += float(double(cy) - mLastCanvasY);
        mLastCanvasX = cx;
        mLastCanvasY = cy;
        break;
    default:
        break;
    }
}

void TransformOverlay::EndDrag()
{
    // Drops the press snapshot; the flip signs go back to their starting values.
    mHit = TransformOverlayHit();
    mPressContentToCanvas = AffineTransformMapper();
    mPressCanvasToContent = AffineTransformMapper();
    mLastCanvasX = 0.0;
    mLastCanvasY = 0.0;
    mRotationOffset = 0.0f;
    mFlipSignX = 1;
    mFlipSignY = 1;
}

void TransformOverlay::mousePressEvent(QMouseEvent* event)
{
    if (mGestureActive)
        return;
    if (event->button() == Qt::LeftButton) {
        // The local position rounded to whole widget pixels.
        const QPoint p = event->localPos().toPoint();
        BeginDrag(float(p.x()), float(p.y()));
    }
    QWidget::mousePressEvent(event);
}

void TransformOverlay::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->localPos().toPoint();
    const float x = float(p.x());
    const float y = float(p.y());
    const Transform2D m = CurrentTransform();
    // The hover cursor follows the pointer even during a drag or a gesture.
    UpdateHoverCursor(
        HitTest(x, y, transform_mapper(m), transform_inverse_mapper(m), mCanvasToWidget, mWidgetToCanvas));
    if (mGestureActive)
        return;
    if (event->buttons() & Qt::LeftButton) {
        const Coord2d<float> c = mWidgetToCanvas.Map(x, y);
        // Dragging needs the left button held; Shift asks for uniform corner scaling.
        Drag(x, y, c.x, c.y, event->modifiers() & Qt::ShiftModifier);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TransformOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (mGestureActive)
        return;
    EndDrag();
    QWidget::mouseReleaseEvent(event);
}

bool TransformOverlay::GestureEvent(QGestureEvent* event)
{
    auto* gesture = qobject_cast<TwoFingerTransformGesture*>(
        event->gesture(TwoFingerTransformGestureRecognizer::GetGestureType()));
    // An event without this gesture is left unhandled.
    if (!gesture)
        return false;
    ApplyGesture(gesture->mStartLine, gesture->mCurrentLine, gesture->mStartPending);
    return true;
}

void TransformOverlay::ApplyGesture(QLineF const& start, QLineF const& current, bool finished)
{
    auto toCanvas = [this](QLineF const& l) {
        const Coord2d<float> a = mWidgetToCanvas.Map(float(l.x1()), float(l.y1()));
        const Coord2d<float> b = mWidgetToCanvas.Map(float(l.x2()), float(l.y2()));
        return QLineF(a.x, a.y, b.x, b.y);
    };
    // Both lines are mapped to canvas coordinates. The committed scales and angle go in with the
    // limits: scale from 0.01 to 100 and angle from -180 to 180.
    mGestureTransform.SetFromGesture(toCanvas(start), toCanvas(current), mTransform.mScaleX, mTransform.mScaleY,
                                     mTransform.mAngle, 0.01f, 100.0f, -180.0f, 180.0f);
    // When the gesture finishes it is folded into the committed transform and reset, and the mouse
    // handlers take input again; until then they ignore it.
    if (finished) {
        mTransform.ComposeWith(mGestureTransform);
        mGestureTransform = Transform2D();
        mGestureActive = false;
    } else {
        mGestureActive = true;
    }
    update();
}
