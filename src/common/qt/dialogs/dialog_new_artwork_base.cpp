/*
 * Runs the new-artwork dialog. The spin boxes show width and height in the chosen units, while
 * mWidth and mHeight hold the size in pixels, which UpdateSize recomputes with the DPI spin box
 * and clamps to the maxima. Presets come from a tab-separated file with one line per preset, kept
 * in step with the list widget so that row i is mPresets[i]; adding or removing a preset changes
 * the file before the list. LoadSettings fills the controls from settings on each exec, and
 * OnAccepted writes them back on acceptance. Signal blockers keep programmatic spin-box changes
 * from re-entering the size handlers.
 */
#include "common/qt/dialogs/dialog_new_artwork_base.h"

#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/dialogs/dialog_new_artwork_base_form.h"
#include "common/qt/dialogs/dialog_paper_select.h"
#include "common/qt/widgets/list_widget.h"
#include "common/qt/widgets/message_helpers.h"

#include <QColorDialog>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
// Inches per centimetre, that is 1 / 2.54.
constexpr double kInchPerCm = 0.39370078740157477;

float to_cm(float inches)
{
    // For example, 8.5 inches gives 21.59 cm; the product is taken in double and narrowed
    // afterwards.
    return float(double(inches) * 2.54);
}
float cm_to_inches(float cm)
{
    return float(double(cm) * kInchPerCm);
}
// Rounded to hundredths, halves away from zero, in single precision.
float hundredths(float v)
{
    // For example, 20.997 gives round(2099.7) = 2100, printed as 21.00.
    return float(std::round(v * 100.0f)) * 0.01f;
}

std::runtime_error open_error(QString const& path)
{
    return std::runtime_error(("Can not open file '" + path + "'").toUtf8().toStdString());
}

// The lines of the presets file, each split at tabs; throws when the file cannot be read.
QList<QStringList> read_preset_lines(QString const& path)
{
    QList<QStringList> lines;
    QFile file(path);
    // A directory at the path counts as unreadable too.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw open_error(path);
    QTextStream stream(&file);
    while (!stream.atEnd())
        lines << stream.readLine().split('\t');
    return lines;
}

// Replaces the presets file whole; throws when it cannot be written.
void write_preset_lines(QString const& path, QList<QStringList> const& lines)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old presets file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw open_error(path);
    {
        // The stream's scope ends before commit, so its buffered text is flushed into the file
        // first.
        QTextStream stream(&file);
        for (QStringList const& fields : lines)
            stream << fields.join('\t') << '\n';
    }
    if (!file.commit())
        throw open_error(path);
}
} // namespace

DialogNewArtworkBase::DialogNewArtworkBase(QWidget* parent)
    : QDialog(parent)
    , mpUi(new Ui_DialogNewArtworkBase)
{
    mpUi->setupUi(this);
    setWindowTitle("New Scene");
    mpUi->labelSize->setText("Image Size:");
    mpUi->labelSizeInfo->setText("Image Size Info:");
    // The items are replaced so their indexes match GetBackgroundColor: 0 black, 1 white, 2
    // custom, 3 none.
    mpUi->comboboxBgColor->clear();
    mpUi->comboboxBgColor->insertItem(0, "Black");
    mpUi->comboboxBgColor->insertItem(1, "White");
    mpUi->comboboxBgColor->insertItem(2, "Custom...");
    mpUi->comboboxBgColor->insertItem(3, "None");
    mpUi->comboboxPlayback->addItems({"20", "24", "25", "29.97", "30"});
    // Typed rates are accepted only between 1 and 240 with up to 2 decimals; the combo box, as
    // parent, owns the validator.
    auto* validator = new QDoubleValidator(1.0, 240.0, 2, mpUi->comboboxPlayback);
    mpUi->comboboxPlayback->setValidator(validator);
    mpUi->spinboxWidth->setMinimum(1.0);
    mpUi->spinboxHeight->setMinimum(1.0);
    // These are the maximum pixel sizes; UpdateUnitControls converts them for cm and inch modes.
    mMaxHeight = 99999.0f;
    mMaxWidth = 99999.0f;
    // Presets load before the settings, since LoadSettings enables the remove button from the
    // list's selection.
    LoadPresets();
    // The preset list's cell follows the screen's DPI, from the list as filled.
    mpUi->listWidgetPreset->UpdateSizeForDpi(0);
    // The callback holds a guarded pointer that becomes null once the list is destroyed, so a
    // later DPI change does nothing to it.
    QPointer<ListWidget> presets(mpUi->listWidgetPreset);
    DpiManager::Instance().AddCallback(
        thread(),
        [presets](int previous, int) {
            if (presets)
                presets->UpdateSizeForDpi(previous);
        },
        false, this);
    mpUi->frameSafeBoundary->hide();
    mpUi->framePaperSelect->hide();
    // Settings are saved only on acceptance; a cancelled dialog stores nothing.
    connect(this, &QDialog::accepted, this, &DialogNewArtworkBase::OnAccepted);
    // This is a qualified call. During construction a derived override would not run anyway, and
    // the derived set-up runs later from exec.
    DialogNewArtworkBase::LoadSettings();
}

DialogNewArtworkBase::~DialogNewArtworkBase()
{
    delete mpUi;
}

QString DialogNewArtworkBase::PresetsPath()
{
    return data_location() + "/Presets/paper.presets";
}

QString DialogNewArtworkBase::PresetText(QStringList const& f)
{
    // The fields are name, width, height, unit, DPI, fps and kind. For example, A4, 21, 29.7, 1,
    // 300, 25, print gives "A4, 21 x 29.7 cm, 300 DPI". A blank name is left out, and kind film
    // shows the fps instead, as in "1920 x 1080 pixels, 24 fps". value() gives an empty string for
    // a missing field.
    QString text;
    if (!f.value(0).simplified().isEmpty())
        text += f.value(0) + ", ";
    text += f.value(1) + " x " + f.value(2);
    bool ok = false;
    int const unit = f.value(3).toInt(&ok, 10);
    if (ok && unit == 0)
        text += " pixels, ";
    else if (ok && unit == 1)
        text += " cm, ";
    else if (ok && unit == 2)
        text += " inches, ";
    text += f.value(6) == "film" ? f.value(5) + " fps" : f.value(4) + " DPI";
    return text;
}

int DialogNewArtworkBase::CheckedUnits() const
{
    if (mpUi->radiobuttonPx->isChecked())
        return 0;
    if (mpUi->radiobuttonCm->isChecked())
        return 1;
    if (mpUi->radiobuttonInch->isChecked())
        return 2;
    // With no radio checked the result is -1, which GetUnits turns into pixels.
    return -1;
}

int DialogNewArtworkBase::GetUnits() const
{
    return std::max(0, CheckedUnits());
}

int DialogNewArtworkBase::GetDpi() const
{
    return mpUi->spinboxDpi->value();
}

int DialogNewArtworkBase::GetSafeBoundary() const
{
    return mpUi->spinboxSafeBoundary->value();
}

bool DialogNewArtworkBase::IsLooping() const
{
    return mpUi->checkboxLoopAnim->isChecked();
}

QColor DialogNewArtworkBase::GetBackgroundColor() const
{
    switch (mBackgroundIndex) {
    case 1:
        return QColor(255, 255, 255, 255);
    case 2:
        return mCustomColor;
    case 3:
        return QColor(0, 0, 0, 0);
    default:
        // Index 0, and any index other than 1 to 3, gives opaque black.
        return QColor(0, 0, 0, 255);
    }
}

void DialogNewArtworkBase::SelectUnits(int units)
{
    QRadioButton* button = units == 1   ? mpUi->radiobuttonCm
                           : units == 2 ? mpUi->radiobuttonInch
                                        : mpUi->radiobuttonPx;
    // Values other than 1 or 2 select pixels. mUnits is set before the button is checked, so the
    // toggled handler's UpdateSize sees no unit change and keeps the spin boxes' numbers instead
    // of converting mWidth and mHeight.
    mUnits = units == 1 || units == 2 ? units : 0;
    button->setChecked(true);
}

void DialogNewArtworkBase::SetValues(float width, float height, int units, int safeBoundary)
{
    SelectUnits(units);
    mWidth = width;
    mHeight = height;
    // This ratio links width and height edits while Keep aspect ratio is checked.
    mAspectRatio = width / height;
    // The boundary becomes a percent of the mean side, truncated: 150 on 1920 by 1080 gives 150 *
    // 200 / 3000 = 10.
    float const percent = float(safeBoundary) * 100.0f * 2.0f / (height + width);
    mpUi->spinboxSafeBoundary->setValue(int(percent));
}

void DialogNewArtworkBase::UpdateUnitControls()
{
    // In cm and inch modes the maximum follows the DPI: 99999 pixels at 300 DPI is 333.33 inches,
    // or about 846.7 cm.
    float const d = float(mpUi->spinboxDpi->value());
    for (QDoubleSpinBox* box : {mpUi->spinboxWidth, mpUi->spinboxHeight}) {
        float const max = box == mpUi->spinboxWidth ? mMaxWidth : mMaxHeight;
        if (mpUi->radiobuttonPx->isChecked()) {
            box->setDecimals(0);
            box->setSingleStep(1);
            box->setMinimum(1);
            box->setMaximum(max);
        } else {
            box->setDecimals(2);
            box->setSingleStep(0.01);
            box->setMinimum(0.01);
            box->setMaximum(mpUi->radiobuttonCm->isChecked() ? to_cm(max / d) : max / d);
        }
    }
    QString const unit = mpUi->radiobuttonPx->isChecked()   ? "pixels"
                         : mpUi->radiobuttonCm->isChecked() ? "cm"
                                                            : "inches";
    mpUi->labelUnits->setText(unit);
    mpUi->labelUnits_2->setText(unit);
}

void DialogNewArtworkBase::UpdateSize(bool refresh)
{
    float w = float(mpUi->spinboxWidth->value());
    float h = float(mpUi->spinboxHeight->value());
    float const d = float(mpUi->spinboxDpi->value());
    // These blockers stop the spin-box writes below from re-entering the size handlers.
    QSignalBlocker blockWidth(mpUi->spinboxWidth);
    QSignalBlocker blockHeight(mpUi->spinboxHeight);
    int const checked = CheckedUnits();
    // Right after a unit switch, the spin boxes still hold numbers in the old unit, so the sides
    // are rebuilt from the pixel size instead. For example, 2480 pixels at 300 DPI becomes 8.27
    // inches or 21.00 cm.
    if (checked != mUnits) {
        if (checked == 1) {
            w = to_cm(mWidth / d);
            h = to_cm(mHeight / d);
        } else if (checked == 2) {
            w = mWidth / d;
            h = mHeight / d;
        } else {
            w = mWidth;
            h = mHeight;
        }
    }
    // Unit controls are reset before the values are written back, so the new range and decimals
    // apply to those values.
    if (refresh)
        UpdateUnitControls();
    float px[2], cm[2], in[2];
    float const side[2] = {w, h};
    // Each side is converted from its own unit into the other two; for example, 21 cm at 300 DPI
    // is 8.27 inches and 2480.3 pixels.
    for (int i = 0; i < 2; ++i) {
        if (checked == 0) {
            px[i] = side[i];
            in[i] = side[i] / d;
            cm[i] = to_cm(in[i]);
        } else if (checked == 1) {
            cm[i] = side[i];
            in[i] = cm_to_inches(cm[i]);
            px[i] = in[i] * d;
        } else {
            in[i] = side[i];
            cm[i] = to_cm(in[i]);
            px[i] = in[i] * d;
        }
    }
    // The stored pixel size stays between 1 and the maximum, whatever the spin boxes hold.
    mWidth = std::max(1.0f, std::min(px[0], mMaxWidth));
    mHeight = std::max(1.0f, std::min(px[1], mMaxHeight));
    // Only a unit switch writes the spin boxes; plain edits keep what the user typed.
    if (refresh) {
        mpUi->spinboxWidth->setValue(w);
        mpUi->spinboxHeight->setValue(h);
    }
    blockWidth.unblock();
    blockHeight.unblock();
    // Pixels are rounded to the nearest whole number, so 2480.3 shows as 2480.
    mpUi->labelSizeInfoPx->setText(
        QString::asprintf("%d x %d pixels", int(std::lround(mWidth)), int(std::lround(mHeight))));
    mpUi->labelSizeInfoCm->setText(QString::asprintf("%.2f x %.2f cm", hundredths(cm[0]), hundredths(cm[1])));
    mpUi->labelSizeInfoInch->setText(
        QString::asprintf("%.2f x %.2f inches", hundredths(in[0]), hundredths(in[1])));
}

void DialogNewArtworkBase::OnSizeChanged(bool refresh)
{
    // Any size, DPI or unit change makes the size custom and drops the preset selection.
    if (!mpUi->listWidgetPreset->selectedItems().isEmpty()) {
        mpUi->listWidgetPreset->clearSelection();
        mpUi->lineEditPreset->setText("Custom");
    }
    UpdateSize(refresh);
}

void DialogNewArtworkBase::on_buttonGroup_buttonToggled(int id, bool checked)
{
    // Each switch emits twice, once for the button turning off; only the button turning on is
    // handled.
    if (!checked)
        return;
    QAbstractButton* button = mpUi->buttonGroup->button(id);
    OnSizeChanged(true);
    // mUnits is updated only after UpdateSize, which needs the previous unit to notice the switch
    // and convert from pixels.
    mUnits = button == mpUi->radiobuttonCm ? 1 : button == mpUi->radiobuttonInch ? 2 : 0;
}

void DialogNewArtworkBase::on_spinboxDpi_valueChanged(int)
{
    // The spin boxes keep their numbers and the pixel size follows the new DPI: 21 cm is 2480
    // pixels at 300 DPI and 1240 at 150.
    OnSizeChanged(false);
}

void DialogNewArtworkBase::on_spinboxWidth_valueChanged(double value)
{
    // The flags stop the two handlers from driving each other. A width edit sets the height, and
    // the height handler then sees mWidthChanging and leaves the width alone; with a ratio of 1.5,
    // width 300 gives height 200. While the dialog is hidden the sides are not linked.
    mWidthChanging = true;
    if (!mHeightChanging && isVisible() && mpUi->checkboxKeepAspectRatio->isChecked())
        mpUi->spinboxHeight->setValue(float(value) / mAspectRatio);
    OnSizeChanged(false);
    UpdateBgPaperPreview();
    mWidthChanging = false;
}

void DialogNewArtworkBase::on_spinboxHeight_valueChanged(double value)
{
    // This mirrors the width handler: height 200 with a ratio of 1.5 gives width 300.
    mHeightChanging = true;
    if (!mWidthChanging && isVisible() && mpUi->checkboxKeepAspectRatio->isChecked())
        mpUi->spinboxWidth->setValue(float(value) * mAspectRatio);
    OnSizeChanged(false);
    UpdateBgPaperPreview();
    mHeightChanging = false;
}

void DialogNewArtworkBase::on_switchWidthHeight_clicked()
{
    double const width = mpUi->spinboxWidth->value();
    double const height = mpUi->spinboxHeight->value();
    bool const keep = mpUi->checkboxKeepAspectRatio->isChecked();
    // Keep aspect ratio is switched off for the swap, or each setValue would rescale the other
    // side, and it is restored afterwards.
    mpUi->checkboxKeepAspectRatio->setChecked(false);
    mpUi->spinboxWidth->setValue(height);
    mpUi->spinboxHeight->setValue(width);
    mpUi->checkboxKeepAspectRatio->setChecked(keep);
}

void DialogNewArtworkBase::on_buttonBox_clicked(QAbstractButton* button)
{
    // Buttons other than OK and Cancel do nothing here.
    QDialogButtonBox::StandardButton const which = mpUi->buttonBox->standardButton(button);
    if (which == QDialogButtonBox::Ok)
        accept();
    else if (which == QDialogButtonBox::Cancel)
        reject();
}

void DialogNewArtworkBase::on_comboboxBgColor_activated(int index)
{
    mBackgroundIndex = index;
    // Choosing Custom opens the colour picker; cancelling the picker keeps the previous custom
    // colour while Custom stays selected.
    if (index == 2) {
        QColor const color = QColorDialog::getColor(mCustomColor, this, QString());
        if (color.isValid())
            mCustomColor = color;
    }
    mpUi->buttonBgColor->SetColor(GetBackgroundColor());
}

void DialogNewArtworkBase::on_buttonBgColor_clicked()
{
    QColor const color = QColorDialog::getColor(mpUi->buttonBgColor->GetColor(), this, QString());
    // A cancelled picker changes nothing.
    if (!color.isValid())
        return;
    mCustomColor = color;
    mpUi->buttonBgColor->SetColor(color);
    mBackgroundIndex = 2;
    // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so the
    // picker does not open a second time.
    mpUi->comboboxBgColor->setCurrentIndex(2);
}

void DialogNewArtworkBase::on_buttonBgPaper_clicked()
{
    // The paper dialog starts from the current choices, which are taken back only on acceptance;
    // it is deleted later either way.
    auto* dialog = new DialogPaperSelect(this);
    dialog->SelectPaperTexture(mPaperTexture);
    dialog->SelectPaperColor(mPaperColor);
    dialog->SetTextureVisibility(mTextureVisibility);
    if (dialog->exec() == QDialog::Accepted) {
        mPaperTexture = dialog->GetPaperTexture();
        mPaperColor = dialog->GetPaperColor();
        mTextureVisibility = dialog->GetTextureVisibility();
        UpdateBgPaperPreview();
    }
    dialog->deleteLater();
}

void DialogNewArtworkBase::UpdateBgPaperPreview()
{
    // The paper column is hidden: nothing to draw until it is shown.
    if (mpUi->framePaperSelect->isHidden())
        return;
    // The icon inset grows with DPI and is at least 1 pixel: 96 DPI gives 3, and 144 gives
    // round(4.5) = 5.
    int const e = DpiManager::Instance().GetEffectiveDpi();
    int const m = std::max(1, int(std::lround(float(e) / 32.0f)));
    QRect const g = mpUi->buttonBgPaper->geometry();
    int const aw = g.width() - 2 * m;
    int const ah = g.height() - 2 * m;
    double const w = mpUi->spinboxWidth->value();
    double const h = mpUi->spinboxHeight->value();
    int pw = aw, ph = ah;
    // The preview keeps the canvas aspect inside the button less its inset. A 100 by 60 button at
    // 96 DPI leaves 94 by 54, and 1920 by 1080 (ratio 1.78) then gives 94 by 30. Wider canvases
    // shrink the height and taller ones the width, never below 1 pixel; a zero side keeps the full
    // area.
    if (w != 0 && h != 0) {
        double const r = w / h;
        if (r >= 1)
            ph = std::max(1, int(std::lround(ah / r)));
        else
            pw = std::max(1, int(std::lround(aw * r)));
    }
    QPixmap const preview = paper_preview_pixmap(mPaperTexture, mPaperColor, pw, ph,
                                                 30.0f * mTextureVisibility, 30.0f * mTextureVisibility);
    mpUi->buttonBgPaper->setIcon(QIcon(preview));
    mpUi->buttonBgPaper->setIconSize(QSize(pw, ph));
}

void DialogNewArtworkBase::PlaceOverMainWindow()
{
    // With no main window the dialog keeps its position.
    QWidget* main = main_window_widget();
    if (!main)
        return;
    // The offset is half the size difference, using each size minus one: a 1280 by 800 window and
    // a 400 by 300 dialog give (639 - 199, 399 - 149) = (440, 250).
    move((main->width() - 1) / 2 - (width() - 1) / 2, (main->height() - 1) / 2 - (height() - 1) / 2);
}

int DialogNewArtworkBase::exec()
{
    // Placement comes first, then the virtual LoadSettings, so a derived dialog's stored values
    // refresh the controls on every showing.
    PlaceOverMainWindow();
    LoadSettings();
    return QDialog::exec();
}

void DialogNewArtworkBase::showEvent(QShowEvent*)
{
    PlaceOverMainWindow();
    // The preview is drawn at show time because it depends on the button's geometry.
    UpdateBgPaperPreview();
}

void DialogNewArtworkBase::LoadSettings()
{
    // The remove button is usable only while a preset is selected.
    mpUi->buttonRemovePreset->setEnabled(!mpUi->listWidgetPreset->selectedItems().isEmpty());
    {
        Settings settings;
        settings.beginGroup("safe_boundary");
        // The boundary percent comes from its own group, with the spin box's range as bounds and
        // 10 as the default.
        mpUi->spinboxSafeBoundary->setValue(settings.ReadInt("size_percent", mpUi->spinboxSafeBoundary->minimum(),
                                                            mpUi->spinboxSafeBoundary->maximum(), 10));
    }
    int index = 0;
    {
        Settings settings;
        settings.beginGroup("new");
        {
            // Quietly: a DPI edit would take the size from the spin boxes, which still show the
            // previous showing's size, before they are filled from the stored size below.
            QSignalBlocker const blockDpi(mpUi->spinboxDpi);
            mpUi->spinboxDpi->setValue(settings.ReadInt("dpi", 0, mpUi->spinboxDpi->maximum(), 0));
        }
        // Conversions use the DPI the spin box holds (at least 1): a stored 0 or a text that is no
        // number must not divide the size.
        float const d = float(mpUi->spinboxDpi->value());
        mCustomColor = QColor(settings.value("custom_bg_color").toString());
        // The index is bounded by the combo box's last entry, 3, so GetBackgroundColor only ever
        // sees listed indexes.
        index = settings.ReadInt("background_index", 0, mpUi->comboboxBgColor->count() - 1, 0);
        {
            // Width and height are set quietly, so their handlers neither link the sides nor clear
            // a preset; UpdateSize then recomputes the pixel size and labels once. For example,
            // 2550 pixels at 300 DPI shows as 8.5 in inch mode.
            QSignalBlocker const blockWidth(mpUi->spinboxWidth);
            QSignalBlocker const blockHeight(mpUi->spinboxHeight);
            mpUi->comboboxBgColor->setCurrentIndex(index);
            int const checked = CheckedUnits();
            if (checked == 0) {
                mpUi->spinboxWidth->setValue(mWidth);
                mpUi->spinboxHeight->setValue(mHeight);
            } else if (checked == 1) {
                mpUi->spinboxWidth->setValue(to_cm(mWidth / d));
                mpUi->spinboxHeight->setValue(to_cm(mHeight / d));
            } else {
                mpUi->spinboxWidth->setValue(mWidth / d);
                mpUi->spinboxHeight->setValue(mHeight / d);
            }
        }
        UpdateSize(false);
        // The custom colour has already been read, so index 2 shows the stored colour on the
        // button.
        mBackgroundIndex = index;
        mpUi->buttonBgColor->SetColor(GetBackgroundColor());
    }
    {
        Settings settings;
        settings.beginGroup("animation");
        // Missing values default to 25 fps and looping on.
        mpUi->comboboxPlayback->setCurrentText(settings.value("fps", 25).toString());
        mpUi->checkboxLoopAnim->setChecked(settings.value("looping", true).toBool());
    }
}

void DialogNewArtworkBase::OnAccepted()
{
    Settings settings;
    settings.beginGroup("new");
    settings.setValue("canvas_width", mWidth);
    settings.setValue("canvas_height", mHeight);
    settings.setValue("safe_boundary", mpUi->spinboxSafeBoundary->value());
    settings.setValue("dpi", mpUi->spinboxDpi->value());
    settings.setValue("custom_bg_color", mCustomColor.name());
    settings.setValue("background_index", mpUi->comboboxBgColor->currentIndex());
    // Units are stored as 0 to 2, and as pixels when no radio is checked.
    settings.setValue("units", GetUnits());
    settings.endGroup();
    settings.beginGroup("animation");
    bool ok = false;
    float const fps = mpUi->comboboxPlayback->currentText().toFloat(&ok);
    // Only a rate that parses as a number is written, such as 29.97; other text keeps the
    // previously stored rate.
    if (ok)
        settings.setValue("fps", fps);
    settings.setValue("looping", mpUi->checkboxLoopAnim->isChecked());
    settings.endGroup();
    // sync writes the settings out at once rather than waiting for the settings object to do so
    // later.
    settings.sync();
}

void DialogNewArtworkBase::LoadPresets()
{
    QString const path = PresetsPath();
    try {
        if (QFileInfo::exists(path)) {
            for (QStringList const& fields : read_preset_lines(path)) {
                // Lines with fewer than seven fields are skipped, blank lines among them. Every
                // kept preset therefore has all seven fields, which the click handler indexes
                // directly.
                if (fields.size() < 7)
                    continue;
                mPresets << fields;
                mpUi->listWidgetPreset->addItem(PresetText(fields));
            }
        } else {
            // A missing file is created empty, along with its folder.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw open_error(path);
        }
    } catch (std::exception const& e) {
        // Start-up goes on with no presets; the file is left as it is.
        mPresets.clear();
        // The list and mPresets are cleared together, so rows still match entries.
        mpUi->listWidgetPreset->clear();
        show_error(QString::fromUtf8(e.what()));
    }
}

void DialogNewArtworkBase::on_listWidgetPreset_itemClicked(QListWidgetItem* item)
{
    int const row = mpUi->listWidgetPreset->row(item);
    // This guard keeps the row-to-mPresets correspondence from being indexed past its end.
    if (row < 0 || row >= mPresets.size())
        return;
    // All four are blocked so that filling the controls does not run OnSizeChanged, which would
    // clear this selection and rename the preset Custom, and does not link width and height.
    QSignalBlocker b1(mpUi->buttonGroup);
    QSignalBlocker b2(mpUi->spinboxDpi);
    QSignalBlocker b3(mpUi->spinboxHeight);
    QSignalBlocker b4(mpUi->spinboxWidth);
    mpUi->buttonRemovePreset->setEnabled(true);
    QStringList const& f = mPresets[row];
    bool ok = false;
    int const unit = f[3].toInt(&ok, 10);
    // A unit field other than 0, 1 or 2 keeps the current units. mUnits is updated too, so
    // UpdateSize below takes the spin boxes as they are rather than converting from pixels.
    if (ok && unit >= 0 && unit <= 2) {
        QRadioButton* button = unit == 1   ? mpUi->radiobuttonCm
                               : unit == 2 ? mpUi->radiobuttonInch
                                           : mpUi->radiobuttonPx;
        button->setChecked(true);
        mUnits = unit;
    }
    UpdateUnitControls();
    QString name = f[0].simplified();
    if (name.isEmpty())
        name = f[1] + " x " + f[2];
    // A DPI that does not parse becomes 0, which the spin box raises to its minimum.
    mpUi->spinboxDpi->setValue(f[4].toInt(nullptr, 10));
    mpUi->lineEditPreset->setText(name);
    // Sizes are parsed in the C locale, so a dot is the decimal separator whatever the user's
    // locale.
    mpUi->spinboxHeight->setValue(QLocale::c().toFloat(f[2]));
    mpUi->spinboxWidth->setValue(QLocale::c().toFloat(f[1]));
    mpUi->comboboxPlayback->setCurrentText(f[5]);
    // The blockers end here, before the size is read back.
    b1.unblock();
    b2.unblock();
    b3.unblock();
    b4.unblock();
    // With signals back on, the pixel size and labels are worked out once from the filled
    // controls.
    UpdateSize(false);
    UpdateBgPaperPreview();
}

void DialogNewArtworkBase::on_buttonNewPreset_clicked()
{
    QString const dpi = mpUi->spinboxDpi->text();
    // Inches are assumed when neither pixels nor cm is checked.
    int const unit = mpUi->radiobuttonPx->isChecked() ? 0 : mpUi->radiobuttonCm->isChecked() ? 1 : 2;
    // The seven fields follow the file's layout. A DPI of exactly 72 marks the preset film, so its
    // text shows fps; any other DPI marks it print.
    QStringList const fields{mpUi->lineEditPreset->text().simplified(),
                             mpUi->spinboxWidth->text(),
                             mpUi->spinboxHeight->text(),
                             QString::number(unit),
                             dpi,
                             mpUi->comboboxPlayback->currentText(),
                             dpi == "72" ? "film" : "print"};
    QString const path = PresetsPath();
    // The file is appended to first, so the list never shows a preset the file lacks. The line is
    // added to the file as it is now: presets added by the other dialog stay.
    try {
        // A missing file starts as an empty list. A failed read or write shows the error and
        // returns, leaving the list unchanged.
        QList<QStringList> lines = QFileInfo::exists(path) ? read_preset_lines(path) : QList<QStringList>();
        lines << fields;
        QDir().mkpath(QFileInfo(path).absolutePath());
        write_preset_lines(path, lines);
    } catch (std::exception const& e) {
        show_error(QString::fromUtf8(e.what()));
        return;
    }
    // The list and mPresets gain the preset at row 0 together, keeping rows matched, and it
    // becomes the current row.
    mPresets.insert(0, fields);
    mpUi->listWidgetPreset->insertItem(0, PresetText(fields));
    mpUi->listWidgetPreset->setCurrentRow(0);
    mpUi->buttonRemovePreset->setEnabled(true);
}

void DialogNewArtworkBase::on_buttonRemovePreset_clicked()
{
    int const row = mpUi->listWidgetPreset->currentRow();
    // With no current row there is nothing to remove.
    if (row < 0)
        return;
    QString const path = PresetsPath();
    // The file is read again and loses one line equal to this preset, so that presets the other
    // dialog added stay; the list changes only once the file has.
    if (row < mPresets.size()) {
        try {
            QList<QStringList> lines = read_preset_lines(path);
            // The first line with identical fields is removed. With no match the file is left
            // untouched, but the preset still leaves the list.
            int const at = lines.indexOf(mPresets[row]);
            if (at >= 0) {
                lines.removeAt(at);
                write_preset_lines(path, lines);
            }
        } catch (std::exception const& e) {
            show_error(QString::fromUtf8(e.what()));
            return;
        }
        mPresets.removeAt(row);
    }
    // takeItem hands the item back without deleting it, so it is deleted here.
    delete mpUi->listWidgetPreset->takeItem(row);
}
