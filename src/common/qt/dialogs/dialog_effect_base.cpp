/*
 * Runs a radius effect, with an optional strength, on the current bitmap layer and shows a live
 * preview. The GUI thread copies the widget values into atomics in ValuesChanged and posts tasks
 * to the painter's thread. There ShowTask backs up the layer and ApplyTask restores the backup and
 * runs the effect again. RestoreTask puts the backup back, and FinishTask either keeps the result
 * as a bitmap stroke action or restores the layer, then drops the backup. Subclasses call
 * BuildForm once and supply RunEffect and ReleaseEffectMemory.
 */
#include "common/qt/dialogs/dialog_effect_base.h"

#include "common/painter/base/keep_state.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_effects.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/q_slider_click_n_go.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace
{
int radius_from_position(int position)
{
    // Slider positions are the maps' input side; the effect works on the output side.
    return int(ImageEffects::Instance().mRadiusMap.InToOut(float(position)));
}

float strength_from_position(int position)
{
    return ImageEffects::Instance().mStrengthMap.InToOut(float(position));
}

int position_for(RangeMap const& map, float value)
{
    // A zero or negative step counts as 1.
    float const step = map.mStep > 0.0f ? map.mStep : 1.0f;
    // Snaps the position for the value to the step grid: an input of 13.4 with step 5 gives 2.68,
    // rounded to 3, so position 15.
    return int(std::lround(map.OutToIn(value) / step) * step);
}
} // namespace

DialogEffectBase::DialogEffectBase(QWidget* parent)
    : QDialog(parent)
{}

DialogEffectBase::~DialogEffectBase() = default;

void DialogEffectBase::BuildForm(QString const& title, int height, bool withStrength)
{
    resize(316, height);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    auto* grid = new QGridLayout;
    grid->setObjectName("gridLayout");
    // Creates the label, slider and spin box of grid row r in columns 0 to 2, stores the spin box
    // through spin and returns the slider for the tab order and setup.
    auto row = [&](int r, QString const& text, char const* labelName, char const* sliderName, char const* spinName,
                   QSpinBox** spin) {
        auto* label = new QLabel(text, this);
        label->setObjectName(labelName);
        auto* slider = new QSliderClickNGo(Qt::Horizontal, this);
        slider->setObjectName(sliderName);
        *spin = new QSpinBox(this);
        (*spin)->setObjectName(spinName);
        grid->addWidget(label, r, 0);
        grid->addWidget(slider, r, 1);
        grid->addWidget(*spin, r, 2);
        return slider;
    };
    QSlider* radius = row(0, tr("Radius"), "label", "sliderRadius", "spinboxRadius", &mpSpinboxRadius);
    QSlider* strength = nullptr;
    // Without a strength row mpSpinboxStrength stays null, which ValuesChanged checks.
    if (withStrength)
        strength = row(1, tr("Strength"), "label_2", "sliderStrength", "spinboxStrength", &mpSpinboxStrength);
    layout->addLayout(grid);
    mpCheckboxPreview = new QCheckBox(tr("Preview"), this);
    mpCheckboxPreview->setObjectName("checkboxPreview");
    layout->addWidget(mpCheckboxPreview);
    mpButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    mpButtonBox->setObjectName("buttonBox");
    layout->addWidget(mpButtonBox);
    connect(mpButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(mpButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Tab order runs slider then spin box for each row, then the preview box and the buttons.
    setTabOrder(radius, mpSpinboxRadius);
    QWidget* last = mpSpinboxRadius;
    if (strength) {
        setTabOrder(last, strength);
        setTabOrder(strength, mpSpinboxStrength);
        last = mpSpinboxStrength;
    }
    setTabOrder(last, mpCheckboxPreview);
    setTabOrder(mpCheckboxPreview, mpButtonBox);
    // By-name connection relies on the object names "spinboxRadius" and "checkboxPreview" set
    // above.
    QMetaObject::connectSlotsByName(this);

    // The checkbox starts unchecked, so this emits toggled into on_checkboxPreview_toggled, which
    // returns after ValuesChanged while no painter is set.
    mpCheckboxPreview->setChecked(true);
    ImageEffects& effects = ImageEffects::Instance();
    RangeMap const& radiusMap = effects.mRadiusMap;
    setup_slider_spinbox(radius, mpSpinboxRadius, radiusMap.mInMin, radiusMap.mInMax,
                         float(position_for(radiusMap, 6.0f)), 1);
    if (strength) {
        RangeMap const& strengthMap = effects.mStrengthMap;
        setup_slider_spinbox(strength, mpSpinboxStrength, strengthMap.mInMin, strengthMap.mInMax,
                             float(position_for(strengthMap, 0.5f)), 1);
    }
    // Fills the atomics from the initial widget values before any task can read them.
    ValuesChanged();
    connect(this, &QDialog::finished, this, &DialogEffectBase::OnFinished);
}

void DialogEffectBase::ValuesChanged()
{
    mRadius = radius_from_position(mpSpinboxRadius->value());
    if (mpSpinboxStrength)
        mStrength = strength_from_position(mpSpinboxStrength->value());
    mPreview = mpCheckboxPreview->isChecked();
}

void DialogEffectBase::Post(std::function<void()> task)
{
    // Runs the task in the painter's own thread; each Task method is reached only through Post or
    // from another task.
    exec_in_thread_keepstate(mpPainter, mpPainter->GetThread(), std::move(task), "");
}

void DialogEffectBase::Apply()
{
    // Clearing the flag before posting lets the next queued ApplyTask run. When several Apply
    // calls queue up before the painter thread reaches them, the first task sets the flag and the
    // rest return, so the effect runs once with the latest atomics.
    mApplied = false;
    if (!mpPainter || !mpPainter->IsArtworkInitialized())
        return;
    Post([this] { ApplyTask(); });
}

void DialogEffectBase::on_spinboxRadius_valueChanged(int)
{
    ValuesChanged();
    if (mpCheckboxPreview->isChecked())
        Apply();
}

void DialogEffectBase::on_checkboxPreview_toggled(bool checked)
{
    ValuesChanged();
    if (!mpPainter || !mpPainter->IsArtworkInitialized())
        return;
    if (checked)
        Apply();
    else
        Post([this] { RestoreTask(); });
}

void DialogEffectBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!mpPainter || !mpPainter->IsArtworkInitialized()) {
        // Rejected once exec's loop runs: a dialog closed inside its own show would leave exec
        // waiting for a loop that was never told to end.
        QMetaObject::invokeMethod(this, "reject", Qt::QueuedConnection);
        return;
    }
    // The position (-1, -1) marks a dialog that was never closed before, so it keeps its default
    // placement.
    if (mLastPos.x() >= 0 && mLastPos.y() >= 0)
        move(mLastPos);
    ValuesChanged();
    Post([this] { ShowTask(); });
}

void DialogEffectBase::OnFinished(int result)
{
    mLastPos = pos();
    if (!mpPainter)
        return;
    ValuesChanged();
    // The result is captured by value because the task runs later in another thread.
    Post([this, result] { FinishTask(result); });
}

LayerBitmap* DialogEffectBase::CurrentBitmapLayer() const
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    // Only bitmap layers qualify; any other current layer gives null, and the tasks then leave the
    // image alone.
    return layers ? dynamic_cast<LayerBitmap*>(layers->GetCurrentLayer()) : nullptr;
}

bool DialogEffectBase::BackupFits(LayerBitmap* layer) const
{
    Image const* image = layer ? layer->GetImage() : nullptr;
    // A backup applies only to the layer it was copied from, and only while that layer keeps its
    // size, so switching or resizing the layer stops preview and restore.
    return image && mpImageBackup && layer->GetId() == mBackupLayerId &&
           image->GetWidth() == mpImageBackup->GetWidth() && image->GetHeight() == mpImageBackup->GetHeight();
}

void DialogEffectBase::ShowTask()
{
    LayerBitmap* layer = CurrentBitmapLayer();
    if (!layer || !layer->GetImage())
        return;
    Image const* image = layer->GetImage();
    // A new backup replaces any earlier one each time the dialog shows.
    mpImageBackup = std::make_unique<Image>(image->GetWidth(), image->GetHeight());
    mpImageBackup->CopyFrom(*image);
    mBackupLayerId = layer->GetId();
    // The flag is cleared so the call below is not skipped because of an earlier run.
    if (mPreview.load()) {
        mApplied = false;
        ApplyTask();
    }
}

void DialogEffectBase::ApplyTask()
{
    // Returns early when another apply has already run since the last Apply call.
    if (mApplied.exchange(true))
        return;
    LayerBitmap* layer = CurrentBitmapLayer();
    if (!BackupFits(layer))
        return;
    Image* image = layer->GetImage();
    // Starting from the backup each time keeps the effect from compounding over repeated previews.
    image->CopyFrom(*mpImageBackup);
    RunEffect(image);
    ++mEffectRuns;
    mpPainter->GetLayerManager()->UpdateCurrentLayer();
}

void DialogEffectBase::RestoreTask()
{
    LayerBitmap* layer = CurrentBitmapLayer();
    if (!BackupFits(layer))
        return;
    layer->GetImage()->CopyFrom(*mpImageBackup);
    mpPainter->GetLayerManager()->UpdateCurrentLayer();
}

void DialogEffectBase::FinishTask(int result)
{
    if (LayerBitmap* layer = CurrentBitmapLayer()) {
        if (result == QDialog::Accepted) {
            // With preview off the layer still holds the original, so the effect runs once now
            // before the stroke action is made.
            if (!mPreview.load()) {
                mApplied = false;
                ApplyTask();
            }
            mpPainter->CreateBitmapStrokeAction();
        } else if (BackupFits(layer)) {
            layer->GetImage()->CopyFrom(*mpImageBackup);
            mpPainter->GetLayerManager()->UpdateCurrentLayer();
        }
    }
    // The backup and the effect memory are released whatever the result, even when no bitmap layer
    // is current.
    mpImageBackup.reset();
    mBackupLayerId = -1;
    ReleaseEffectMemory();
}
