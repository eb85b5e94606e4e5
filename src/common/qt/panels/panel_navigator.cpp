/*
 * Builds the navigator's zoom row and its hidden rotation row in code, and turns their input into
 * requests to the viewport. Object names matter: connectSlotsByName joins each on_<name>_<signal>
 * slot to the child with that name, so renaming a widget leaves its slot unconnected. Once the
 * painter is set, PainterInitializationFinished widens the zoom ranges and registers
 * UpdateControls as the viewport's transform listener. From then on UpdateControls copies the
 * viewport's scale and angle back into the sliders and spin boxes with their signals blocked.
 * Drags and wheel steps arrive through MoveViewport, StopMovingViewport and ScaleViewport.
 */
#include "common/qt/panels/panel_navigator.h"

#include "common/painter/core/painter.h"
#include "common/painter/view/transform2d.h"
#include "common/painter/view/viewport.h"
#include "common/qt/panels/shortcut_tooltip.h"
#include "common/qt/panels/zoom_slider_map.h"
#include "common/qt/widgets/message_helpers.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/q_slider_click_n_go.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace
{

QPushButton* make_button(QWidget* parent, QLayout* layout, char const* name, char const* icon, QString const& tip)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFixedSize(24, 24);
    // Tab skips these buttons; only a click gives them focus.
    b->setFocusPolicy(Qt::ClickFocus);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setToolTip(tip);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(b);
    return b;
}

QSpinBox* make_spinbox(QWidget* parent, QLayout* layout, char const* name, int min, int max, int value,
                       QString const& suffix, QString const& tip)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setMinimumSize(40, 18);
    s->setMaximumSize(60, 100);
    s->setFocusPolicy(Qt::StrongFocus);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Without keyboard tracking, valueChanged fires only on Enter or when focus leaves. Typing 150
    // therefore sets one scale instead of first passing through 1 and 15.
    s->setKeyboardTracking(false);
    s->setRange(min, max);
    s->setValue(value);
    s->setSuffix(suffix);
    s->setToolTip(tip);
    layout->addWidget(s);
    return s;
}

QSlider* make_slider(QWidget* parent, QLayout* layout, char const* name, int min, int max, QString const& tip)
{
    auto* s = new QSliderClickNGo(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    s->setFocusPolicy(Qt::ClickFocus);
    s->setRange(min, max);
    s->setToolTip(tip);
    layout->addWidget(s);
    return s;
}

} // namespace

PanelNavigator::PanelNavigator(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelNavigator");
    setWindowTitle("Form");
    resize(316, 255);
    auto* vertical = new QVBoxLayout(this);
    vertical->setObjectName("verticalLayout");
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);
    auto* navigatorLayout = new QHBoxLayout();
    navigatorLayout->setObjectName("layoutNavigatorWidget");
    navigatorLayout->setSpacing(0);
    navigatorLayout->setContentsMargins(0, 0, 0, 0);
    vertical->addLayout(navigatorLayout);

    auto* zoom = new QWidget(this);
    zoom->setObjectName("panelZoom");
    auto* zl = new QHBoxLayout(zoom);
    zl->setSpacing(0);
    zl->setContentsMargins(0, 0, 0, 0);
    mpButtonZoomOut = make_button(zoom, zl, "buttonZoomOut", ":/icons/final/hires/zoom-out.png", tr("Zoom Out (-)"));
    mpButtonZoomIn = make_button(zoom, zl, "buttonZoomIn", ":/icons/final/hires/zoom-in.png", tr("Zoom In (+)"));
    mpSliderZoom = make_slider(zoom, zl, "sliderZoom", 0, 100, tr("Zoom"));
    // These ranges are provisional: PainterInitializationFinished sets the zoom spin box up again
    // and resets the zoom slider's range.
    mpSpinboxZoom = make_spinbox(zoom, zl, "spinboxZoom", 5, 100, 100, "%", tr("Zoom"));
    zl->addItem(new QSpacerItem(2, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    mpButtonZoomReset =
        make_button(zoom, zl, "buttonZoomReset", ":/icons/final/hires/zoom-100.png", tr("Reset Zoom to 100% (0)"));
    mpButtonZoomToFit =
        make_button(zoom, zl, "buttonZoomToFit", ":/icons/final/hires/zoom-fit.png", tr("Fit to Screen (.)"));
    vertical->addWidget(zoom);

    mpPanelRotation = new QWidget(this);
    mpPanelRotation->setObjectName("panelRotation");
    auto* rl = new QHBoxLayout(mpPanelRotation);
    rl->setSpacing(0);
    rl->setContentsMargins(0, 0, 0, 0);
    mpButtonRotationAngleDec = make_button(mpPanelRotation, rl, "buttonRotationAngleDec",
                                           ":/icons/final/hires/rotate-left.png", tr("Rotate Counterclockwise (/)"));
    mpButtonRotationAngleInc = make_button(mpPanelRotation, rl, "buttonRotationAngleInc",
                                           ":/icons/final/hires/rotate-right.png", tr("Rotate Clockwise (*)"));
    mpSliderRotationAngle = make_slider(mpPanelRotation, rl, "sliderRotationAngle", -180, 180, tr("Rotation"));
    mpSpinboxRotationAngle = make_spinbox(mpPanelRotation, rl, "spinboxRotationAngle", -180, 180, 0,
                                          QString::fromUtf8("\u00b0"), tr("Rotation"));
    rl->addItem(new QSpacerItem(2, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    mpButtonRotationAngleReset = make_button(mpPanelRotation, rl, "buttonRotationAngleReset",
                                             ":/icons/final/hires/rotate-reset.png", tr("Reset Rotation"));
    mpButtonFlip = make_button(mpPanelRotation, rl, "buttonFlip", ":/icons/final/hires/rotate-mirror.png", tr("Flip"));
    // Checkable, so the button shows a state; its click still only asks the viewport to flip.
    mpButtonFlip->setCheckable(true);
    vertical->addWidget(mpPanelRotation);
    // The rotation row is built and wired like the zoom row but starts hidden.
    mpPanelRotation->hide();

    // This must come last: only children that already exist and carry their names get connected.
    QMetaObject::connectSlotsByName(this);
}

PanelNavigator::~PanelNavigator() = default;

Viewport* PanelNavigator::GetViewport() const
{
    return mpPainter ? mpPainter->GetViewport() : nullptr;
}

void PanelNavigator::PainterInitializationFinished()
{
    // The ranges are set before the viewport check, so they apply even when there is no viewport
    // yet.
    setup_spinbox(mpSpinboxZoom, 1, 2000, 100, 1);
    {
        // Signals are blocked because narrowing the range can move the slider's value and emit
        // valueChanged, which would set a scale on the viewport.
        QSignalBlocker block(mpSliderZoom);
        mpSliderZoom->setMinimum(1);
        // The maximum is one past the position of scale 20. (20 − 0.01) · 10000 = 199900, whose
        // root 447.1 rounds to 447, plus the minimum 1 gives 448. The slider therefore ends at
        // 449, which maps back to a scale of about 20.08.
        mpSliderZoom->setMaximum(zoom_slider_map::ScaleToSlider(20.0f, 1) + 1);
    }
    Viewport* viewport = GetViewport();
    if (!viewport || mListening)
        return;
    // A second call finds mListening set and adds no second listener.
    mListening = true;
    // The viewport cannot forget a listener: a guard makes it a no-op once the panel is gone.
    QPointer<PanelNavigator> self(this);
    viewport->AddTransformChangedCallback(
        thread(),
        [self] {
            if (self)
                self->UpdateControls();
        },
        true);
}

void PanelNavigator::ArtworkInitializationFinished() {}

void PanelNavigator::UpdateControls()
{
    Viewport* viewport = GetViewport();
    if (!viewport)
        return;
    Transform2D const t = viewport->GetTransform();
    // Only the x scale is read. A scale of 1.5 shows as 150 % and puts the slider at round(√14900)
    // + 1 = 123.
    float const z = t.mScaleX;
    int const p = zoom_slider_map::ScaleToPercent(z);
    int const s = zoom_slider_map::ScaleToSlider(z, mpSliderZoom->minimum());
    // Each control is set only when its value differs, and with signals blocked, so this copy
    // never feeds back into the viewport through the value-changed slots.
    if (s != mpSliderZoom->value()) {
        QSignalBlocker block(mpSliderZoom);
        mpSliderZoom->setValue(s);
    }
    if (p != mpSpinboxZoom->value()) {
        QSignalBlocker block(mpSpinboxZoom);
        mpSpinboxZoom->setValue(p);
    }
    // A view angle of 270 shows as −90. int() truncates a fractional angle toward zero for both
    // controls.
    float const angle = zoom_slider_map::NormalizeAngle(t.mAngle);
    if (angle != float(mpSliderRotationAngle->value())) {
        QSignalBlocker block(mpSliderRotationAngle);
        mpSliderRotationAngle->setValue(int(angle));
    }
    if (angle != float(mpSpinboxRotationAngle->value())) {
        QSignalBlocker block(mpSpinboxRotationAngle);
        mpSpinboxRotationAngle->setValue(int(angle));
    }
}

void PanelNavigator::UpdateToolTips()
{
    struct Tip
    {
        char const* id;
        char const* text;
        QPushButton* button;
    };
    // Each text ends in a space so that the suffix from shortcut_tooltip follows after one space.
    // The rotation buttons are not updated here.
    Tip const tips[] = {{"menuView_zoom_out", "Zoom out ", mpButtonZoomOut},
                        {"menuView_zoom_in", "Zoom in ", mpButtonZoomIn},
                        {"menuView_zoom_100", "Reset Zoom to 100% ", mpButtonZoomReset},
                        {"menuView_zoom_fit", "Fit to Screen ", mpButtonZoomToFit}};
    for (Tip const& tip : tips) {
        QString suffix;
        // When a command cannot be found, the button keeps the tooltip the constructor gave it.
        if (shortcut_tooltip(tip.id, &suffix))
            tip.button->setToolTip(tr(tip.text) + suffix);
    }
}

void PanelNavigator::on_buttonZoomIn_clicked()
{
    if (Viewport* v = GetViewport())
        v->ZoomIn();
}

void PanelNavigator::on_buttonZoomOut_clicked()
{
    if (Viewport* v = GetViewport())
        v->ZoomOut();
}

void PanelNavigator::on_buttonZoomToFit_clicked()
{
    if (Viewport* v = GetViewport())
        v->FitToWindow();
}

void PanelNavigator::on_buttonZoomReset_clicked()
{
    if (Viewport* v = GetViewport())
        v->SetScale(1.0f);
}

void PanelNavigator::on_sliderZoom_valueChanged(int position)
{
    if (Viewport* v = GetViewport())
        v->SetScale(zoom_slider_map::SliderToScale(position, mpSliderZoom->minimum()));
}

void PanelNavigator::on_spinboxZoom_valueChanged(int percent)
{
    // Example: 150 % sets a scale of 1.5.
    if (Viewport* v = GetViewport())
        v->SetScale(float(percent) * 0.01f);
}

void PanelNavigator::MoveViewport(int x, int y, int previousX, int previousY)
{
    Viewport* v = GetViewport();
    if (!v)
        return;
    // Only a Painter core carries the moving flag; with any other core the view still moves, just
    // without setting it.
    if (auto* painter = dynamic_cast<Painter*>(mpPainter))
        painter->SetMovingViewport(true);
    // Both points pass through the affine part of the current view transform and are truncated to
    // whole numbers. Move therefore receives the current and previous points as that transform
    // maps them, not as the navigator gave them.
    QTransform const m = v->GetTransform().ToQTransform(0);
    auto map = [&m](int px, int py, int* ox, int* oy) {
        *ox = int(m.m11() * px + m.m21() * py + m.dx());
        *oy = int(m.m12() * px + m.m22() * py + m.dy());
    };
    int cx, cy, ox, oy;
    map(x, y, &cx, &cy);
    map(previousX, previousY, &ox, &oy);
    v->Move(cx, cy, ox, oy);
}

void PanelNavigator::StopMovingViewport()
{
    if (auto* painter = dynamic_cast<Painter*>(mpPainter))
        painter->SetMovingViewport(false);
}

void PanelNavigator::ScaleViewport(float steps)
{
    if (Viewport* v = GetViewport())
        if (std::isfinite(steps) && std::fabs(steps) < 1.0e6f)
            v->AddScale(int(steps));
}

void PanelNavigator::on_buttonFlip_clicked()
{
    if (Viewport* v = GetViewport())
        v->Flip();
}

void PanelNavigator::on_buttonRotationAngleReset_clicked()
{
    if (Viewport* v = GetViewport())
        v->SetRotation(0.0f);
}

void PanelNavigator::on_buttonRotationAngleDec_clicked()
{
    if (Viewport* v = GetViewport())
        v->AddRotation(-1);
}

void PanelNavigator::on_buttonRotationAngleInc_clicked()
{
    if (Viewport* v = GetViewport())
        v->AddRotation(1);
}

void PanelNavigator::on_sliderRotationAngle_valueChanged(int angle)
{
    // The slider and the spin box both set an absolute angle; the transform listener then brings
    // the other control in step.
    if (Viewport* v = GetViewport())
        v->SetRotation(float(angle));
}

void PanelNavigator::on_spinboxRotationAngle_valueChanged(int angle)
{
    if (Viewport* v = GetViewport())
        v->SetRotation(float(angle));
}
