/*
 * Builds the contrast panel: three rows of label, slider and spin box (Base, Peak, Limit), bound
 * to three palette gradient parameters. Once the painter is up, it binds the widgets, builds an
 * undo handler and listens to every palette parameter. When an artwork loads, it registers with
 * that handler which parameters get undo steps. Each later parameter change becomes an undo step
 * through the handler.
 */
#include "halvane/qt/panels/panel_contrast.h"

#include "common/painter/base/callbacks.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/palette.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/q_slider_click_n_go.h"
#include "halvane/qt/panels/action_change_kestra_field_parameters_handler.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
// Row order: index 0 is Base, 1 is Peak and 2 is Limit, matching the labels, sliders and spin
// boxes built in the constructor.
PaletteParameterIds::Enum const kIds[3] = {PaletteParameterIds::GRADIENT_EXP_COEFF1,
                                           PaletteParameterIds::GRADIENT_EXP_COEFF2,
                                           PaletteParameterIds::GRADIENT_NORM_MAX};
}

PanelContrast::PanelContrast(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelContrast");
    setWindowTitle("Form");
    // Minimum and maximum height are both 80, so the three rows never stretch vertically and only
    // the width can change.
    resize(190, 80);
    setMinimumHeight(80);
    setMaximumHeight(80);
    auto* vertical = new QVBoxLayout(this);
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout();
    grid->setSpacing(0);
    vertical->addLayout(grid);
    char const* labels[3] = {QT_TR_NOOP("Base"), QT_TR_NOOP("Peak"), QT_TR_NOOP("Limit")};
    char const* labelNames[3] = {"label_4", "label_5", "label_6"};
    char const* sliders[3] = {"sliderGradCoeff1", "sliderGradCoeff2", "sliderGradNormMax"};
    char const* spins[3] = {"spinboxGradCoeff1", "spinboxGradCoeff2", "spinboxGradNormMax"};
    // Row i goes in grid row i, with the label, slider and spin box in columns 0 to 2;
    // mpSliders[i] and mpSpinboxes[i] are later bound to kIds[i].
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(tr(labels[i]), this);
        label->setObjectName(labelNames[i]);
        label->setMinimumWidth(50);
        auto* slider = new QSliderClickNGo(Qt::Horizontal, this);
        slider->setObjectName(sliders[i]);
        slider->setFocusPolicy(Qt::ClickFocus);
        auto* spin = new QSpinBox(this);
        spin->setObjectName(spins[i]);
        spin->setFixedSize(32, 22);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        grid->addWidget(label, i, 0);
        grid->addWidget(slider, i, 1);
        grid->addWidget(spin, i, 2);
        mpSliders[i] = slider;
        mpSpinboxes[i] = spin;
    }
}

PanelContrast::~PanelContrast()
{
    // Listeners and bindings are dropped first, so no palette notification reaches the panel while
    // its members are being destroyed.
    mListeners.Clear();
    mParametersPtrMap.Clear();
}

void PanelContrast::PainterInitializationFinished()
{
    // This can run again for a new painter, so old listeners and bindings are dropped first;
    // otherwise each change would be handled twice.
    mListeners.Clear();
    mParametersPtrMap.Clear();
    mpActionHandler = std::make_unique<ActionChangeKestraFieldParametersHandler>(mpPainter);
    // The handler exists even when there is no palette, which is why ArtworkInitializationFinished
    // checks the palette and the handler separately.
    Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr;
    if (!palette)
        return;
    for (int i = 0; i < 3; ++i)
        setup_slider_spinbox_param(mpSliders[i], mpSpinboxes[i], palette->mParameters.Get(kIds[i]), 1, 100,
                                   &mParametersPtrMap);
    // Listeners go on every palette parameter, not just the three bound here, so a change to the
    // gradient target colour also reaches OnPaletteParameterChanged.
    palette->mParameters.ForEach([this](PaletteParameterIds::Enum, Parameter* p) {
        mListeners.Add(
            p, any_thread(), [this](Parameter* changed) { OnPaletteParameterChanged(changed); }, true);
    });
}

void PanelContrast::ArtworkInitializationFinished()
{
    Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr;
    if (!palette || !mpActionHandler)
        return;
    // Each artwork starts with an empty set of registered parameters, so parameters from the
    // previous artwork are never recorded.
    mpActionHandler->Clear();
    for (PaletteParameterIds::Enum id : kIds)
        mpActionHandler->AddParameter(palette->mParameters.GetFloat(id), true, true);
    // The target colour is registered with different flags from the three sliders, since it is an
    // enum and not a float.
    mpActionHandler->AddParameter(palette->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR), false);
}

void PanelContrast::OnPaletteParameterChanged(Parameter* parameter)
{
    if (!mpActionHandler)
        return;
    // The step is built before the stored value is refreshed, so the step uses the value from
    // before this change; the new value then becomes the starting point for the next step.
    mpActionHandler->CreateAction(parameter);
    mpActionHandler->UpdateValueBefore(parameter);
}
