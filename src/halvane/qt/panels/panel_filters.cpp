/*
 * Builds the effect panel (opacity, gradient tint, glow and a hidden blur row) and binds it to the
 * field parameters of the light-field layer. PainterInitializationFinished connects the three
 * switches and the colour button, which write their parameters. ArtworkInitializationFinished
 * binds the slider and spin-box pairs, adds listeners in the panel's thread that set the switches
 * and the colour from their parameters, and adds a listener in any thread for every parameter.
 * That listener queues widget updates and feeds the action handler. A switch click thus writes its
 * parameter, and the change comes back through ShowSwitch, which enables or disables the switch's
 * dependent widgets.
 */
#include "halvane/qt/panels/panel_filters.h"

#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image_effects_tint_direction.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/layers/layer_manager.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/widgets/message_helpers.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/q_slider_click_n_go.h"
#include "common/qt/widgets/widget_helpers.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/qt/panels/action_change_kestra_field_parameters_handler.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

using Ids = KestraFieldsParameterIds;

namespace
{
// The object names of a slider and spin-box pair, for connectSlotsByName, and the parameter the
// pair is bound to.
struct PairLayout
{
    char const* slider;
    char const* spin;
    Ids::Enum id;
};
// The rows are indexed like mpSliders and mpSpinboxes, so they must stay in the order of the
// panel's index constants (OPACITY, TINT_STRENGTH, GLOW_STRENGTH, GLOW_RADIUS, BLUR_RADIUS) used
// in the layout below.
PairLayout const kPairs[PanelFilters::PAIR_COUNT] = {
    {"sliderKestraOpacity", "spinboxKestraOpacity", Ids::OPACITY},
    {"sliderTintStrength", "spinboxTintStrength", Ids::TINT_STRENGTH},
    {"sliderGlowStrength", "spinboxGlowStrength", Ids::GLOW_STRENGTH},
    {"sliderGlowRadius", "spinboxGlowRadius", Ids::GLOW_RADIUS},
    {"sliderBlurRadius", "spinboxBlurRadius", Ids::BLUR_RADIUS},
};

// Checkable, with a size fitted to its text, 40 by 24 passed as the size; the panel owns it, and
// the caller places it.
QPushButton* switch_button(QWidget* parent, char const* name, QString const& text, QString const& tip)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setCheckable(true);
    fit_button_to_text(b, QSize(40, 24));
    b->setFocusPolicy(Qt::ClickFocus);
    return b;
}

// UP → RIGHT → DOWN → LEFT → UP; other values stay.
int next_tint_direction(int d)
{
    // For example, UP gives RIGHT, and four calls come back to the starting value.
    switch (d) {
    case ImageEffectsTintDirection::UP:
        return ImageEffectsTintDirection::RIGHT;
    case ImageEffectsTintDirection::RIGHT:
        return ImageEffectsTintDirection::DOWN;
    case ImageEffectsTintDirection::DOWN:
        return ImageEffectsTintDirection::LEFT;
    case ImageEffectsTintDirection::LEFT:
        return ImageEffectsTintDirection::UP;
    }
    return d;
}
} // namespace

// The height is fixed at 140. Every pair is created first with the panel as parent, and then the
// pairs are placed row by row by their index.
PanelFilters::PanelFilters(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelFilters");
    setWindowTitle("Form");
    resize(299, 140);
    setMinimumHeight(140);
    setMaximumHeight(140);
    for (int i = 0; i < PAIR_COUNT; ++i) {
        auto* slider = new QSliderClickNGo(Qt::Horizontal, this);
        slider->setObjectName(kPairs[i].slider);
        slider->setFocusPolicy(Qt::ClickFocus);
        auto* spin = new QSpinBox(this);
        spin->setObjectName(kPairs[i].spin);
        spin->setFixedSize(32, 22);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        mpSliders[i] = slider;
        mpSpinboxes[i] = spin;
    }
    auto* vertical = new QVBoxLayout(this);
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);
    auto* opacityRow = new QHBoxLayout();
    auto* alpha = new QLabel(tr("Alpha Mask"), this);
    alpha->setObjectName("label_3");
    alpha->setMinimumWidth(100);
    opacityRow->addWidget(alpha);
    opacityRow->addWidget(mpSliders[OPACITY]);
    opacityRow->addWidget(mpSpinboxes[OPACITY]);
    vertical->addLayout(opacityRow);

    auto* tintRow = new QHBoxLayout();
    mpCheckboxTint = switch_button(this, "checkboxTint", tr("Tint"), tr("Gradient Tint"));
    mpColorTint = new ColorButton(this);
    mpColorTint->setObjectName("colorTint");
    mpColorTint->setToolTip(tr("Select Tint Color"));
    mpColorTint->setFixedSize(24, 24);
    mpColorTint->setFocusPolicy(Qt::ClickFocus);
    mpColorTint->SetAllowTransparent(false);
    mpButtonTintDirectionRotate = new QPushButton(this);
    mpButtonTintDirectionRotate->setObjectName("buttonTintDirectionRotate");
    mpButtonTintDirectionRotate->setToolTip(tr("Rotate tint"));
    mpButtonTintDirectionRotate->setIcon(QIcon(":/icons/final/hires/rotate_tint.png"));
    mpButtonTintDirectionRotate->setFixedSize(24, 24);
    mpButtonTintDirectionRotate->setFocusPolicy(Qt::ClickFocus);
    tintRow->addWidget(mpCheckboxTint);
    tintRow->addWidget(mpColorTint);
    tintRow->addWidget(mpButtonTintDirectionRotate);
    tintRow->addWidget(mpSliders[TINT_STRENGTH]);
    tintRow->addWidget(mpSpinboxes[TINT_STRENGTH]);
    vertical->addLayout(tintRow);

    auto* glow = new QGridLayout();
    mpButtonKestraGlow = switch_button(this, "buttonKestraGlow", tr("Glow"), tr("Glow Effect"));
    mpLabelGlowRadius = new QLabel(tr("Radius"), this);
    mpLabelGlowRadius->setObjectName("labelGlowRadius");
    mpLabelGlowStrength = new QLabel(tr("Strength"), this);
    mpLabelGlowStrength->setObjectName("labelGlowStrength");
    glow->addWidget(mpButtonKestraGlow, 0, 1);
    glow->addWidget(mpLabelGlowRadius, 0, 2);
    glow->addWidget(mpSliders[GLOW_RADIUS], 0, 3);
    glow->addWidget(mpSpinboxes[GLOW_RADIUS], 0, 4);
    glow->addWidget(mpLabelGlowStrength, 1, 2);
    glow->addWidget(mpSliders[GLOW_STRENGTH], 1, 3);
    glow->addWidget(mpSpinboxes[GLOW_STRENGTH], 1, 4);
    vertical->addLayout(glow);

    auto* frameBlur = new QWidget(this);
    frameBlur->setObjectName("frameBlur");
    auto* blurRow = new QHBoxLayout(frameBlur);
    mpButtonKestraBlur = switch_button(frameBlur, "buttonKestraBlur", tr("Blur"), QString());
    auto* blurLabel = new QLabel(tr("Radius"), frameBlur);
    blurLabel->setObjectName("label_13");
    blurRow->addWidget(mpButtonKestraBlur);
    blurRow->addWidget(blurLabel);
    // The blur pair moves into frameBlur, which is hidden, so the blur switch and its slider never
    // show, while its parameter is still bound in ArtworkInitializationFinished.
    mpSliders[BLUR_RADIUS]->setParent(frameBlur);
    mpSpinboxes[BLUR_RADIUS]->setParent(frameBlur);
    blurRow->addWidget(mpSliders[BLUR_RADIUS]);
    blurRow->addWidget(mpSpinboxes[BLUR_RADIUS]);
    vertical->addWidget(frameBlur);
    frameBlur->hide();

    // Connects on_colorTint_clicked and on_buttonTintDirectionRotate_clicked; the switches are
    // connected by hand in PainterInitializationFinished.
    QMetaObject::connectSlotsByName(this);
}

PanelFilters::~PanelFilters()
{
    // The listeners are cleared before the bindings they update.
    mListeners.Clear();
    mParametersPtrMap.Clear();
}

LayerKestra* PanelFilters::FieldLayer() const
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    return layers ? dynamic_cast<LayerKestra*>(layers->GetLayerByType(LayerType::KESTRA)) : nullptr;
}

void PanelFilters::PainterInitializationFinished()
{
    mListeners.Clear();
    mParametersPtrMap.Clear();
    mpActionHandler = std::make_unique<ActionChangeKestraFieldParametersHandler>(mpPainter);
    // The switches and the colour find the light-field layer anew on every change.
    auto setter = [this](Ids::Enum id) {
        return [this, id](bool on) {
            if (LayerKestra* layer = FieldLayer())
                layer->GetKestraFields()->mpParameters->GetBool(id)->SetValue(on);
        };
    };
    connect(mpCheckboxTint, &QPushButton::toggled, this, setter(Ids::DO_TINT), Qt::UniqueConnection);
    connect(mpButtonKestraGlow, &QPushButton::toggled, this, setter(Ids::DO_GLOW), Qt::UniqueConnection);
    connect(mpButtonKestraBlur, &QPushButton::toggled, this, setter(Ids::DO_BLUR), Qt::UniqueConnection);
    // A colour change writes TINT_COLOR as converted by from_qcolor.
    connect(mpColorTint, &ColorButton::ColorChanged, this, [this](QColor color) {
        if (LayerKestra* layer = FieldLayer())
            static_cast<ParameterColor*>(layer->GetKestraFields()->mpParameters->Get(Ids::TINT_COLOR))
                ->SetValue(from_qcolor(color));
    });
}

void PanelFilters::ShowSwitch(int id, bool on)
{
    // Turning a switch off asks the main window to focus the canvas, and only when that window has
    // a FocusCanvas() method.
    if (!on)
        if (QWidget* window = main_window_widget())
            if (window->metaObject()->indexOfMethod("FocusCanvas()") >= 0)
                QMetaObject::invokeMethod(window, "FocusCanvas");
    QList<QWidget*> widgets;
    QPushButton* button = nullptr;
    if (id == Ids::DO_TINT) {
        button = mpCheckboxTint;
        widgets = {mpColorTint, mpButtonTintDirectionRotate, mpSliders[TINT_STRENGTH], mpSpinboxes[TINT_STRENGTH]};
    } else if (id == Ids::DO_GLOW) {
        button = mpButtonKestraGlow;
        widgets = {mpLabelGlowRadius, mpSliders[GLOW_RADIUS],   mpSpinboxes[GLOW_RADIUS],
                   mpLabelGlowStrength, mpSliders[GLOW_STRENGTH], mpSpinboxes[GLOW_STRENGTH]};
    } else {
        button = mpButtonKestraBlur;
    }
    {
        // Blocking keeps the button from emitting toggled, which would write the same value back
        // to the parameter.
        QSignalBlocker block(button);
        button->setChecked(on);
    }
    for (QWidget* w : widgets)
        w->setEnabled(on);
}

void PanelFilters::ArtworkInitializationFinished()
{
    LayerKestra* layer = FieldLayer();
    if (!layer || !mpActionHandler)
        return;
    KestraFields* fields = layer->GetKestraFields();
    auto& table = *fields->mpParameters;
    mListeners.Clear();
    mParametersPtrMap.Clear();
    // Each pair is bound to the parameter named in kPairs.
    for (int i = 0; i < PAIR_COUNT; ++i)
        setup_slider_spinbox_param(mpSliders[i], mpSpinboxes[i], table.Get(kPairs[i].id), &mParametersPtrMap);
    QPointer<PanelFilters> self(this);
    // Queued to the panel's thread, so that each switch and its dependents show the parameter's
    // value.
    for (Ids::Enum id : {Ids::DO_TINT, Ids::DO_GLOW, Ids::DO_BLUR})
        mListeners.AddValue(
            table.GetBool(id), thread(),
            [self, id](bool on) {
                if (self)
                    self->ShowSwitch(id, on);
            },
            true);
    mListeners.AddValue(
        static_cast<ParameterColor*>(table.Get(Ids::TINT_COLOR)), thread(),
        [self](ColorA<unsigned char> const& colour) {
            if (!self)
                return;
            // Blocking keeps SetColor from sending the parameter's own colour back through
            // ColorChanged.
            QSignalBlocker block(self->mpColorTint);
            self->mpColorTint->SetColor(to_qcolor(colour));
        },
        true);
    mpActionHandler->Clear();
    // Float, bool, enum and colour parameters are registered with different flags; the floats pass
    // two true flags.
    for (Ids::Enum id : {Ids::OPACITY, Ids::TINT_STRENGTH, Ids::GLOW_RADIUS, Ids::GLOW_STRENGTH, Ids::BLUR_RADIUS})
        mpActionHandler->AddParameter(table.GetFloat(id), true, true);
    for (Ids::Enum id : {Ids::DO_TINT, Ids::DO_GLOW, Ids::DO_BLUR})
        mpActionHandler->AddParameter(table.GetBool(id), true);
    mpActionHandler->AddParameter(table.GetEnum(Ids::TINT_DIRECTION), false);
    mpActionHandler->AddParameter(static_cast<ParameterColor*>(table.Get(Ids::TINT_COLOR)), false);
    // Every parameter gets a listener in any thread, whose changes arrive in
    // OnKestraParameterChanged.
    table.ForEach([this](Ids::Enum, Parameter* p) {
        mListeners.Add(
            p, any_thread(), [this](Parameter* changed) { OnKestraParameterChanged(changed); }, false);
    });
}

void PanelFilters::OnKestraParameterChanged(Parameter* parameter)
{
    int const id = parameter->GetId();
    // Tint-direction changes and field-position changes update no widget here, but they still
    // reach the action handler.
    if (id != Ids::TINT_DIRECTION && id != Ids::FIELD_POS) {
        // Read here, in the thread that wrote the value (see PanelControls).
        ParametersPtrMap::Shown const shown = mParametersPtrMap.ReadShown(parameter);
        QPointer<PanelFilters> self(this);
        exec_in_thread(
            thread(),
            [self, parameter, shown] {
                if (self)
                    self->mParametersPtrMap.UpdateWidgets(parameter, shown);
            },
            true, "");
    }
    if (mpActionHandler) {
        mpActionHandler->CreateAction(parameter);
        mpActionHandler->UpdateValueBefore(parameter);
    }
}

void PanelFilters::SwitchGlow()
{
    QPointer<PanelFilters> self(this);
    // toggle() emits toggled, so the connected setter writes DO_GLOW, and the change comes back
    // through ShowSwitch.
    exec_in_thread(thread(), [self] { if (self) self->mpButtonKestraGlow->toggle(); }, true, "");
}

void PanelFilters::SwitchBlur()
{
    QPointer<PanelFilters> self(this);
    exec_in_thread(thread(), [self] { if (self) self->mpButtonKestraBlur->toggle(); }, true, "");
}

void PanelFilters::SwitchTint()
{
    QPointer<PanelFilters> self(this);
    exec_in_thread(thread(), [self] { if (self) self->mpCheckboxTint->toggle(); }, true, "");
}

void PanelFilters::on_colorTint_clicked()
{
    // A cancelled dialog returns an invalid colour, and the colour button keeps its colour.
    QColor const color = QColorDialog::getColor(mpColorTint->GetColor(), this, QString());
    if (color.isValid())
        mpColorTint->SetColor(color);
}

void PanelFilters::on_buttonTintDirectionRotate_clicked()
{
    LayerKestra* layer = FieldLayer();
    if (!layer)
        return;
    ParameterEnum* direction = layer->GetKestraFields()->mpParameters->GetEnum(Ids::TINT_DIRECTION);
    // The new direction goes only to the parameter: OnKestraParameterChanged updates no widget for
    // TINT_DIRECTION but still passes the change to the action handler.
    direction->SetValue(next_tint_direction(direction->GetValue()));
}
