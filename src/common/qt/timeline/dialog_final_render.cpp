/*
 * Builds and runs the final-render dialog, which gathers output folder, file name, format, video
 * encoding options, frame range and render steps. It keeps them in the "final_render" settings
 * group and emits Accepted with the frame range and step count when Render succeeds. Each exec
 * reloads every control from settings and from the animation's frame range, with mLoading muting
 * preview updates during the load. UpdateOutputPreview shows either the video rows or the
 * image-sequence rows, recomputes the shown file name and, until the user picks a folder,
 * re-derives the render folder from the name and format. Refusal is the validation shared by Apply
 * and Render.
 */
#include "common/qt/timeline/dialog_final_render.h"

#include "common/painter/animation/animation.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/widgets/combo_box_base.h"
#include "common/qt/widgets/file_helpers.h"
#include "common/qt/widgets/message_helpers.h"
#include "common/qt/widgets/q_slider_click_n_go.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleValidator>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace
{
// Centred section heading placed above each group of rows.
QLabel* title(QString const& text, char const* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Sunken horizontal rule separating the dialog's sections.
QFrame* line(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// Sets the object name and returns the same widget, so it can be created, named and placed in one
// expression.
template <class T>
T* named(T* widget, char const* name)
{
    widget->setObjectName(name);
    return widget;
}

// A length scaled from one DPI to another, rounded, at least 1; 0 or less stays.
int rescaled(int length, int from, int to)
{
    // Example: a length of 400 scaled from 96 to 144 gives lround(400 * 144 / 96) = 600. A source
    // value of 0 or less returns the length unchanged instead of dividing by it.
    if (length <= 0 || from <= 0)
        return length;
    return std::max(1, int(std::lround(double(length) * to / from)));
}

// CorrectToNearestValue clamps out-of-range typing to the nearest bound instead of reverting to
// the previous value; arrows set to false hides the step buttons for the compact rows.
QSpinBox* spin(char const* name, int min, int max, QWidget* parent, bool arrows = true)
{
    auto* box = named(new QSpinBox(parent), name);
    box->setRange(min, max);
    if (!arrows)
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return box;
}

void select_text(QComboBox* box, QString const& text)
{
    // A text no longer in the list makes findText return -1, and the box then keeps whatever item
    // it already shows.
    int const index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
}
} // namespace

// Creates every control by hand into mpUi and fills the combo boxes from
// FinalRenderSettings::AllowedValues. It wires each edit either to the preview or to
// EnableApplyButton, and registers a DPI callback that rescales the dialog.
DialogFinalRender::DialogFinalRender(QWidget* parent)
    : QDialog(parent)
    , mpUi(new Ui_DialogFinalRender)
{
    setObjectName("DialogFinalRender");
    setWindowTitle(tr("Final Render"));
    {
        // Each new dialog starts with path_change_accepted false, so its first exec uses the
        // derived folder rather than a path saved by an earlier dialog.
        Settings settings;
        settings.beginGroup("final_render");
        settings.setValue("path_change_accepted", false);
    }
    Ui_DialogFinalRender& ui = *mpUi;
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(8, 8, 8, 8);

    outer->addWidget(ui.labelFile = title(tr("Filename"), "labelFile", this));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(ui.labelRenderPath = named(new QLabel(tr("Path"), this), "labelRenderPath"));
    pathRow->addWidget(ui.lineEditPath = named(new QLineEdit(this), "lineEditPath"));
    // The path is never typed: the field is read-only, and eventFilter turns a click on it into
    // ChooseRenderPath.
    ui.lineEditPath->setReadOnly(true);
    ui.lineEditPath->setFocusPolicy(Qt::ClickFocus);
    ui.buttonChangePath = named(new QPushButton(this), "buttonChangePath");
    ui.buttonChangePath->setIcon(QIcon(":/icons/final/hires/folder.png"));
    ui.buttonChangePath->setFixedSize(22, 22);
    ui.buttonChangePath->setFocusPolicy(Qt::NoFocus);
    pathRow->addWidget(ui.buttonChangePath);
    outer->addLayout(pathRow);
    // A folder named by an opened artwork is only offered; the user takes it with this button.
    ui.buttonSuggestedPath = named(new QPushButton(this), "buttonSuggestedPath");
    ui.buttonSuggestedPath->setVisible(false);
    outer->addWidget(ui.buttonSuggestedPath);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(ui.labelFilename = named(new QLabel(tr("Filename"), this), "labelFilename"));
    nameRow->addWidget(ui.lineEditFilename = named(new QLineEdit(this), "lineEditFilename"));
    ui.lineEditFilename->setPlaceholderText("anim");
    nameRow->addWidget(ui.comboBoxFormat = named(new ComboBoxBase(this), "comboBoxFormat"));
    outer->addLayout(nameRow);
    outer->addWidget(ui.labelPathFinal = named(new QLabel("path/file.png", this), "labelPathFinal"));
    // Plain text, so a file name holding markup characters is shown exactly as typed.
    ui.labelPathFinal->setTextFormat(Qt::PlainText);
    outer->addWidget(line(this));

    outer->addWidget(ui.labelVideo = title(tr("Image sequence"), "labelVideo", this));
    auto* form = new QFormLayout;
    ui.labelPadding = named(new QLabel(tr("Frame # padding"), this), "labelPadding");
    form->addRow(ui.labelPadding, ui.spinboxPadding = spin("spinboxPadding", 0, 10, this));
    ui.spinboxPadding->setValue(5);
    ui.labelExt = named(new QLabel(tr("Animation ext"), this), "labelExt");
    form->addRow(ui.labelExt, ui.comboBoxExt = named(new ComboBoxBase(this), "comboBoxExt"));
    ui.labelFps = named(new QLabel(tr("Frame rate"), this), "labelFps");
    auto* fpsRow = new QHBoxLayout;
    fpsRow->addWidget(ui.lineEditFps = named(new QLineEdit(this), "lineEditFps"));
    fpsRow->addWidget(ui.labelFps_2 = named(new QLabel(tr("FPS"), this), "labelFps_2"));
    form->addRow(ui.labelFps, fpsRow);
    ui.labelCodec = named(new QLabel(tr("Codec"), this), "labelCodec");
    form->addRow(ui.labelCodec, ui.comboBoxCodec = named(new ComboBoxBase(this), "comboBoxCodec"));
    ui.radioButtonBasic = named(new QRadioButton(tr("Basic"), this), "radioButtonBasic");
    ui.radioButtonBasic->setFocusPolicy(Qt::NoFocus);
    form->addRow(ui.radioButtonBasic);
    ui.labelQuality = named(new QLabel(tr("Quality"), this), "labelQuality");
    // Quality is a percentage. LoadFromSettings and SaveInSettings convert it from and to the
    // stored crf value with QualityFromCrf and CrfFromQuality.
    form->addRow(ui.labelQuality, ui.spinboxCrf = spin("spinboxCrf", 1, 100, this));
    ui.spinboxCrf->setSuffix("%");
    ui.radioButtonAdvanced = named(new QRadioButton(tr("Advanced"), this), "radioButtonAdvanced");
    ui.radioButtonAdvanced->setFocusPolicy(Qt::NoFocus);
    form->addRow(ui.radioButtonAdvanced);
    // The group makes Basic and Advanced mutually exclusive; its buttonClicked signal drives
    // UpdateKindControls further down.
    auto* group = new QButtonGroup(this);
    group->setObjectName("buttonGroupSettings");
    group->addButton(ui.radioButtonBasic);
    group->addButton(ui.radioButtonAdvanced);
    outer->addLayout(form);

    ui.frameAdvanced = named(new QFrame(this), "frameAdvanced");
    auto* advanced = new QFormLayout(ui.frameAdvanced);
    advanced->addRow(named(new QLabel(tr("Profile"), this), "label"),
                     ui.comboBoxProfile = named(new ComboBoxBase(this), "comboBoxProfile"));
    advanced->addRow(named(new QLabel(tr("Level"), this), "label_2"),
                     ui.comboBoxLevel = named(new ComboBoxBase(this), "comboBoxLevel"));
    advanced->addRow(named(new QLabel(tr("Bitrate encoding"), this), "label_3"),
                     ui.comboBoxBitrateType = named(new ComboBoxBase(this), "comboBoxBitrateType"));
    // Builds a slider and an arrowless spin box, both ranging 1 to 60 and starting at 5, kept
    // equal by connections in both directions. The loop ends because neither widget emits
    // valueChanged when set to the value it already holds. The reference parameters receive the
    // new widgets, filling the caller's ui fields.
    auto pair = [this](char const* sliderName, char const* spinName, QSlider*& slider, QSpinBox*& box) {
        auto* row = new QHBoxLayout;
        row->addWidget(slider = named(new QSliderClickNGo(Qt::Horizontal, this), sliderName));
        row->addWidget(box = spin(spinName, 1, 60, this, false));
        slider->setRange(1, 60);
        slider->setValue(5);
        box->setValue(5);
        connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
        return row;
    };
    advanced->addRow(named(new QLabel(tr("Target bitrate [Mbps]"), this), "label_4"),
                     pair("sliderBitrateTarget", "spinboxBitrateTarget", ui.sliderBitrateTarget,
                          ui.spinboxBitrateTarget));
    ui.labelBitrateMax = named(new QLabel(tr("Maximum bitrate [Mbps]"), this), "labelBitrateMax");
    advanced->addRow(ui.labelBitrateMax,
                     pair("sliderBitrateMax", "spinboxBitrateMax", ui.sliderBitrateMax, ui.spinboxBitrateMax));
    ui.checkBox = named(new QCheckBox(tr("Keyframe distance"), this), "checkBox");
    advanced->addRow(ui.checkBox, ui.spinboxKeyframes = spin("spinboxKeyframes", 0, 300, this, false));
    outer->addWidget(ui.frameAdvanced);
    outer->addWidget(line(this));

    outer->addWidget(title(tr("Frames"), "labelFrames", this));
    auto* frames = new QFormLayout;
    frames->addRow(named(new QLabel(tr("Start frame"), this), "labelStart"),
                   ui.spinboxSeqStart = spin("spinboxSeqStart", 1, 1000000, this, false));
    frames->addRow(named(new QLabel(tr("End frame"), this), "labelEnd"),
                   ui.spinboxSeqEnd = spin("spinboxSeqEnd", 1, 1000000, this, false));
    outer->addLayout(frames);
    outer->addWidget(line(this));
    outer->addWidget(title(tr("Render Settings"), "labelRenderSettings", this));
    auto* steps = new QFormLayout;
    steps->addRow(named(new QLabel(tr("Steps"), this), "labelIterations"),
                  ui.spinBoxIterations = spin("spinBoxIterations", 1, 100000, this));
    outer->addLayout(steps);
    auto* renderRow = new QHBoxLayout;
    renderRow->addStretch();
    renderRow->addWidget(ui.buttonRender = named(new QPushButton(tr("Render"), this), "buttonRender"));
    renderRow->addStretch();
    outer->addLayout(renderRow);
    ui.buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, this), "buttonBox");
    outer->addWidget(ui.buttonBox);

    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui.buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &DialogFinalRender::SaveInSettings);
    ui.lineEditPath->installEventFilter(this);
    // Accepts 1 to 240 with up to two decimals in C-locale notation, so the dot is the separator
    // whatever the system locale. Intermediate text can still sit in the field, which Refusal
    // catches.
    auto* fps = new QDoubleValidator(1.0, 240.0, 2, ui.lineEditFps);
    fps->setNotation(QDoubleValidator::StandardNotation);
    fps->setLocale(QLocale::c());
    ui.lineEditFps->setValidator(fps);

    ui.comboBoxCodec->addItems(FinalRenderSettings::AllowedValues("codec"));
    ui.comboBoxProfile->addItems(FinalRenderSettings::AllowedValues("profile_h264"));
    ui.comboBoxLevel->addItems(FinalRenderSettings::AllowedValues("level_h264"));
    for (QString const& text : FinalRenderSettings::AllowedValues("cb_bitrate_string")) {
        // Each bitrate entry carries {two-pass flag, first three characters}; for "VBR, 2 pass"
        // that is {"true", "VBR"}. OnBitrateTypeChanged tests the second item for "CBR", and
        // SaveInSettings stores both items.
        QStringList const data{text.contains("2 pass") ? "true" : "false", text.left(3)};
        ui.comboBoxBitrateType->addItem(text, data);
    }
    for (QString const& text : FinalRenderSettings::AllowedValues("format"))
        ui.comboBoxFormat->addItem(text, (text == "mov" || text == "mkv") ? "video" : "image");
    ui.comboBoxExt->addItems(FinalRenderSettings::AllowedValues("ext"));

    auto preview = [this] { UpdateOutputPreview(); };
    connect(ui.comboBoxFormat, &QComboBox::currentTextChanged, this, preview);
    connect(ui.comboBoxExt, &QComboBox::currentTextChanged, this, preview);
    connect(ui.spinboxPadding, QOverload<int>::of(&QSpinBox::valueChanged), this, preview);
    connect(ui.lineEditFilename, &QLineEdit::textChanged, this, preview);
    // The start frame appears only in image-sequence file names, so it refreshes the preview only
    // in that mode.
    connect(ui.spinboxSeqStart, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] {
        if (mpUi->comboBoxFormat->currentData().toString() == "image")
            UpdateOutputPreview();
    });
    connect(group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this, [this] {
        UpdateKindControls();
        EnableApplyButton();
    });
    connect(ui.comboBoxBitrateType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        OnBitrateTypeChanged();
        EnableApplyButton();
    });
    connect(ui.spinboxBitrateTarget, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) {
        OnBitrateTargetChanged(v);
        EnableApplyButton();
    });
    connect(ui.checkBox, &QCheckBox::toggled, this, [this](bool on) {
        mpUi->spinboxKeyframes->setEnabled(on);
        EnableApplyButton();
    });
    connect(ui.buttonRender, &QPushButton::clicked, this, &DialogFinalRender::Render);
    connect(ui.buttonChangePath, &QPushButton::clicked, this, &DialogFinalRender::ChooseRenderPath);
    // Takes the offered artwork folder through the same route as a chosen one, so it also counts
    // as a user change of path.
    connect(ui.buttonSuggestedPath, &QPushButton::clicked, this, [this] { SetRenderPath(mSuggestedPath); });
    // The remaining settings only re-enable Apply, since the preview and the path do not depend on
    // them.
    auto apply = [this] { EnableApplyButton(); };
    connect(ui.spinboxBitrateMax, QOverload<int>::of(&QSpinBox::valueChanged), this, apply);
    connect(ui.lineEditFps, &QLineEdit::textChanged, this, apply);
    connect(ui.spinboxCrf, QOverload<int>::of(&QSpinBox::valueChanged), this, apply);
    connect(ui.spinBoxIterations, QOverload<int>::of(&QSpinBox::valueChanged), this, apply);
    connect(ui.comboBoxProfile, QOverload<int>::of(&QComboBox::currentIndexChanged), this, apply);
    connect(ui.comboBoxLevel, QOverload<int>::of(&QComboBox::currentIndexChanged), this, apply);
    connect(ui.spinboxKeyframes, QOverload<int>::of(&QSpinBox::valueChanged), this, apply);
    // Sets the bitrate-maximum enablement and draws the first preview before the dialog is sized
    // to mDesignSize.
    OnBitrateTypeChanged();
    UpdateOutputPreview();
    resize(mDesignSize);
    // Tab order follows this list, with each widget chained to the next one.
    QWidget* order[] = {ui.buttonChangePath, ui.lineEditFilename, ui.comboBoxFormat, ui.spinboxPadding,
                        ui.lineEditFps, ui.spinboxCrf, ui.spinboxBitrateTarget, ui.spinboxBitrateMax,
                        ui.spinboxKeyframes, ui.spinboxSeqStart, ui.spinboxSeqEnd, ui.spinBoxIterations,
                        ui.buttonRender, ui.buttonBox};
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        setTabOrder(order[i - 1], order[i]);
    // The callback can outlive the dialog; the QPointer becomes null once the dialog is deleted,
    // and the callback then does nothing.
    QPointer<DialogFinalRender> self(this);
    DpiManager::Instance().AddCallback(
        thread(),
        [self](int from, int to) {
            if (!self || from <= 0 || from == to)
                return;
            // Design size, minimum size and current size are all scaled by to/from, so the dialog
            // keeps its proportions across a DPI change.
            self->mDesignSize = QSize(rescaled(self->mDesignSize.width(), from, to),
                                      rescaled(self->mDesignSize.height(), from, to));
            QSize const minimum = self->minimumSize();
            self->setMinimumSize(rescaled(minimum.width(), from, to), rescaled(minimum.height(), from, to));
            self->resize(rescaled(self->width(), from, to), rescaled(self->height(), from, to));
        },
        true, this);
}

void DialogFinalRender::FitRows()
{
    // The video rows need more room than the image rows: never smaller than the shown rows need.
    layout()->invalidate();
    // invalidate plus activate make the layout recompute its minimum right away, so it reflects
    // the rows that were just shown or hidden.
    layout()->activate();
    QSize const need = mDesignSize.expandedTo(layout()->minimumSize());
    setMinimumSize(need);
    // The dialog only grows here; one already larger than needed keeps its size.
    if (width() < need.width() || height() < need.height())
        resize(size().expandedTo(need));
}

DialogFinalRender::~DialogFinalRender()
{
    // mpUi holds only pointers; the widgets themselves are parented to this dialog and deleted by
    // Qt's parent ownership.
    delete mpUi;
}

int DialogFinalRender::exec()
{
    // Each showing starts with no user path change and reloads every control, so edits closed
    // without Apply are discarded.
    mPathChanged = false;
    LoadFromSettings();
    return QDialog::exec();
}

void DialogFinalRender::LoadFromSettings()
{
    Ui_DialogFinalRender& ui = *mpUi;
    Animation* animation = Animation::Instance();
    // The frame range always comes from the animation, not from settings.
    ui.spinboxSeqStart->setValue(animation->mMin);
    ui.spinboxSeqEnd->setValue(animation->mMax);
    Settings settings;
    settings.beginGroup("animation");
    // Read first because it serves as the default for both the render fps and the keyframe
    // distance.
    int const animationFps = settings.ReadInt("fps", 1, 240, 25);
    settings.endGroup();
    settings.beginGroup("final_render");
    ui.lineEditFps->setText(settings.value("fps", QString::number(animationFps)).toString());
    bool ok = false;
    // A stored crf that does not convert to a number falls back to 23.
    double const crf = settings.value("crf", 23.0).toDouble(&ok);
    ui.spinboxCrf->setValue(FinalRenderSettings::QualityFromCrf(ok ? crf : 23.0));
    ui.sliderBitrateTarget->setValue(settings.ReadInt("bitrate", 1, 60, 8));
    ui.sliderBitrateMax->setValue(settings.ReadInt("bitrate_max", 1, 60, 8));
    select_text(ui.comboBoxBitrateType, settings.value("cb_bitrate_string", "VBR, 2 pass").toString());
    ui.spinBoxIterations->setValue(settings.ReadInt("iterations", 1, 100000, 5000));
    ui.lineEditFilename->setText(settings.value("filename", "anim").toString());
    mSuggestedPath = settings.value("path_suggestion").toString();
    // While mLoading is set, the signals raised by the combo boxes and padding below return early
    // in UpdateOutputPreview, so no path is derived from a half-loaded state.
    mLoading = true;
    select_text(ui.comboBoxFormat, settings.value("format", "png").toString());
    select_text(ui.comboBoxCodec, settings.value("codec", "h264").toString());
    select_text(ui.comboBoxExt, settings.value("ext", "name.#.format").toString());
    ui.spinboxPadding->setValue(settings.ReadInt("padding", 0, 10, 5));
    select_text(ui.comboBoxProfile, settings.value("profile_h264", "high").toString());
    select_text(ui.comboBoxLevel, settings.value("level_h264", "4.2").toString());
    // The keyframe distance defaults to the animation fps; at 25 fps that gives 25 frames, one
    // forced keyframe per second.
    ui.spinboxKeyframes->setValue(settings.ReadInt("keyframes", 0, 300, animationFps));
    ui.checkBox->setChecked(settings.value("force_keyframes", false).toBool());
    ui.spinboxKeyframes->setEnabled(ui.checkBox->isChecked());
    if (settings.value("basic", true).toBool())
        ui.radioButtonBasic->setChecked(true);
    else
        ui.radioButtonAdvanced->setChecked(true);
    mLoading = false;
    // The folder is derived from the loaded name and format. It is replaced by the saved path only
    // when an Apply earlier in this dialog's life stored a path the user had changed.
    DerivePath();
    if (settings.value("path_change_accepted", false).toBool())
        mRenderPath = settings.value("path").toString();
    ShowPath();
    UpdateKindControls();
    // The suggestion button appears only when a suggestion exists and differs from the current
    // folder.
    bool const offer = !mSuggestedPath.isEmpty() && mSuggestedPath != mRenderPath;
    ui.buttonSuggestedPath->setText(tr("Use the artwork's render folder: %1").arg(mSuggestedPath));
    ui.buttonSuggestedPath->setVisible(offer);
    UpdateOutputPreview();
    // Loading fired EnableApplyButton through many signals; since nothing is unapplied yet, Apply
    // is switched off last.
    ui.buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
}

// Starts from the last open/save folder, or the pictures location when none is stored. An image
// sequence gets a subfolder named after the file name, so folder F with name "anim" gives F/anim.
// Video, or an empty name, renders straight into F.
void DialogFinalRender::DerivePath()
{
    Settings settings;
    QString folder = settings.value("open_save_file_path", pictures_location()).toString();
    QString const name = mpUi->lineEditFilename->text();
    if (mpUi->comboBoxFormat->currentData().toString() != "video" && !name.isEmpty())
        folder = QDir(folder).filePath(name);
    mRenderPath = folder;
}

void DialogFinalRender::ShowPath()
{
    // The full path stays in mRenderPath; the field shows it elided to its current width, which is
    // why resizeEvent calls this again.
    mpUi->lineEditPath->setText(elide_path(mpUi->lineEditPath, mRenderPath));
}

void DialogFinalRender::UpdateKindControls()
{
    // Advanced enables the bitrate, profile and level frame and disables the quality percentage;
    // Basic does the reverse.
    bool const advanced = mpUi->radioButtonAdvanced->isChecked();
    mpUi->frameAdvanced->setEnabled(advanced);
    mpUi->spinboxCrf->setEnabled(!advanced);
    mpUi->labelQuality->setEnabled(!advanced);
}

void DialogFinalRender::OnBitrateTypeChanged()
{
    // Constant bitrate pins the maximum to the target and greys out the maximum controls; setting
    // the slider also moves its spin box through the pair connection.
    QStringList const data = mpUi->comboBoxBitrateType->currentData().toStringList();
    mConstantBitrate = data.size() > 1 && data[1] == "CBR";
    if (mConstantBitrate)
        mpUi->sliderBitrateMax->setValue(mpUi->sliderBitrateTarget->value());
    for (QWidget* w : {static_cast<QWidget*>(mpUi->sliderBitrateMax), static_cast<QWidget*>(mpUi->labelBitrateMax),
                       static_cast<QWidget*>(mpUi->spinboxBitrateMax)})
        w->setEnabled(!mConstantBitrate);
}

// Raising the target raises the maximum's lower bound, which clamps the maximum so it never sits
// below the target. For example, a target of 12 with a maximum of 8 moves the maximum to 12. Under
// CBR the maximum follows the target exactly.
void DialogFinalRender::OnBitrateTargetChanged(int value)
{
    mpUi->sliderBitrateMax->setMinimum(value);
    mpUi->spinboxBitrateMax->setMinimum(value);
    if (mConstantBitrate)
        mpUi->spinboxBitrateMax->setValue(value);
}

void DialogFinalRender::UpdateOutputPreview()
{
    // Called for nearly every edit, but skipped while LoadFromSettings fills the controls.
    if (mLoading)
        return;
    Ui_DialogFinalRender& ui = *mpUi;
    // Video hides the padding and extension rows and shows codec, fps, quality and the
    // Basic/Advanced options; an image sequence shows the reverse set.
    bool const video = ui.comboBoxFormat->currentData().toString() == "video";
    for (QWidget* w : {static_cast<QWidget*>(ui.labelExt), static_cast<QWidget*>(ui.comboBoxExt),
                       static_cast<QWidget*>(ui.labelPadding), static_cast<QWidget*>(ui.spinboxPadding)})
        w->setVisible(!video);
    for (QWidget* w : {static_cast<QWidget*>(ui.comboBoxCodec), static_cast<QWidget*>(ui.labelCodec),
                       static_cast<QWidget*>(ui.labelFps), static_cast<QWidget*>(ui.labelFps_2),
                       static_cast<QWidget*>(ui.lineEditFps), static_cast<QWidget*>(ui.spinboxCrf),
                       static_cast<QWidget*>(ui.labelQuality), static_cast<QWidget*>(ui.frameAdvanced),
                       static_cast<QWidget*>(ui.radioButtonBasic), static_cast<QWidget*>(ui.radioButtonAdvanced)})
        w->setVisible(video);
    ui.labelVideo->setText(video ? tr("Video") : tr("Image sequence"));
    // Refits after the visibility change so the newly shown rows are not squeezed.
    FitRows();
    QString const format = ui.comboBoxFormat->currentText();
    QString const name = ui.lineEditFilename->text();
    // Video previews as name.format, such as anim.mov. An image sequence shows the start frame's
    // file name, built by FrameFileName from the ext pattern, padding and name.
    ui.labelPathFinal->setText(video ? name + "." + format
                                     : FinalRenderSettings::FrameFileName(ui.comboBoxExt->currentText(), format,
                                                                          ui.spinboxPadding->value(), name,
                                                                          ui.spinboxSeqStart->value()));
    Settings settings;
    settings.beginGroup("final_render");
    // Until a path is accepted by an earlier Apply or changed by the user during this exec, the
    // folder keeps following the file name and format.
    if (!settings.value("path_change_accepted", false).toBool() && !mPathChanged) {
        DerivePath();
        ShowPath();
    }
    EnableApplyButton();
}

void DialogFinalRender::EnableApplyButton()
{
    // Apply is enabled here on any edit, with no comparison against stored values; only a
    // successful save or a load turns it off.
    mpUi->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
}

bool DialogFinalRender::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the press, so the read-only field does not handle the click itself.
    if (watched == mpUi->lineEditPath && event->type() == QEvent::MouseButtonPress) {
        ChooseRenderPath();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void DialogFinalRender::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    ShowPath();
}

void DialogFinalRender::SetRenderPath(QString const& folder)
{
    // An empty folder, such as an unset suggestion, is ignored.
    if (folder.isEmpty())
        return;
    QString const previous = mRenderPath;
    mRenderPath = QDir(folder).absolutePath();
    ShowPath();
    // Only a real change counts as a user change, and that change stops UpdateOutputPreview from
    // re-deriving the folder.
    if (mRenderPath != previous)
        mPathChanged = true;
    mpUi->buttonSuggestedPath->setVisible(!mSuggestedPath.isEmpty() && mSuggestedPath != mRenderPath);
}

void DialogFinalRender::ChooseRenderPath()
{
    // Folder-only chooser opened at the current render path; cancelling leaves everything as it
    // was.
    QFileDialog dialog(this, tr("Choose render path"), mRenderPath);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setModal(true);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SetRenderPath(dialog.selectedFiles().first());
}

QString DialogFinalRender::Refusal() const
{
    // Returns an empty string when the settings may be saved, otherwise the message to show.
    Ui_DialogFinalRender const& ui = *mpUi;
    // Text still being typed would reach the encoder as a rate of 0.
    if (!FinalRenderSettings::IsFrameRate(ui.lineEditFps->text().trimmed()))
        return tr("The frame rate must be a number from 1 to 240.");
    if (ui.spinboxSeqStart->value() > ui.spinboxSeqEnd->value())
        return tr("The start frame is after the end frame.");
    QString const name = ui.lineEditFilename->text();
    // An empty name passes here, and SaveInSettings then stores "anim" in its place.
    if (!name.isEmpty() && (!FinalRenderSettings::IsSafeFileName(name) || name.startsWith('-')))
        return tr("The file name cannot hold folder separators, \"..\" or begin with \"-\".");
    return QString();
}

bool DialogFinalRender::SaveInSettings()
{
    // Nothing is written when validation fails, and the caller gets false.
    QString const refusal = Refusal();
    if (!refusal.isEmpty()) {
        show_error(refusal);
        return false;
    }
    Ui_DialogFinalRender const& ui = *mpUi;
    Settings settings;
    settings.beginGroup("final_render");
    settings.setValue("iterations", ui.spinBoxIterations->value());
    settings.setValue("path", mRenderPath);
    settings.setValue("filename", ui.lineEditFilename->text().isEmpty() ? QString("anim") : ui.lineEditFilename->text());
    settings.setValue("format", ui.comboBoxFormat->currentText());
    settings.setValue("codec", ui.comboBoxCodec->currentText());
    settings.setValue("type", ui.comboBoxFormat->currentData().toString());
    settings.setValue("ext", ui.comboBoxExt->currentText());
    settings.setValue("padding", ui.spinboxPadding->value());
    settings.setValue("basic", ui.radioButtonBasic->isChecked());
    settings.setValue("crf", FinalRenderSettings::CrfFromQuality(ui.spinboxCrf->value()));
    settings.setValue("bitrate", ui.sliderBitrateTarget->value());
    // Under CBR the stored maximum is the target itself.
    settings.setValue("bitrate_max", mConstantBitrate ? ui.sliderBitrateTarget->value() : ui.sliderBitrateMax->value());
    settings.setValue("fps", ui.lineEditFps->text().trimmed());
    QStringList const data = ui.comboBoxBitrateType->currentData().toStringList();
    // value() gives an empty string for a missing item, so an entry without the two-item list
    // still saves.
    settings.setValue("two-pass", data.value(0));
    settings.setValue("bitrate_type", data.value(1));
    settings.setValue("cb_bitrate_string", ui.comboBoxBitrateType->currentText());
    settings.setValue("level_h264", ui.comboBoxLevel->currentText());
    settings.setValue("profile_h264", ui.comboBoxProfile->currentText());
    settings.setValue("keyframes", ui.spinboxKeyframes->value());
    settings.setValue("force_keyframes", ui.checkBox->isChecked());
    // Once set, later LoadFromSettings calls in this dialog keep the chosen path instead of
    // deriving one.
    if (mPathChanged)
        settings.setValue("path_change_accepted", true);
    // Writes the group out before Render closes the dialog and emits Accepted.
    settings.sync();
    ui.buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
    return true;
}

void DialogFinalRender::Render()
{
    // Validation runs before the folder is created, so refused settings leave no new folder
    // behind.
    QString const refusal = Refusal();
    if (!refusal.isEmpty()) {
        show_error(refusal);
        return;
    }
    QFileInfo const folder(mRenderPath);
    // mkdir creates only the last folder level; an existing directory is used as it is.
    if (!folder.isDir() && !QDir().mkdir(mRenderPath)) {
        show_error("Cannot create folder '" + mRenderPath + "'");
        return;
    }
    // Settings are written before the dialog closes; a failed save keeps it open.
    if (!SaveInSettings())
        return;
    // The dialog closes before Accepted is emitted, so whatever the signal starts runs with the
    // dialog already hidden.
    accept();
    // Only the frame range and step count travel in the signal; every other choice is left in the
    // final_render settings just written.
    RenderParameters parameters;
    parameters.mStartFrame = mpUi->spinboxSeqStart->value();
    parameters.mEndFrame = mpUi->spinboxSeqEnd->value();
    parameters.mIterations = mpUi->spinBoxIterations->value();
    emit Accepted(parameters);
}
