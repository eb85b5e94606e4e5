/*
 * Builds the general preferences page and moves its values between the widgets and the settings
 * groups "general", "animation" and "guidelines", with the interface scale going through the DPI
 * manager. The scale slider indexes a table of twelve multipliers. The memory slider is a whole
 * per cent of physical memory, held in mAnimationMemory, and the JPEG slider and spin box mirror
 * each other. Memory figures come from a replaceable provider and fall back to the system's
 * figures. Slots are connected by object name, so the names set in the constructor must stay.
 */
#include "common/qt/dialogs/dialog_preferences_page_general.h"

#include "common/painter/app/settings.h"
#include "common/painter/base/diagnostics.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/widgets/q_slider_click_n_go.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace
{

std::function<DialogPreferencesPageGeneral::MemoryFigures()>& memory_provider()
{
    // One provider for the whole process, empty until SetMemoryProvider sets it.
    static std::function<DialogPreferencesPageGeneral::MemoryFigures()> provider;
    return provider;
}

DialogPreferencesPageGeneral::MemoryFigures memory_figures()
{
    if (memory_provider())
        return memory_provider()();
    return {get_total_physical_memory(), get_available_physical_memory()};
}

QString megabytes(uint64_t bytes)
{
    // Whole mebibytes, truncated: 1572864 bytes shows as "1 MB".
    return QString("%1 MB").arg(bytes / 1048576u);
}

// A whole per cent of the total, in single precision as the slider shows it.
uint64_t share_of(uint64_t total, int percent)
{
    // Single precision keeps only 24 bits of the total, so large totals are rounded; 25 per cent
    // of 17179869184 bytes gives 4294967296.
    return uint64_t(float(total) * 0.01f * float(percent));
}

QFrame* line(QWidget* parent, char const* name)
{
    auto* l = new QFrame(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::HLine);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

QSpinBox* small_spinbox(QWidget* parent, char const* name, int low, int high, bool buttons)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setFixedSize(36, 22);
    if (!buttons)
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return box;
}

} // namespace

void DialogPreferencesPageGeneral::SetMemoryProvider(std::function<MemoryFigures()> provider)
{
    // Affects every page whose LoadSettings runs afterwards; an empty function restores the system
    // figures.
    memory_provider() = std::move(provider);
}

DialogPreferencesPageGeneral::DialogPreferencesPageGeneral(QWidget* parent)
    : DialogPreferencesPageInterface(parent)
    , mDpiMultipliers{0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f}
{
    setObjectName("DialogPreferencesPageGeneral");
    setWindowTitle("Form");
    resize(448, 512);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout_4");
    outer->setSpacing(2);
    auto* main = new QGroupBox(this);
    main->setObjectName("groupBox_5");
    outer->addWidget(main);
    auto* column = new QVBoxLayout(main);
    column->setObjectName("verticalLayout_6");
    column->setContentsMargins(0, 0, 0, 0);
    auto group = [&](char const* name, QString const& title) {
        auto* g = new QGroupBox(title, main);
        g->setObjectName(name);
        column->addWidget(g);
        return g;
    };

    QGroupBox* startup = group("groupBox", tr("Startup Screen"));
    auto* startupLayout = new QVBoxLayout(startup);
    startupLayout->setContentsMargins(8, 8, 8, 8);
    mpShowNewArtwork = new QCheckBox(tr("Show \"New Artwork\" dialog at application startup"), startup);
    mpShowNewArtwork->setObjectName("checkboxShowNewArtwork");
    mpShowNewArtwork->setFocusPolicy(Qt::ClickFocus);
    startupLayout->addWidget(mpShowNewArtwork);
    // Each section is followed by a sunken horizontal line in the main column.
    column->addWidget(line(main, "line"));

    QGroupBox* canvas = group("groupBoxCanvas", tr("Canvas"));
    canvas->setTitle(tr("Scene"));
    auto* canvasLayout = new QVBoxLayout(canvas);
    canvasLayout->setContentsMargins(8, 8, 8, 8);
    mpZoomAtCursor = new QCheckBox(tr("Zoom at cursor"), canvas);
    mpZoomAtCursor->setObjectName("checkboxZoomAtCursor");
    mpZoomAtCursor->setFocusPolicy(Qt::ClickFocus);
    canvasLayout->addWidget(mpZoomAtCursor);
    column->addWidget(line(main, "line_2"));

    QGroupBox* jpeg = group("groupBox_4", tr("Jpeg Compression"));
    auto* jpegLayout = new QHBoxLayout(jpeg);
    jpegLayout->setObjectName("horizontalLayout_3");
    jpegLayout->setSpacing(0);
    jpegLayout->setContentsMargins(8, 8, 8, 8);
    auto* quality = new QLabel(tr("Quality"), jpeg);
    quality->setObjectName("label_2");
    quality->setMinimumWidth(50);
    mpSliderJpegQuality = new QSliderClickNGo(Qt::Horizontal, jpeg);
    mpSliderJpegQuality->setObjectName("sliderJpegQuality");
    mpSliderJpegQuality->setRange(0, 100);
    mpSliderJpegQuality->setPageStep(1);
    mpSliderJpegQuality->setFocusPolicy(Qt::ClickFocus);
    // The quality box has no buttons. It and the slider copy each other's value, and the exchange
    // stops because setValue on an equal value emits nothing.
    mpSpinboxJpegQuality = small_spinbox(jpeg, "spinboxJpegQuality", 0, 100, false);
    mpSpinboxJpegQuality->setFocusPolicy(Qt::StrongFocus);
    jpegLayout->addWidget(quality);
    jpegLayout->addWidget(mpSliderJpegQuality);
    jpegLayout->addWidget(mpSpinboxJpegQuality);
    column->addWidget(line(main, "line_3"));

    QGroupBox* interface = group("groupBox_2", tr("Interface"));
    auto* interfaceLayout = new QHBoxLayout(interface);
    interfaceLayout->setObjectName("horizontalLayout");
    interfaceLayout->setSpacing(0);
    interfaceLayout->setContentsMargins(8, 8, 8, 8);
    auto* scale = new QLabel(tr("Scale"), interface);
    scale->setObjectName("label");
    scale->setMinimumWidth(50);
    mpSliderDpi = new QSliderClickNGo(Qt::Horizontal, interface);
    mpSliderDpi->setObjectName("sliderDpi");
    mpSliderDpi->setRange(0, 11);
    mpSliderDpi->setPageStep(1);
    mpSliderDpi->setFocusPolicy(Qt::ClickFocus);
    mpLabelDpiVal = new QLabel("100%", interface);
    mpLabelDpiVal->setObjectName("labelDpiVal");
    mpLabelDpiVal->setMinimumWidth(50);
    interfaceLayout->addWidget(scale);
    interfaceLayout->addWidget(mpSliderDpi);
    interfaceLayout->addWidget(mpLabelDpiVal);
    column->addWidget(line(main, "line_4"));

    QGroupBox* memory = group("groupBoxMemory", tr("Memory"));
    auto* memoryRow = new QHBoxLayout(memory);
    memoryRow->setContentsMargins(8, 8, 8, 8);
    auto* grid = new QGridLayout;
    grid->setObjectName("gridLayout");
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    auto valueLabel = [memory](char const* name) {
        // "%d MB" is only a placeholder until LoadSettings writes the figures.
        auto* label = new QLabel("%d MB", memory);
        label->setObjectName(name);
        label->setMinimumWidth(60);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    auto nameLabel = [memory](char const* name, QString const& text) {
        auto* label = new QLabel(text, memory);
        label->setObjectName(name);
        return label;
    };
    mpLabelRamTotal = valueLabel("labelRamTotal");
    mpLabelRamAvail = valueLabel("labelRamAvail");
    mpLabelRamUsed = valueLabel("labelRamUsed");
    mpSliderMemory = new QSliderClickNGo(Qt::Horizontal, memory);
    mpSliderMemory->setObjectName("sliderMemory");
    // The memory budget is limited to 10 to 80 per cent of total memory.
    mpSliderMemory->setRange(10, 80);
    mpSliderMemory->setFocusPolicy(Qt::ClickFocus);
    grid->addWidget(nameLabel("label_3", tr("Total")), 0, 0);
    grid->addWidget(mpLabelRamTotal, 0, 3);
    grid->addWidget(nameLabel("label_4", tr("Available")), 1, 0);
    grid->addWidget(mpLabelRamAvail, 1, 3);
    grid->addWidget(nameLabel("label_5", tr("Max used")), 2, 0);
    grid->addWidget(mpSliderMemory, 2, 2);
    grid->addWidget(mpLabelRamUsed, 2, 3);
    memoryRow->addLayout(grid);
    memoryRow->addSpacing(40);
    column->addWidget(line(main, "line_5"));

    QGroupBox* guides = group("groupBoxGuidelines", tr("Grid"));
    auto* guidesLayout = new QGridLayout(guides);
    guidesLayout->setContentsMargins(8, 8, 8, 8);
    auto* horizontal = new QLabel(tr("Horizontal"), guides);
    horizontal->setObjectName("labelHorizontalLines");
    horizontal->setMinimumWidth(50);
    auto* vertical = new QLabel(tr("Vertical"), guides);
    vertical->setObjectName("labelVerticalLines");
    vertical->setMinimumWidth(50);
    mpSpinboxHorizontalLines = small_spinbox(guides, "spinboxHorizontalLines", 1, 100, true);
    mpSpinboxVerticalLines = small_spinbox(guides, "spinboxVerticalLines", 1, 100, true);
    guidesLayout->addWidget(horizontal, 0, 0);
    guidesLayout->addWidget(mpSpinboxHorizontalLines, 0, 1);
    guidesLayout->addWidget(vertical, 1, 0);
    guidesLayout->addWidget(mpSpinboxVerticalLines, 1, 1);
    column->addStretch(1);

    setTabOrder(mpShowNewArtwork, mpZoomAtCursor);
    setTabOrder(mpZoomAtCursor, mpSpinboxJpegQuality);
    setTabOrder(mpSpinboxJpegQuality, mpSliderDpi);
    setTabOrder(mpSliderDpi, mpSliderMemory);
    setTabOrder(mpSliderMemory, mpSpinboxHorizontalLines);
    setTabOrder(mpSpinboxHorizontalLines, mpSpinboxVerticalLines);
    // Connects the on_<name>_valueChanged slots to sliderDpi, sliderJpegQuality,
    // spinboxJpegQuality and sliderMemory through their object names.
    QMetaObject::connectSlotsByName(this);
}

void DialogPreferencesPageGeneral::LoadSettings()
{
    Settings settings;
    settings.beginGroup("general");
    // A missing show_new_artwork counts as checked, a missing zoom_at_cursor as unchecked, and
    // JPEG quality defaults to 99.
    mpShowNewArtwork->setChecked(settings.value("show_new_artwork", true).toBool());
    mpZoomAtCursor->setChecked(settings.value("zoom_at_cursor").toBool());
    // Setting the slider also updates the quality spin box through its value-changed slot.
    mpSliderJpegQuality->setValue(
        settings.ReadInt("jpeg_quality", mpSliderJpegQuality->minimum(), mpSliderJpegQuality->maximum(), 99));
    settings.endGroup();

    std::array<float, 12> const& m = mDpiMultipliers;
    const float x = DpiManager::Instance().GetDpiMultiplier();
    int position = 11;
    // Picks the first entry whose midpoint with the next entry is above the current multiplier, so
    // the nearest entry wins. For 1.24 the midpoints 0.95, 1.05 and 1.15 are passed and 1.25 is
    // above, giving position 3 (1.2); below 0.95 gives 0, and 1.95 or more gives 11.
    for (int i = 0; i < 11; ++i)
        if (x < (m[i + 1] - m[i]) * 0.5f + m[i]) {
            position = i;
            break;
        }
    mpSliderDpi->setValue(position);
    // Called directly because setValue emits nothing when the slider already holds that position,
    // and the label must still be refreshed.
    on_sliderDpi_valueChanged(mpSliderDpi->value());

    settings.beginGroup("animation");
    // 64-bit: a budget of 4 GiB or more is read back whole.
    bool ok = false;
    mAnimationMemory = settings.value("memory").toULongLong(&ok);
    // A missing or non-numeric value is a budget of 0.
    if (!ok)
        mAnimationMemory = 0;
    settings.endGroup();
    const MemoryFigures figures = memory_figures();
    mTotalMemory = figures.total;
    mAvailableMemory = figures.available;
    int percent = mpSliderMemory->minimum();
    if (mTotalMemory > 0) {
        const double share = double(mAnimationMemory) / double(mTotalMemory) * 100.0;
        // Truncated to a whole per cent and capped at 80: 4000 MB of 16000 MB gives 25.
        percent = int(std::min(share, double(mpSliderMemory->maximum())));
    }
    // Signals are blocked so the slot does not recompute the budget here. The slider clamps values
    // below 10 up to 10, and a zero total leaves the minimum.
    const bool blocked = mpSliderMemory->blockSignals(true);
    mpSliderMemory->setValue(percent);
    mpSliderMemory->blockSignals(blocked);
    // Snaps the budget to the whole per cent the slider shows, so a stored 0 becomes 10 per cent
    // of the total.
    mAnimationMemory = share_of(mTotalMemory, mpSliderMemory->value());
    mpLabelRamTotal->setText(megabytes(mTotalMemory));
    mpLabelRamAvail->setText(megabytes(mAvailableMemory));
    UpdateRamUsed();

    settings.beginGroup("guidelines");
    // Both grid counts are read within 1 to 100, defaulting to 3.
    mpSpinboxHorizontalLines->setValue(settings.ReadInt("horizontal", mpSpinboxHorizontalLines->minimum(),
                                                        mpSpinboxHorizontalLines->maximum(), 3));
    mpSpinboxVerticalLines->setValue(
        settings.ReadInt("vertical", mpSpinboxVerticalLines->minimum(), mpSpinboxVerticalLines->maximum(), 3));
    settings.endGroup();
}

void DialogPreferencesPageGeneral::SaveSettings()
{
    {
        Settings settings;
        settings.beginGroup("general");
        // show_new_artwork is written as "1" or "0" and zoom_at_cursor as a bool; both are read
        // back with toBool.
        settings.setValue("show_new_artwork", mpShowNewArtwork->isChecked() ? "1" : "0");
        settings.setValue("zoom_at_cursor", mpZoomAtCursor->isChecked());
        settings.setValue("jpeg_quality", mpSliderJpegQuality->value());
        settings.endGroup();
    }
    // Stores the multiplier and notifies the listeners when it changed.
    DpiManager::Instance().SetDpiMultiplier(mDpiMultipliers[size_t(mpSliderDpi->value())]);
    Settings settings;
    settings.beginGroup("animation");
    // Written as a 64-bit integer to match the toULongLong read.
    settings.setValue("memory", qulonglong(mAnimationMemory));
    settings.endGroup();
    settings.beginGroup("guidelines");
    settings.setValue("horizontal", mpSpinboxHorizontalLines->value());
    settings.setValue("vertical", mpSpinboxVerticalLines->value());
    settings.endGroup();
    settings.sync();
}

void DialogPreferencesPageGeneral::on_sliderDpi_valueChanged(int i)
{
    // Out-of-range positions leave the label unchanged.
    if (i < 0 || i >= int(mDpiMultipliers.size()))
        return;
    // Six significant digits hide float noise: 1.1f x 100 shows "110%", and 0.9f x 100 shows
    // "90%".
    mpLabelDpiVal->setText(QString::number(100.0f * mDpiMultipliers[size_t(i)], 'g', 6) + "%");
}

void DialogPreferencesPageGeneral::on_sliderJpegQuality_valueChanged(int v)
{
    mpSpinboxJpegQuality->setValue(v);
}

void DialogPreferencesPageGeneral::on_spinboxJpegQuality_valueChanged(int v)
{
    mpSliderJpegQuality->setValue(v);
}

void DialogPreferencesPageGeneral::on_sliderMemory_valueChanged(int p)
{
    // Recomputes the budget from the new percentage before the label and its colour are updated.
    mAnimationMemory = share_of(mTotalMemory, p);
    UpdateRamUsed();
}

void DialogPreferencesPageGeneral::UpdateRamUsed()
{
    mpLabelRamUsed->setText(megabytes(mAnimationMemory));
    // Red when the budget exceeds the available memory; an empty style sheet clears the colour.
    mpLabelRamUsed->setStyleSheet(mAvailableMemory < mAnimationMemory ? "color: red;" : "");
}
