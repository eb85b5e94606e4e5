/*
 * Shows and edits the fluid's tilt on a round dial. SetPainter registers a repaint on the two
 * tilt-speed parameters, so the dial follows every change made to them. A press records the tilt,
 * and each left-button move writes a new tilt from the pointer's offset from the centre. The
 * release adds one ActionTilt that carries the tilt at press and the tilt at release. Painting
 * reads the tilt back through ActionTilt::ReadTilt every time.
 */
#include "common/qt/widgets/tilt_view.h"

#include "common/painter/actions/actions.h"
#include "common/painter/base/callback_connection.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/wetbrush/action_tilt.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {
// Null when there is no painter; the ActionTilt calls receive this pointer as it is.
Fluid* fluid_of(PainterQtInterface* painter)
{
    return painter ? painter->GetFluid() : nullptr;
}
} // namespace

TiltView::TiltView(QWidget* parent)
    : QWidget(parent)
{
    // Move events then arrive with no button held too; mouseMoveEvent ignores them unless only the
    // left button is down.
    setMouseTracking(true);
}

TiltView::~TiltView()
{
    for (auto& c : mConnections)
        c->Disconnect();
}

void TiltView::SetPainter(PainterQtInterface* painter)
{
    mpPainter = painter;
    Fluid* fluid = fluid_of(painter);
    if (!fluid)
        return;
    // The callbacks belong to the parameters, which outlive the dial; the guarded pointer turns a
    // call that comes after the dial is gone into nothing.
    QPointer<TiltView> self(this);
    auto repaint = [self](ParameterFloat*) {
        if (self)
            self->update();
    };
    auto& table = fluid->mParams.GetParameters();
    // Each registration is kept as a connection object in mConnections, so the destructor can
    // remove it.
    for (auto id : {FluidParameterIds::tiltSpeedX, FluidParameterIds::tiltSpeedY}) {
        ParameterFloat* p = table.GetFloat(id);
        auto& list = p->GetTypedCallbacks();
        auto record = list.AddAndExecute("TiltView::update", thread(), repaint, true, p);
        mConnections.push_back(
            std::make_unique<CallbackConnection<std::remove_reference_t<decltype(list)>>>(record, &list));
    }
}

void TiltView::ResetTilt()
{
    // Writes zero directly, without adding an action.
    ActionTilt::WriteTilt(fluid_of(mpPainter), 0.0f, 0.0f);
}

float TiltView::Radius() const
{
    // Integer halving comes before the 5-pixel margin: a 200x150 widget gives 150 / 2 - 5 = 70.
    // Below 10 pixels the radius is zero or negative.
    return float(std::min(width(), height()) / 2 - 5);
}

QPoint TiltView::Centre() const
{
    // The middle pixel; with an even width such as 200 it is x = 99.
    return QPoint((width() - 1) / 2, (height() - 1) / 2);
}

void TiltView::mousePressEvent(QMouseEvent*)
{
    if (!mpPainter)
        return;
    // Kept for the action that the release builds.
    ActionTilt::ReadTilt(fluid_of(mpPainter), mTiltAtPressX, mTiltAtPressY);
}

void TiltView::mouseMoveEvent(QMouseEvent* event)
{
    // Exactly the left button: a drag with another button also held changes nothing.
    if (!mpPainter || event->buttons() != Qt::LeftButton)
        return;
    QPointF const lp = event->localPos();
    // Rounds the local position to the nearest pixel, with halves going up.
    int const px = int(std::floor(lp.x() + 0.5));
    int const py = int(std::floor(lp.y() + 0.5));
    QPoint const c = Centre();
    float const U = float(px - c.x());
    float const V = float(py - c.y());
    float const W = std::sqrt(U * U + V * V);
    float const R = Radius();
    float tx = 0.0f;
    float ty = 0.0f;
    // The tilt is 0.005 at the rim or beyond and scales linearly inside it. With R = 95, a pointer
    // 48 pixels right of centre gives a = 48 / 95 x 0.005 ≈ 0.00253, so tx ≈ 0.00253 and ty = 0. A
    // pointer on the centre leaves the tilt at zero.
    if (W > 0.0f) {
        float a = float(double(std::min(W, R)) / double(R) * double(0.005f));
        // A radius of zero or less would divide by zero or turn the direction around, so the full
        // tilt is used.
        if (R <= 0.0f)
            a = 0.005f;
        a = std::min(std::max(a, 0.0f), 0.005f);
        tx = U / W * a;
        ty = V / W * a;
        // A dead zone: below 0.0002, which is within 4% of the radius (about 3.8 pixels at R =
        // 95), the tilt becomes zero.
        if (std::sqrt(tx * tx + ty * ty) < 0.0002f) {
            tx = 0.0f;
            ty = 0.0f;
        }
    }
    ActionTilt::WriteTilt(fluid_of(mpPainter), tx, ty);
}

void TiltView::mouseReleaseEvent(QMouseEvent*)
{
    if (!mpPainter)
        return;
    Fluid* fluid = fluid_of(mpPainter);
    float x, y;
    // The action stores the tilt recorded at press and this one. Without an action list the tilt
    // stays as it is, but no step is recorded.
    ActionTilt::ReadTilt(fluid, x, y);
    if (Actions* actions = mpPainter->GetActions())
        actions->AddAction(std::make_unique<ActionTilt>(mTiltAtPressX, mTiltAtPressY, x, y, fluid));
}

void TiltView::paintEvent(QPaintEvent*)
{
    if (!mpPainter)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen const p0 = painter.pen();
    QPoint const c = Centre();
    float const R = Radius();
    int const r = int(R);
    // The rim is drawn even at zero tilt; the two lines are drawn only for a non-zero tilt.
    painter.drawEllipse(QRect(c.x() - r, c.y() - r, 2 * r, 2 * r));
    float tx, ty;
    ActionTilt::ReadTilt(fluid_of(mpPainter), tx, ty);
    float const A = std::sqrt(tx * tx + ty * ty);
    if (A == 0.0f)
        return;
    QPen thin(p0);
    thin.setWidth(1);
    painter.setPen(thin);
    // The thin line always reaches R - 2 in the tilt's direction.
    float const ox = tx / A * (R - 2.0f);
    float const oy = ty / A * (R - 2.0f);
    painter.drawLine(QPointF(c), QPointF(double(c.x()) + double(ox), double(c.y()) + double(oy)));
    QPen thick(p0);
    thick.setWidth(4);
    painter.setPen(thick);
    // The thick line grows with the amount, about 200 x A of R - 2. The largest tilt a drag
    // writes, 0.005, fills it, and 0.0025 reaches halfway.
    float L = float(double(R - 2.0f) * 200.00000447034847 * double(A));
    // Ordering the bounds keeps the clamp valid when R - 2 is negative on a tiny widget.
    float const lo = std::min(0.0f, R - 2.0f);
    float const hi = std::max(0.0f, R - 2.0f);
    L = std::min(std::max(L, lo), hi);
    painter.drawLine(QPointF(c), QPointF(double(c.x()) + double(tx / A * L), double(c.y()) + double(ty / A * L)));
}

void TiltView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}
