/*
 * Joins the presets folder's model and view to the painter. A click on a preset copies it, applies
 * its text to the painter's strand brush and, when the options ask for it, emits the preset's
 * colour or gradient. SaveNewBrush makes a preset from the brush-icon canvas and the current
 * settings, saves it, then leaves icon mode and clears that canvas. Deleting first asks
 * mConfirmDelete, a callback the constructor sets to a Yes/No dialog.
 */
#include "common/qt/presets/panel_brush_presets.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"
#include "common/painter/view/canvas.h"
#include "common/qt/dialogs/dialog_question.h"
#include "common/qt/presets/brush_preset.h"
#include "common/qt/presets/brush_presets_model.h"
#include "common/qt/presets/panel_brush_presets_form.h"
#include "common/qt/widgets/image_helpers.h"
#include "common/qt/widgets/message_helpers.h"

#include <QDir>
#include <QMutexLocker>

PanelBrushPresets::PanelBrushPresets(QWidget* parent)
    : QWidget(parent)
    , mpForm(new Ui_PanelBrushPresets)
    , mpCurrentPreset(new BrushPreset)
    , mUseBasicColor([] { return true; })
{
    mpForm->setupUi(this);
    mpView = mpForm->tableView;
    const QString path = data_location() + QStringLiteral("/Brushes");
    // A folder that cannot be made is reported, and the model is still built; it then lists no
    // presets.
    if (!QDir().mkpath(path))
        show_error(QStringLiteral("Unable to create the Brushes directory '%1'").arg(path));
    mpModel = new BrushPresetsModel(QDir(path), this);
    mpView->SetModel(mpModel);
    connect(mpView, &BrushPresetsView::SelectionChanged, this, &PanelBrushPresets::ViewSelectionChanged);
    mConfirmDelete = [this](QString const& text) {
        // Yes is the default button; any answer other than Yes keeps the preset.
        DialogQuestion question(app_title(), text, DialogQuestion::YES | DialogQuestion::NO,
                                DialogQuestion::YES, this);
        question.exec();
        return question.GetButton() == DialogQuestion::YES;
    };
}

PanelBrushPresets::~PanelBrushPresets()
{
    // The model and the view are Qt children of this widget and are deleted with it; only the form
    // object is deleted here.
    delete mpForm;
}

void PanelBrushPresets::ViewSelectionChanged(int row)
{
    BrushPreset const* preset = mpModel->GetPreset(row);
    if (!preset)
        return;
    *mpCurrentPreset = *preset;
    ColorAuc colour(0, 0, 0, 0);
    Gradient gradient(QColor(0, 0, 0, 0));
    bool usesColour = false;
    const bool applyMode = mpForm->checkboxUseBlendingMode->isChecked();
    BrushVelk* brush = mpPainter ? mpPainter->GetBrushVelk() : nullptr;
    // Without a strand brush there is nothing to load the preset into.
    if (!brush || !mpCurrentPreset->ReadText(brush, applyMode, &colour, &gradient, &usesColour))
        show_error(QStringLiteral("Brush loading failed!"));
    if (!brush)
        return;
    // A record read only in part has still changed the brush, so listeners are told even after the
    // error.
    emit BrushParametersChanged();
    if (!mpForm->checkboxUseColor->isChecked())
        return;
    if (usesColour) {
        // The preset's alpha is dropped, so the basic colour is always sent opaque.
        colour.a = 255;
        emit ChangeBasicColor(colour);
    } else {
        emit ChangeGradient(gradient);
    }
}

void PanelBrushPresets::on_buttonDelete_clicked()
{
    const int row = mpView->GetSelectedRow();
    if (row < 0)
        return;
    const QString name = mpModel->data(mpModel->index(row, 0), Qt::DisplayRole).toString();
    const QString text = tr("Are you sure you want to delete the brush '%1'?").arg(name);
    // With no confirmation callback set, nothing is deleted.
    if (mConfirmDelete && mConfirmDelete(text))
        mpModel->RemovePreset(row);
}

void PanelBrushPresets::SaveNewBrush(QString name)
{
    // The icon is what was drawn in the brush-icon mode: outside it the current canvas is the
    // artwork's, which is neither an icon nor to be cleared.
    if (!mpPainter || !mpPainter->IsDrawingBrushIcon())
        return;
    Canvas* canvas = mpPainter->GetCurrentCanvas();
    BrushVelk* brush = mpPainter->GetBrushVelk();
    if (!canvas || !brush)
        return;
    // The painter thread draws into the icon: read it under the canvas's mutex.
    QImage icon;
    {
        QMutexLocker lock(canvas->GetMutex().GetMutex());
        Image const* image = canvas->GetImage();
        // The last two arguments are the inclusive bottom-right corner, so the whole image is
        // copied.
        icon = image_to_qimage(*image, 0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
    }
    BrushPreset preset;
    // Without a callback, the basic colour is recorded rather than the gradient.
    const bool useColour = mUseBasicColor ? mUseBasicColor() : true;
    Palette* palette = mpPainter->GetPalette();
    const ColorAuc basic = palette ? ColorAuc(palette->mBasicColor.load()) : ColorAuc(0, 0, 0, 255);
    const Gradient fallback(QColor(0, 0, 0, 0));
    preset.WriteText(brush, basic, mpGradient ? *mpGradient : fallback, useColour);
    preset.SetIcon(QPixmap::fromImage(icon));
    preset.SetName(name);
    // A failed save throws out of here, leaving icon mode on and the canvas as drawn.
    mpModel->AddPreset(preset, true, nullptr);
    PainterQtInterface* painter = mpPainter;
    painter->ExecKeepState([painter] { painter->SetIsDrawingBrushIcon(false); }, "");
    QMutexLocker lock(canvas->GetMutex().GetMutex());
    Image* image = canvas->GetImage();
    // The canvas is cleared to opaque black and marked dirty over its whole area, so the screen
    // shows it empty for the next icon; the lock is held until the function returns.
    image->Clear(ColorAucPremultiplied(0, 0, 0, 255));
    image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
}

void PanelBrushPresets::OnPublishBegin()
{
    // Share stays disabled from the start of a publish until OnPublishEnd.
    mpForm->buttonShare->setEnabled(false);
}

void PanelBrushPresets::OnPublishEnd()
{
    mpForm->buttonShare->setEnabled(true);
}
