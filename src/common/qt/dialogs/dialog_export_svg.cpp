#include "common/qt/dialogs/dialog_export_svg.h"

#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/brush_velk.h"
#include "common/qt/dialogs/dialog_export_svg_form.h"

#include <QMutexLocker>
#include <QShowEvent>

namespace
{
// Exponents along and across the strands for detail levels 1 to 5.
constexpr int DETAIL_ALONG[5] = {-1, 0, 1, 2, 3};
constexpr int DETAIL_ACROSS[5] = {-1, -1, 0, 0, 1};

LayerEditable* current_editable(PainterQtInterface* painter)
{
    LayerManager* layers = painter ? painter->GetLayerManager() : nullptr;
    return layers ? dynamic_cast<LayerEditable*>(layers->GetCurrentLayer()) : nullptr;
}
} // namespace

DialogExportSvg::DialogExportSvg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_DialogExportSvg())
{
    ui->setupUi(this);
    ui->hintDetail->SetHint(tr(
        "Determines the amount of detail in exported svg.<br>Higher detail preserves more of the original shape of "
        "the painting,<br>however smaller detail is much simpler for subsequent<br>editing in a vector editing "
        "program like Inkscape or Adobe Illustrator"));
    ui->hintSurfaceShape->SetHint(tr(
        "This option affects the shape of surface elements that<br>make up the entire painting in svg format.<br>The "
        "default <tt>Square</tt> option approximates the shape of elements to squares<br>and preserves the most "
        "detail.<br>The other two options can be simpler for subsequent editing, but may produce<br>significantly "
        "different results that the original painting."));
    ui->hintOpacity->SetHint(tr(
        "This setting determines the way opacity of the entire artwork is handled.<br>When <tt>Velk</tt> option is "
        "checked, then <tt>Velk Painter</tt> will automatically<br>try to adjust the opacity of each surface element "
        "to match the original velk drawing<br>as precisely as possible.<br>The <tt>Constant</tt> option sets each "
        "surface element's opacity to constant value."));
    ui->hintStroke->SetHint(tr("When enabled this setting will cause a stroke of given width and opacity<br>to "
                               "appear around each tiny surface element that makes up the entire exported artwork."));
    mStrokeWidthScale = double(ui->sliderStrokeWidth->maximum()) / ui->sbStrokeWidth->maximum();
    // The pair starts in step: the spin box's 0.2 is 40 on the slider.
    QSignalBlocker block(ui->sliderStrokeWidth);
    ui->sliderStrokeWidth->setValue(int(ui->sbStrokeWidth->value() * mStrokeWidthScale));
}

DialogExportSvg::~DialogExportSvg()
{
    delete ui;
}

void DialogExportSvg::showEvent(QShowEvent* event)
{
    UpdateControls();
    QDialog::showEvent(event);
}

void DialogExportSvg::OnStrokeEnabledToggled(bool enabled)
{
    SetStrokeControlsEnabled(enabled);
}

void DialogExportSvg::OnStrokeWidthChanged(int value)
{
    ui->sbStrokeWidth->setValue(double(value) / mStrokeWidthScale);
}

void DialogExportSvg::OnStrokeWidthChanged(double value)
{
    ui->sliderStrokeWidth->setValue(int(value * mStrokeWidthScale));
}

void DialogExportSvg::SetSurfaceShapeEnabled(bool enabled)
{
    ui->label_Bezier_Surfaces->setEnabled(enabled);
    ui->rbShapeSquare->setEnabled(enabled);
    ui->rbShapeLength->setEnabled(enabled);
    ui->rbShapeWidth->setEnabled(enabled);
    mSurfaceShapeEnabled = enabled;
}

void DialogExportSvg::SetStrokeControlsEnabled(bool enabled)
{
    ui->labelStrokeWidth->setEnabled(enabled);
    ui->labelStrokeOpacity->setEnabled(enabled);
    ui->sliderStrokeWidth->setEnabled(enabled);
    ui->sliderStrokeOpacity->setEnabled(enabled);
    ui->sbStrokeWidth->setEnabled(enabled);
    ui->sbStrokeOpacity->setEnabled(enabled);
}

bool DialogExportSvg::IsFilling() const
{
    BrushVelk* brush = mpPainter ? mpPainter->GetBrushVelk() : nullptr;
    if (!brush)
        return false;
    QMutexLocker lock(brush->mParameters.GetMutex().GetMutex());
    Parameter* p = brush->mParameters.Get(BrushVelkParameterIds::DO_FILL);
    ParameterBool* fill = dynamic_cast<ParameterBool*>(p);
    return fill && fill->GetValue();
}

void DialogExportSvg::UpdateControls()
{
    const bool fill = IsFilling();
    SetSurfaceShapeEnabled(fill);
    ui->label_Stroke->setEnabled(fill);
    ui->cbStrokeEnabled->setEnabled(fill);
    SetStrokeControlsEnabled(fill && ui->cbStrokeEnabled->isChecked());
}

int DialogExportSvg::DetailValue() const
{
    return std::min(5, std::max(1, ui->sliderDetail->value()));
}

int DialogExportSvg::GetDetailAlong() const
{
    return DETAIL_ALONG[DetailValue() - 1];
}

int DialogExportSvg::GetDetailAcross() const
{
    return IsFilling() ? DETAIL_ACROSS[DetailValue() - 1] : 0;
}

int DialogExportSvg::GetPatchRowCount() const
{
    if (IsFilling() && ui->rbShapeWidth->isChecked() && current_editable(mpPainter))
        return mpPainter->GetBrushVelk()->GetStrandLinesCount(DETAIL_ACROSS[DetailValue() - 1]);
    return 2;
}

int DialogExportSvg::GetPatchColumnCount() const
{
    if (IsFilling() && ui->rbShapeLength->isChecked()) {
        if (LayerEditable* layer = current_editable(mpPainter))
            return get_stroke_polygons_count(layer->GetEditorPath(), DETAIL_ALONG[DetailValue() - 1]);
    }
    return 2;
}

bool DialogExportSvg::IsOpacityConstant() const
{
    return ui->rbConstantOpacity->isChecked();
}

float DialogExportSvg::GetOpacityConstant() const
{
    return float(ui->sbOpacityConstant->value());
}

bool DialogExportSvg::IsStrokeEnabled() const
{
    return ui->cbStrokeEnabled->isChecked();
}

float DialogExportSvg::GetStrokeWidth() const
{
    return float(ui->sbStrokeWidth->value());
}

float DialogExportSvg::GetStrokeOpacity() const
{
    return float(ui->sbStrokeOpacity->value());
}
