/*
 * Builds the gradient editing panel and keeps its working gradient in step with the painter's
 * palette. Edits from the stop buttons, colour selector, dials and tool buttons change mpGradient
 * under mGradientMutex through EditGradient, then call ApplyGradient. ApplyGradient refreshes the
 * widgets, writes the timing values and a rendered colour table into the palette, may emit a
 * change signal, adds an undo action, and commits the state as the "before" of the next one. The
 * public setters copy their input and hand the work to the GUI thread, guarded by a QPointer.
 * Nothing reaches the palette until PainterInitializationFinished sets mPainterInitialized.
 */
#include "halvane/qt/colors/panel_gradients.h"

#include "common/painter/actions/action_change_gradient.h"
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/dbg.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/base/value_helpers.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/gradient_drawing.h"
#include "common/painter/image/palette.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/colors/color_selector_interface.h"
#include "common/qt/colors/colors_model.h"
#include "common/qt/colors/colors_view.h"
#include "common/qt/colors/palette_color_item_delegate.h"
#include "common/qt/dialogs/dialog_question.h"
#include "common/qt/panels/parameter_listeners.h"
#include "common/qt/widgets/label_dial.h"
#include "common/qt/widgets/message_helpers.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/q_slider_click_n_go.h"
#include "halvane/qt/colors/gradient_drawing.h"
#include "halvane/qt/colors/gradients_model.h"
#include "halvane/qt/colors/gradients_view.h"
#include "halvane/qt/colors/palette_gradient_item_delegate.h"
#include "halvane/qt/colors/panel_gradients_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMutexLocker>
#include <QPointer>
#include <QSpinBox>
#include <QSplitter>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace
{
int effective_dpi()
{
    return DpiManager::Instance().GetEffectiveDpi();
}

// round(e x factor), halves away from zero, at least 1.
int scaled(int dpi, float factor)
{
    // Example: dpi 96 with factor 0.4375 gives 42, and with 0.16666667 gives 16; a product below
    // 0.5 rounds to 0 and is raised to 1.
    return std::max(1, int(std::lround(float(dpi) * factor)));
}

QPushButton* small_button(QWidget* parent, char const* name, char const* icon, QString const& tip,
                          bool checkable = false)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(24, 24);
    button->setIcon(QIcon(icon));
    button->setToolTip(tip);
    button->setCheckable(checkable);
    return button;
}

LabelDial* dial(QWidget* parent, char const* name, QString const& tip)
{
    auto* d = new LabelDial(parent);
    d->setObjectName(name);
    d->setFixedSize(30, 30);
    // The range is 0 to 100 with wrapping, so turning past the end jumps to the other end;
    // DialStep treats that jump as a small step.
    d->setRange(0, 100);
    d->setWrapping(true);
    d->setToolTip(tip);
    return d;
}
} // namespace

// Writes to mpGradient go through here, so readers that take the same mutex, such as CopyGradient,
// see a whole gradient.
template <typename F> void PanelGradients::EditGradient(F&& edit)
{
    QMutexLocker lock(&mGradientMutex);
    edit(*mpGradient);
}

// Creates the widgets in code and stores them in mpUi. The object names set here are what
// connectSlotsByName in the constructor matches to the on_<name>_<signal> slots, so renaming a
// widget cuts its slot off.
void PanelGradients::BuildForm()
{
    mpUi = new PanelGradientsForm;
    PanelGradientsForm& ui = *mpUi;
    setWindowTitle("Form");
    resize(220, 530);
    setMinimumWidth(220);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    ui.splitterPanels = new QSplitter(Qt::Vertical, this);
    ui.splitterPanels->setObjectName("splitterPanels");
    ui.splitterPanels->setHandleWidth(2);
    ui.splitterPanels->setChildrenCollapsible(false);
    top->addWidget(ui.splitterPanels);

    ui.panelGradient = new QWidget(ui.splitterPanels);
    ui.panelGradient->setObjectName("panelGradient");
    auto* gradientLayout = new QVBoxLayout(ui.panelGradient);
    ui.frameGrad = new QFrame(ui.panelGradient);
    ui.frameGrad->setObjectName("frameGrad");
    ui.frameGrad->setFrameShape(QFrame::StyledPanel);
    ui.frameGrad->setFrameShadow(QFrame::Raised);
    ui.frameGrad->setFocusPolicy(Qt::ClickFocus);
    auto* frameLayout = new QVBoxLayout(ui.frameGrad);
    ui.preview = new QLabel(ui.frameGrad);
    ui.preview->setObjectName("preview");
    ui.preview->setFixedHeight(28);
    ui.preview->setMargin(1);
    frameLayout->addWidget(ui.preview);
    auto* stops = new QGridLayout;
    stops->setObjectName("gridLayout_4");
    stops->setSpacing(0);
    // One colour button per stop in row 0, and under it in row 1 a thin, disabled check strip that
    // only shows whether the stop is active.
    for (int i = 0; i < Gradient::kStops; ++i) {
        auto* color = new ColorButton(ui.frameGrad);
        color->setObjectName(QString("color%1").arg(i));
        color->setFixedHeight(12);
        color->setCheckable(true);
        color->setFocusPolicy(Qt::ClickFocus);
        stops->addWidget(color, 0, i);
        ui.colors[size_t(i)] = color;
        auto* check = new QPushButton(ui.frameGrad);
        check->setObjectName(QString("check%1").arg(i));
        check->setFixedHeight(3);
        check->setCheckable(true);
        check->setEnabled(false);
        stops->addWidget(check, 1, i);
        ui.checks[size_t(i)] = check;
    }
    frameLayout->addLayout(stops);
    gradientLayout->addWidget(ui.frameGrad);

    auto* tools = new QHBoxLayout;
    auto* grid = new QGridLayout;
    grid->setObjectName("gridLayout");
    QWidget* g = ui.panelGradient;
    ui.buttonOpenPalette =
        small_button(g, "buttonOpenPalette", ":/icons/final/hires/palette-palette.png", tr("Palette"));
    ui.buttonGradientToWhite = small_button(g, "buttonGradientToWhite", ":/icons/final/hires/palette-to-white.png",
                                            tr("Gradient to White"), true);
    ui.buttonGradientToBlack = small_button(g, "buttonGradientToBlack", ":/icons/final/hires/palette-to-black.png",
                                            tr("Gradient to Black"), true);
    ui.buttonFlip = small_button(g, "buttonFlip", ":/icons/final/hires/palette-symmetry.png", tr("Flip"));
    ui.buttonGradientInv = small_button(g, "buttonGradientInv", ":/icons/final/hires/palette-invert.png", tr("Invert"));
    ui.buttonRotate = small_button(g, "buttonRotate", ":/icons/final/hires/palette-repeat.png", tr("Shift"));
    grid->addWidget(ui.buttonOpenPalette, 0, 0);
    grid->addWidget(ui.buttonGradientToWhite, 0, 1);
    grid->addWidget(ui.buttonGradientToBlack, 0, 2);
    grid->addWidget(ui.buttonFlip, 1, 0);
    grid->addWidget(ui.buttonGradientInv, 1, 1);
    grid->addWidget(ui.buttonRotate, 1, 2);
    tools->addLayout(grid);
    tools->addStretch(1);
    ui.dialHue = dial(g, "dialHue", tr("Hue"));
    ui.dialSat = dial(g, "dialSat", tr("Saturation"));
    ui.dialLum = dial(g, "dialLum", tr("Lightness"));
    tools->addWidget(ui.dialHue);
    tools->addWidget(ui.dialSat);
    tools->addWidget(ui.dialLum);
    gradientLayout->addLayout(tools);

    ui.layoutColorSelectorG = new QVBoxLayout;
    ui.layoutColorSelectorG->setObjectName("layoutColorSelectorG");
    gradientLayout->addLayout(ui.layoutColorSelectorG, 1);

    ui.frameGradientTiming = new QWidget(g);
    ui.frameGradientTiming->setObjectName("frameGradientTiming");
    auto* timing = new QGridLayout(ui.frameGradientTiming);
    timing->setObjectName("layoutGradientTiming");
    timing->setSpacing(4);
    ui.checkboxUseGradientTiming = new QCheckBox(tr("Length"), ui.frameGradientTiming);
    ui.checkboxUseGradientTiming->setObjectName("checkboxUseGradientTiming");
    ui.checkboxUseGradientTiming->setToolTip(tr("Gradient Length"));
    ui.sliderTimeValue = new QSliderClickNGo(Qt::Horizontal, ui.frameGradientTiming);
    ui.sliderTimeValue->setObjectName("sliderTimeValue");
    ui.sliderTimeValue->setMaximumWidth(30);
    ui.sliderTimeValue->setToolTip(tr("Gradient Length"));
    ui.spinboxTimeValue = new QSpinBox(ui.frameGradientTiming);
    ui.spinboxTimeValue->setObjectName("spinboxTimeValue");
    ui.spinboxTimeValue->setMinimumSize(24, 20);
    ui.spinboxTimeValue->setMaximumSize(20, 20);
    ui.spinboxTimeValue->setFocusPolicy(Qt::NoFocus);
    ui.spinboxTimeValue->setButtonSymbols(QAbstractSpinBox::NoButtons);
    ui.spinboxTimeValue->setWrapping(false);
    ui.spinboxTimeValue->setToolTip(tr("Gradient Length"));
    timing->addWidget(ui.checkboxUseGradientTiming, 0, 0);
    timing->addWidget(ui.sliderTimeValue, 0, 1);
    timing->addWidget(ui.spinboxTimeValue, 0, 2);
    gradientLayout->addWidget(ui.frameGradientTiming);

    ui.panelLists = new QWidget(ui.splitterPanels);
    ui.panelLists->setObjectName("panelLists");
    QSizePolicy listsPolicy = ui.panelLists->sizePolicy();
    listsPolicy.setVerticalStretch(1);
    ui.panelLists->setSizePolicy(listsPolicy);
    auto* listsLayout = new QVBoxLayout(ui.panelLists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    ui.splitterFrames = new QSplitter(Qt::Vertical, ui.panelLists);
    ui.splitterFrames->setObjectName("splitterFrames");
    ui.splitterFrames->setHandleWidth(2);
    ui.splitterFrames->setOpaqueResize(true);
    ui.splitterFrames->setChildrenCollapsible(false);
    listsLayout->addWidget(ui.splitterFrames);

    // Puts a list view and its add and remove buttons into a new frame in the splitter; the
    // widgets below are created without a parent and reparented here.
    auto listFrame = [](QSplitter* splitter, char const* name, QListView* view, QPushButton* add,
                        QPushButton* remove) {
        auto* frame = new QWidget(splitter);
        frame->setObjectName(name);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        view->setParent(frame);
        layout->addWidget(view, 1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        add->setParent(frame);
        remove->setParent(frame);
        row->addWidget(add);
        row->addWidget(remove);
        layout->addLayout(row);
        return frame;
    };
    ui.colorsView = new ColorsView;
    ui.colorsView->setObjectName("colorsView");
    ui.colorsView->setSpacing(0);
    ui.buttonSaveColor = small_button(nullptr, "buttonSaveColor", ":/icons/final/hires/add-2.png", tr("Add Color"));
    ui.buttonRemoveColor =
        small_button(nullptr, "buttonRemoveColor", ":/icons/final/hires/remove-2.png", tr("Remove Color"));
    ui.frameColorsView =
        listFrame(ui.splitterFrames, "frameColorsView", ui.colorsView, ui.buttonSaveColor, ui.buttonRemoveColor);
    ui.gradientsView = new GradientsView;
    ui.gradientsView->setObjectName("gradientsView");
    ui.gradientsView->setFocusPolicy(Qt::ClickFocus);
    ui.buttonSaveGradient =
        small_button(nullptr, "buttonSaveGradient", ":/icons/final/hires/add-2.png", tr("Add Gradient"));
    ui.buttonRemoveGradient =
        small_button(nullptr, "buttonRemoveGradient", ":/icons/final/hires/remove-2.png", tr("Remove Gradient"));
    ui.frameGradientsView = listFrame(ui.splitterFrames, "frameGradientsView", ui.gradientsView,
                                      ui.buttonSaveGradient, ui.buttonRemoveGradient);
    // The panels are already children of the splitter, so these calls only fix their order: the
    // gradient panel above the lists.
    ui.splitterPanels->addWidget(ui.panelGradient);
    ui.splitterPanels->addWidget(ui.panelLists);
}

PanelGradients::PanelGradients(QWidget* parent)
    : QWidget(parent)
    , mpListeners(std::make_unique<ParameterListeners>())
{
    BuildForm();
    mpSelectorFactory = std::make_unique<ClassicColorSelectorFactory>();
    PanelGradientsForm& ui = *mpUi;

    ui.dialHue->mText = "H";
    ui.dialSat->mText = "S";
    ui.dialLum->mText = "L";
    for (LabelDial* d : {ui.dialHue, ui.dialSat, ui.dialLum})
        d->setValue(50);

    mpGradient = std::make_unique<Gradient>(QColor(0, 0, 0, 0));
    mpCommittedGradient = std::make_unique<Gradient>(QColor(0, 0, 0, 0));
    // The committed copy starts equal to the working gradient, so the first undo action has a
    // valid "before" state.
    mpCommittedGradient->Set(*mpGradient);

    mpColorSelector = mpSelectorFactory->Create(QColor(Qt::green), 2, effective_dpi(), nullptr);
    mpColorSelector->setObjectName("colorSelectorG");
    mpColorSelector->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Selector edits change the current stop through SetColorG. Between MovingStarted and
    // MovingFinished, mMovingFinished is false, so AddUndoAction leaves merging allowed for the
    // steps of a drag.
    connect(mpColorSelector.get(), &ColorSelectorInterface::ColorChanged, this, &PanelGradients::SetColorG);
    connect(mpColorSelector.get(), &ColorSelectorInterface::MovingStarted, this, &PanelGradients::MovingStarted);
    connect(mpColorSelector.get(), &ColorSelectorInterface::MovingFinished, this, &PanelGradients::MovingFinished);
    ui.layoutColorSelectorG->setContentsMargins(0, 0, 0, 0);
    ui.layoutColorSelectorG->addWidget(mpColorSelector.get());

    // The selector follows the current stop's colour, whatever changed it.
    QPointer<PanelGradients> self(this);
    mpGradient->AddColorCallback(
        thread(),
        [self](int stop, QColor color) {
            // self is a QPointer, so the callback does nothing once the panel has been destroyed.
            if (self && stop == self->mCurrentStop)
                self->mpColorSelector->SetColor(color, true);
        },
        false);
    mpColorSelector->SetColor(mpGradient->mColors[0], true);

    for (LabelDial* d : {ui.dialHue, ui.dialSat, ui.dialLum}) {
        connect(d, &LabelDial::MousePressed, this, &PanelGradients::MovingStarted);
        connect(d, &LabelDial::MouseReleased, this, &PanelGradients::MovingFinished);
    }
    ui.colorsView->setItemDelegate(new PaletteColorItemDelegate(ui.colorsView));
    ui.gradientsView->setItemDelegate(new PaletteGradientItemDelegate(ui.gradientsView));

    // The dials start at 50; DialStep measures each change from these last values.
    mLastHue = ui.dialHue->value();
    mLastSaturation = ui.dialSat->value();
    mLastLightness = ui.dialLum->value();
    // The exclusive group keeps exactly one stop button checked, the one shown as current.
    mpButtonGroup = new QButtonGroup(this);
    mpButtonGroup->setExclusive(true);
    for (int i = 0; i < Gradient::kStops; ++i) {
        ColorButton* button = ui.colors[size_t(i)];
        mColorButtons.push_back(button);
        mCheckButtons.push_back(ui.checks[size_t(i)]);
        // A press and a double-click both go through PressStop, which toggles a stop only when it
        // was already current.
        connect(button, &QPushButton::pressed, this, [this, i] { PressStop(i, true); });
        connect(button, &ColorButton::MouseDoubleClicked, this, [this, i] { PressStop(i, true); });
        connect(button, &ColorButton::ColorChanged, this, [this, i](QColor color) { ChangeStopColor(i, color); });
        connect(button, &ColorButton::ColorDropped, this,
                [this, i](QColor previous, QColor dropped, QObject* source) {
                    DropOnStop(i, previous, dropped, source);
                });
        mpButtonGroup->addButton(button, -1);
    }
    // Stop 0 starts checked, matching the selector colour taken from stop 0 above.
    ui.colors[0]->setChecked(true);

    QString const gradientsPath = data_location() + "/Gradients";
    // A folder that cannot be created is reported, but the model is still built on its path.
    if (!QDir(gradientsPath).exists() && !QDir().mkpath(gradientsPath))
        show_error(tr("Unable to create the Gradients directory '") + gradientsPath + "'");
    mpGradientsModel = new GradientsModel(QDir(gradientsPath), this);
    mpGradientsView = ui.gradientsView;
    mpGradientsView->SetGradientsModel(mpGradientsModel);
    connect(mpGradientsView, &GradientsView::SelectionChanged, this, &PanelGradients::GradientsViewSelectionChanged);
    connect(mpGradientsView, &QAbstractItemView::clicked, this, &PanelGradients::GradientsViewItemClicked);

    QString const colorsPath = data_location() + "/Colors";
    if (!QDir(colorsPath).exists() && !QDir().mkpath(colorsPath))
        show_error(tr("Unable to create the Colors directory '") + colorsPath + "'");
    mpColorsModel = new ColorsModel(this);
    // A missing or unreadable default palette file falls back to random colours.
    try {
        mpColorsModel->Load(QDir(colorsPath).absoluteFilePath("default.colors"), true);
    } catch (std::exception const&) {
        mpColorsModel->FillRandom();
    }
    mpColorsView = ui.colorsView;
    mpColorsView->SetColorsModel(mpColorsModel);
    connect(mpColorsView, &ColorsView::SelectionChanged, this, &PanelGradients::ColorsViewSelectionChanged);
    connect(mpColorsView, &QAbstractItemView::clicked, this, &PanelGradients::ColorsViewItemClicked);

    connect(&DpiManager::Instance(), &DpiManager::DpiChanged, this, &PanelGradients::OnDpiChanged);
    // Called once directly, so the icon sizes match the current DPI before the first layout.
    OnDpiChanged(effective_dpi());

    // Must run after every widget exists, since it binds the on_<object>_<signal> slots by object
    // name.
    QMetaObject::connectSlotsByName(this);
    // The timing controls stay hidden, though ApplyGradient still keeps them in step with the
    // gradient.
    ui.frameGradientTiming->hide();
    UpdatePreview();
}

PanelGradients::~PanelGradients()
{
    // The splitter sizes are saved while mpUi and its splitters still exist.
    SaveSplitterSizes();
    // The palette listeners are dropped before the widgets they update are deleted.
    mpListeners->Clear();
    delete mpUi;
    // The colour model writes its palette file when it goes.
    delete mpColorsModel;
    mpColorsModel = nullptr;
    delete mpGradientsModel;
    mpGradientsModel = nullptr;
}

QSize PanelGradients::sizeHint() const
{
    return QSize(100, 100);
}

Gradient PanelGradients::CopyGradient() const
{
    // The copy is taken under the mutex, so a caller gets a gradient that no concurrent edit has
    // half changed.
    QMutexLocker lock(&mGradientMutex);
    Gradient copy(QColor(0, 0, 0, 0));
    copy.Set(*mpGradient);
    return copy;
}

void PanelGradients::SetGradient(Gradient const& gradient)
{
    // The input is copied now, because the caller's object may be gone when the GUI thread runs
    // the lambda; the shared_ptr keeps the copy alive until then.
    auto copy = std::make_shared<Gradient>(QColor(0, 0, 0, 0));
    copy->Set(gradient);
    QPointer<PanelGradients> self(this);
    exec_in_gui_thread(
        [self, copy] {
            if (!self)
                return;
            self->EditGradient([&](Gradient& g) { g.Set(*copy); });
            self->ApplyGradient();
        },
        "");
}

// Like SetGradient, but the painter's actions are told not to create new actions around the call.
void PanelGradients::SetGradientWithoutUndo(Gradient const& gradient)
{
    auto copy = std::make_shared<Gradient>(QColor(0, 0, 0, 0));
    copy->Set(gradient);
    QPointer<PanelGradients> self(this);
    exec_in_gui_thread(
        [self, copy] {
            if (!self)
                return;
            Actions* actions = self->mpPainter ? self->mpPainter->GetActions() : nullptr;
            if (actions)
                actions->CreateNewActions(false);
            self->SetGradient(*copy);
            if (actions)
                actions->CreateNewActions(true);
        },
        "");
}

void PanelGradients::SetGradientFromPainter(Gradient const& gradient)
{
    auto copy = std::make_shared<Gradient>(QColor(0, 0, 0, 0));
    copy->Set(gradient);
    QPointer<PanelGradients> self(this);
    exec_in_gui_thread(
        [self, copy] {
            if (!self)
                return;
            // Both flags are saved and restored, so this update neither records an undo step nor
            // emits a change signal, and the caller's settings come back afterwards.
            bool const undo = self->mCreateUndoActions;
            bool const emitting = self->mEmitParametersChanged;
            self->mCreateUndoActions = false;
            self->mEmitParametersChanged = false;
            self->EditGradient([&](Gradient& g) { g.Set(*copy); });
            self->ApplyGradient();
            self->mCreateUndoActions = undo;
            self->mEmitParametersChanged = emitting;
        },
        "");
}

void PanelGradients::SetBasicColor(QColor const& color)
{
    QPointer<PanelGradients> self(this);
    exec_in_gui_thread(
        [self, color] {
            if (!self)
                return;
            // The gradient is rebuilt from the colour either way; the branch only decides whether
            // the palette gets the gradient or just the basic colour.
            self->EditGradient([&](Gradient& g) { g.SetDefaultFromColor(color); });
            if (self->PaletteUsesGradient())
                self->ApplyGradient();
            else
                self->ApplyBasicColor(color);
        },
        "");
}

void PanelGradients::SetBasicColor(ColorAuc const& color)
{
    SetBasicColor(to_qcolor(color));
}

void PanelGradients::SetBasicColorWithoutUndo(QColor const& color)
{
    QPointer<PanelGradients> self(this);
    exec_in_gui_thread(
        [self, color] {
            if (!self)
                return;
            Actions* actions = self->mpPainter ? self->mpPainter->GetActions() : nullptr;
            if (actions)
                actions->CreateNewActions(false);
            self->SetBasicColor(color);
            if (actions)
                actions->CreateNewActions(true);
        },
        "");
}

void PanelGradients::MovingStarted()
{
    // A new drag starts, so AddUndoAction stops forbidding merges until it ends.
    mMovingFinished = false;
}

void PanelGradients::MovingFinished()
{
    // At the end of a drag, merging into the current action is forbidden, so the next edit starts
    // a new undo step.
    mMovingFinished = true;
    if (Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr)
        actions->ForbidMergeIntoCurrentAction();
}

bool PanelGradients::PaletteUsesGradient() const
{
    Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr;
    // False while there is no painter or palette.
    return palette && palette->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->GetValue();
}

// Pushes the working gradient to every place it shows: preview, stop buttons, check strip, timing
// widgets and, once initialised, the palette; it then records undo and commits.
void PanelGradients::ApplyGradient()
{
    UpdatePreview();
    for (int i = 0; i < Gradient::kStops; ++i) {
        // A button that reports its new colour reaches ChangeStopColor, which ignores a colour
        // equal to the stop's, so this does not apply the gradient again.
        mColorButtons[size_t(i)]->SetColor(mpGradient->mColors[size_t(i)]);
        mCheckButtons[size_t(i)]->setChecked(mpGradient->mActive[size_t(i)]);
    }
    PanelGradientsForm& ui = *mpUi;
    {
        // Signals are blocked, so setting these widgets does not call their toggled or
        // valueChanged slots, which would apply the gradient again.
        QSignalBlocker b1(ui.checkboxUseGradientTiming);
        QSignalBlocker b2(ui.sliderTimeValue);
        QSignalBlocker b3(ui.spinboxTimeValue);
        ui.checkboxUseGradientTiming->setChecked(mpGradient->mUseTiming);
        ui.sliderTimeValue->setEnabled(mpGradient->mUseTiming);
        ui.spinboxTimeValue->setEnabled(mpGradient->mUseTiming);
        ui.spinboxTimeValue->setValue(int(mpGradient->mTimeValue));
    }
    Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr;
    if (mPainterInitialized && palette) {
        // The render reads the palette's values under its table's lock.
        ParameterFloat* const speed = palette->mParameters.GetFloat(PaletteParameterIds::GRADIENT_SPEED);
        ParameterBool* const timing = palette->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT_TIMING);
        float const timeValue = mpGradient->mTimeValue;
        bool const useTiming = mpGradient->mUseTiming;
        write_under_table_lock(speed, [speed, timeValue] { speed->SetValueIn(timeValue); });
        write_under_table_lock(timing, [timing, useTiming] { timing->SetValue(useTiming); });
        // Queues the new colour table; it reaches the render only at the start of its next pass.
        GradientToPalette(mpGradient.get());
        // The table is written either way, but the change is only announced while the palette uses
        // the gradient.
        if (palette->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->GetValue())
            EmitPaletteChange();
    }
    drop_cached_frames();
    // The undo action is built against the committed state before CommitState replaces it, so
    // these two calls must keep this order.
    if (mCreateUndoActions)
        AddUndoAction(true, QColor());
    // Commits even when no undo action was made, so the next action starts from what is shown now.
    CommitState(true, QColor());
}

void PanelGradients::ApplyBasicColor(QColor const& color)
{
    Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr;
    QColor colour = color;
    // An invalid colour means "take the palette's stored basic colour", which RefreshFromPalette
    // and the USE_GRADIENT listener pass; a valid colour is stored into the palette first.
    if (palette) {
        if (colour.isValid())
            palette->mBasicColor = ColorAuc(colour.red(), colour.green(), colour.blue(), colour.alpha());
        else
            colour = to_qcolor(palette->mBasicColor.load());
        if (mPainterInitialized) {
            // The single colour is turned into a Gradient and rendered into the table like any
            // other gradient.
            Gradient ramp(colour);
            GradientToPalette(&ramp);
        }
    }
    EmitPaletteChange();
    if (mCreateUndoActions)
        AddUndoAction(false, colour);
    CommitState(false, colour);
}

void PanelGradients::EmitPaletteChange()
{
    // Nothing is emitted before PainterInitializationFinished turns this on, or while
    // SetGradientFromPainter has it off.
    if (!mEmitParametersChanged)
        return;
    // Undo steps are off exactly while the panel mirrors a palette value set elsewhere.
    if (mCreateUndoActions)
        emit ParametersChanged();
    else
        emit PaletteRefreshed();
}

// The committed state is the "before" side of the next undo action; only the part matching
// isGradient is updated, and the other keeps its last value.
void PanelGradients::CommitState(bool isGradient, QColor const& color)
{
    if (isGradient)
        mpCommittedGradient->Set(*mpGradient);
    else
        mCommittedColor = color;
    mCommittedIsGradient = isGradient;
}

void PanelGradients::AddUndoAction(bool isGradient, QColor const& color)
{
    Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr;
    // mpPendingAction is set only while an action is being built and added, so a call that
    // re-enters during that time adds nothing.
    if (mpPendingAction || !actions)
        return;
    auto action = std::make_unique<ActionChangeGradient>(this, isGradient);
    mpPendingAction = action.get();
    // The "before" side is whatever was last committed, a gradient or a single colour.
    if (mCommittedIsGradient)
        action->SetGradientBefore(*mpCommittedGradient);
    else
        action->SetColorBefore(mCommittedColor);
    if (isGradient)
        action->SetGradientAfter(*mpGradient);
    else
        action->SetColorAfter(color);
    // True when the kind changes; for example, a committed colour followed by a gradient edit
    // gives true.
    action->SetKindSwitched(mCommittedIsGradient != isGradient);
    actions->AddAction(std::move(action));
    mpPendingAction = nullptr;
    // Outside a drag, each edit closes its action, so it does not merge with the next.
    if (mMovingFinished)
        actions->ForbidMergeIntoCurrentAction();
}

void PanelGradients::GradientToPalette(Gradient const* gradient)
{
    Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr;
    if (!palette || !gradient)
        return;
    // The event runs later, so it gets its own copy; the caller's gradient, such as the local ramp
    // in ApplyBasicColor, may be gone by then.
    auto copy = std::make_shared<Gradient>(QColor(0, 0, 0, 0));
    copy->Set(*gradient);
    // Render workers read the table without a lock at any time but the start of a pass, where
    // they run this queue: the table is only ever replaced there.
    palette->AddDelayedEvent(
        [palette, copy] {
            // The new table has as many entries as the palette's current table; an empty table
            // stays empty.
            size_t const n = palette->mColors.size();
            std::vector<ColorAuc> table(n, ColorAuc(0, 0, 0, 0));
            if (n > 0) {
                // Straight colours, drawn onto a cleared row: the table holds straight colours.
                QImage row(int(n), 1, QImage::Format_ARGB32);
                row.fill(Qt::transparent);
                draw_gradient(*copy, &row, false);
                // Format_ARGB32 stores each pixel as one QRgb, so the single scanline can be read
                // as n QRgb values.
                QRgb const* pixels = reinterpret_cast<QRgb const*>(row.constScanLine(0));
                for (size_t i = 0; i < n; ++i)
                    table[i] = ColorAuc(static_cast<unsigned char>(qRed(pixels[i])),
                                        static_cast<unsigned char>(qGreen(pixels[i])),
                                        static_cast<unsigned char>(qBlue(pixels[i])),
                                        static_cast<unsigned char>(qAlpha(pixels[i])));
                char line[64];
                std::snprintf(line, sizeof line, "GradientToPalette() v[0]:(%3d,%3d,%3d,%3d)", int(table[0].r),
                              int(table[0].g), int(table[0].b), int(table[0].a));
                DBG_DEBUG(line);
            }
            // The whole table is replaced in one assignment, inside the queued event.
            palette->mColors = palette->ApplyNonlinearity(table);
        },
        false);
}

void PanelGradients::UpdatePreview()
{
    Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr;
    if (!mPainterInitialized || !palette)
        return;
    // The palette's target colour is copied into the gradient, so the preview draws the same fade
    // the palette uses.
    int const target = palette->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR)->GetValue();
    EditGradient([&](Gradient& g) { g.mTargetColor = target; });
    QRect const rect = mpUi->preview->contentsRect();
    // Two pixels smaller than the label's contents and never below 1x1: a 200x26 contents rect
    // gives a 198x24 preview.
    QSize const size(std::max(1, rect.width() - 2), std::max(1, rect.height() - 2));
    mpUi->preview->setPixmap(draw_gradient_pixmap(*mpGradient, size));
}

void PanelGradients::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdatePreview();
}

void PanelGradients::RefreshFromPalette()
{
    // Updates that come from the palette must not make undo steps; the previous setting is
    // restored, so a caller that had them off keeps them off.
    bool const before = mCreateUndoActions;
    mCreateUndoActions = false;
    if (PaletteUsesGradient())
        ApplyGradient();
    else
        ApplyBasicColor(QColor());
    mCreateUndoActions = before;
}

void PanelGradients::OnTargetColorChanged(int value)
{
    PanelGradientsForm& ui = *mpUi;
    // Value 1 checks the black button, 2 the white one and 0 neither; any other value leaves the
    // buttons alone but is still stored in the gradient.
    if (value == 1) {
        ui.buttonGradientToBlack->setChecked(true);
        ui.buttonGradientToWhite->setChecked(false);
    } else if (value == 2) {
        ui.buttonGradientToBlack->setChecked(false);
        ui.buttonGradientToWhite->setChecked(true);
    } else if (value == 0) {
        ui.buttonGradientToBlack->setChecked(false);
        ui.buttonGradientToWhite->setChecked(false);
    }
    EditGradient([&](Gradient& g) { g.mTargetColor = value; });
    bool const before = mCreateUndoActions;
    mCreateUndoActions = false;
    ApplyGradient();
    mCreateUndoActions = before;
}

// Without a palette this returns at once, and the panel stays uninitialised and writes nothing to
// a palette.
void PanelGradients::PainterInitializationFinished()
{
    Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr;
    if (!palette)
        return;
    PanelGradientsForm& ui = *mpUi;
    // Drops listeners from an earlier call, so calling this again does not register them twice.
    mpListeners->Clear();
    ui.checkboxUseGradientTiming->setChecked(
        palette->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT_TIMING)->GetValue());

    QPointer<PanelGradients> self(this);
    // These changes are posted to the GUI thread before the panel refreshes, whatever thread the
    // listener runs on.
    for (PaletteParameterIds::Enum id : {PaletteParameterIds::GRADIENT_EXP_COEFF1,
                                         PaletteParameterIds::GRADIENT_EXP_COEFF2, PaletteParameterIds::GRADIENT_NORM_MAX})
        mpListeners->Add(
            palette->mParameters.Get(id), thread(),
            [self](Parameter*) {
                exec_in_gui_thread(
                    [self] {
                        if (self)
                            self->RefreshFromPalette();
                    },
                    "");
            },
            true);

    ParameterFloat* speed = palette->mParameters.GetFloat(PaletteParameterIds::GRADIENT_SPEED);
    RangeMap* map = speed->GetRangeMap();
    // The speed parameter's input range is forced to 1 to 10, the same range the slider and spin
    // box get below; listeners are told only when the range actually changed.
    if (map->mInMin != 1.0f || map->mInMax != 10.0f) {
        map->mInMin = 1.0f;
        map->mInMax = 10.0f;
        speed->NotifyChanged();
    }
    setup_slider_spinbox(ui.sliderTimeValue, ui.spinboxTimeValue, 1, 10, speed->GetValueIn(), 1);

    // Set before ApplyGradient, so this first apply already writes to the palette.
    mPainterInitialized = true;
    ApplyGradient();

    mpListeners->Add(
        palette->mParameters.Get(PaletteParameterIds::USE_GRADIENT), thread(),
        [self](Parameter* parameter) {
            if (!self)
                return;
            // Switching to the gradient applies the working gradient; switching away applies the
            // palette's stored basic colour, passed as an invalid QColor.
            if (static_cast<ParameterBool*>(parameter)->GetValue())
                self->ApplyGradient();
            else
                self->ApplyBasicColor(QColor());
        },
        true);
    mpListeners->Add(
        palette->mParameters.Get(PaletteParameterIds::GRADIENT_TARGET_COLOR), thread(),
        [self](Parameter* parameter) {
            int const value = static_cast<ParameterEnum*>(parameter)->GetValue();
            exec_in_gui_thread(
                [self, value] {
                    if (self)
                        self->OnTargetColorChanged(value);
                },
                "");
        },
        true);
    LoadSplitterSizes();
    // Emitting is turned on last, so nothing in the setup above sends ParametersChanged or
    // PaletteRefreshed.
    mEmitParametersChanged = true;
}

void PanelGradients::OnDpiChanged(int dpi)
{
    // Sizes come from the effective DPI, while only the colour selector gets the dpi argument. At
    // 96 this gives 16 px colour swatches and 42x16 gradient icons.
    int const e = effective_dpi();
    int const swatch = scaled(e, 0.16666667f);
    mpColorsModel->SetSwatchSize(swatch);
    mpUi->colorsView->setIconSize(QSize(swatch, swatch));
    mpUi->gradientsView->setIconSize(QSize(scaled(e, 0.4375f), scaled(e, 0.16666667f)));
    // The model draws previews at its own mIconSize, so it is updated together with the view.
    mpGradientsModel->mIconSize = mpUi->gradientsView->iconSize();
    mpColorSelector->SetDpi(dpi);
}

void PanelGradients::LoadSplitterSizes()
{
    Settings settings;
    settings.beginGroup("palette");
    auto apply = [&settings](QSplitter* splitter, char const* key0, char const* key1) {
        QList<int> sizes{settings.ReadInt(key0, 0, QWIDGETSIZE_MAX, 0), settings.ReadInt(key1, 0, QWIDGETSIZE_MAX, 0)};
        // No stored sizes: both panes get the average of the current sizes, so 300 and 100 give
        // 200 and 200.
        if (sizes[0] == 0 && sizes[1] == 0) {
            QList<int> const current = splitter->sizes();
            int sum = 0;
            for (int s : current)
                sum += s;
            int const average = current.isEmpty() ? 0 : sum / current.size();
            sizes = {average, average};
        }
        splitter->setSizes(sizes);
    };
    apply(mpUi->splitterPanels, "splitter_panels_size_0", "splitter_panels_size_1");
    apply(mpUi->splitterFrames, "splitter_frames_size_0", "splitter_frames_size_1");
}

void PanelGradients::SaveSplitterSizes()
{
    // Sizes are saved only once PainterInitializationFinished has run, and that is where they are
    // loaded.
    if (!mPainterInitialized)
        return;
    Settings settings;
    settings.beginGroup("palette");
    QList<int> const panels = mpUi->splitterPanels->sizes();
    QList<int> const frames = mpUi->splitterFrames->sizes();
    // QList::value gives 0 for a missing pane, and LoadSplitterSizes reads two zeros as no stored
    // sizes.
    settings.setValue("splitter_panels_size_0", panels.value(0));
    settings.setValue("splitter_panels_size_1", panels.value(1));
    settings.setValue("splitter_frames_size_0", frames.value(0));
    settings.setValue("splitter_frames_size_1", frames.value(1));
    settings.endGroup();
    settings.sync();
}

// ---- Editing the stops and the whole gradient ----

void PanelGradients::SelectStop(int stop)
{
    // Only makes the stop current: the selector shows its colour and its button is checked and
    // focused, but the gradient itself is not changed.
    mCurrentStop = stop;
    mpColorSelector->SetColor(mpGradient->mColors[size_t(stop)], true);
    mColorButtons[size_t(stop)]->setChecked(true);
    mColorButtons[size_t(stop)]->setFocus(Qt::OtherFocusReason);
}

void PanelGradients::SetStopActive(int stop, bool active, bool apply)
{
    EditGradient([&](Gradient& g) { g.SetColorActive(stop, active); });
    if (apply)
        ApplyGradient();
}

void PanelGradients::PressStop(int stop, bool apply)
{
    ColorButton* button = mColorButtons[size_t(stop)];
    // The earlier checked state decides the result: a press on the current stop flips its active
    // flag, while a press on another stop makes it active and current.
    bool const wasCurrent = button->isChecked();
    button->setChecked(true);
    bool const active = wasCurrent ? !mpGradient->mActive[size_t(stop)] : true;
    SetStopActive(stop, active, apply);
    SelectStop(stop);
}

void PanelGradients::ChangeStopColor(int stop, QColor const& color)
{
    // Invalid colours and colours equal to the stop's are ignored, which also ends the round trip
    // when ApplyGradient sets the button colour.
    if (!color.isValid() || colors_equal(color, mpGradient->mColors[size_t(stop)]))
        return;
    EditGradient([&](Gradient& g) { g.SetColor(stop, color); });
    ApplyGradient();
}

void PanelGradients::DropOnStop(int stop, QColor const& previous, QColor const&, QObject* source)
{
    // With exactly Ctrl held, the button the colour was dragged from gets this stop's previous
    // colour, so the two stops swap.
    if (QApplication::keyboardModifiers() == Qt::ControlModifier) {
        auto it = std::find(mColorButtons.begin(), mColorButtons.end(), source);
        if (it != mColorButtons.end())
            (*it)->SetColor(previous);
    }
    SetStopActive(stop, true, true);
    SelectStop(stop);
}

void PanelGradients::SetColorG(QColor color)
{
    // The selector is connected before the stop buttons are listed, so a colour it reports during
    // construction is ignored.
    if (mColorButtons.empty())
        return;
    EditGradient([&](Gradient& g) { g.SetColor(mCurrentStop, color); });
    ApplyGradient();
}

void PanelGradients::on_buttonOpenPalette_clicked()
{
    // A cancelled dialog returns an invalid colour and changes nothing.
    QColor const color = QColorDialog::getColor(mpColorSelector->GetColor(), this, QString());
    if (color.isValid())
        SetColorG(color);
}

void PanelGradients::on_buttonGradientInv_clicked()
{
    EditGradient([](Gradient& g) {
        // Inverts the RGB of each stop and keeps its alpha: (10, 200, 255) becomes (245, 55, 0).
        for (int i = 0; i < Gradient::kStops; ++i) {
            QColor const c = g.mColors[size_t(i)];
            g.SetColor(i, QColor(255 - c.red(), 255 - c.green(), 255 - c.blue(), c.alpha()));
        }
    });
    if (Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr) {
        ParameterEnum* target = palette->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR);
        int const value = target->GetValue();
        // The target is swapped too: 3 - value turns black (1) into white (2) and back, and 0
        // stays.
        if (value == 1 || value == 2)
            target->SetValue(3 - value);
    }
    ApplyGradient();
}

void PanelGradients::on_buttonFlip_clicked()
{
    EditGradient([](Gradient& g) { g.Flip(); });
    ApplyGradient();
}

void PanelGradients::on_buttonRotate_clicked()
{
    EditGradient([](Gradient& g) { g.Rotate(); });
    ApplyGradient();
}

void PanelGradients::DialStep(Dial which, int value, int* last)
{
    if (!mPainterInitialized)
        return;
    // A jump larger than about half a turn is read as crossing the wrap: going from 95 to 2 gives
    // d = -93, which becomes +6.
    int const p = 100 - 1;
    int const h = p / 2;
    int d = value - *last;
    if (d < -h)
        d += p;
    else if (d > h)
        d -= p;
    *last = value;
    EditGradient([&](Gradient& g) {
        for (int i = 0; i < Gradient::kStops; ++i) {
            QColor const c = g.mColors[size_t(i)];
            int hue = c.hslHue();
            int saturation = c.hslSaturation();
            int lightness = c.lightness();
            switch (which) {
            case Dial::HUE:
                // Hue moves by d per dial step and is wrapped back into range; saturation and
                // lightness move by 2 per step, clamped to 0 to 255.
                hue += d;
                if (hue < 0)
                    hue += 359;
                else if (hue >= 360)
                    hue -= 359;
                break;
            case Dial::SATURATION:
                saturation = std::min(255, std::max(0, saturation + 2 * d));
                break;
            case Dial::LIGHTNESS:
                lightness = std::min(255, std::max(0, lightness + 2 * d));
                break;
            }
            // Every stop is rebuilt from HSL at full alpha, so any stop transparency is dropped.
            g.SetColor(i, QColor::fromHsl(hue, saturation, lightness, 255));
        }
    });
    ApplyGradient();
}

void PanelGradients::on_dialHue_valueChanged(int value)
{
    DialStep(Dial::HUE, value, &mLastHue);
}

void PanelGradients::on_dialSat_valueChanged(int value)
{
    DialStep(Dial::SATURATION, value, &mLastSaturation);
}

void PanelGradients::on_dialLum_valueChanged(int value)
{
    DialStep(Dial::LIGHTNESS, value, &mLastLightness);
}

void PanelGradients::on_buttonGradientToBlack_clicked()
{
    // The two target buttons act as one three-way choice: checking one unchecks the other, and
    // both off means no target.
    if (mpUi->buttonGradientToBlack->isChecked() && mpUi->buttonGradientToWhite->isChecked())
        mpUi->buttonGradientToWhite->setChecked(false);
    UpdateGradientTargetColor();
}

void PanelGradients::on_buttonGradientToWhite_clicked()
{
    if (mpUi->buttonGradientToBlack->isChecked() && mpUi->buttonGradientToWhite->isChecked())
        mpUi->buttonGradientToBlack->setChecked(false);
    UpdateGradientTargetColor();
}

void PanelGradients::UpdateGradientTargetColor()
{
    // Black wins if both are checked. The palette is written only when the value differs, but an
    // unchanged click still applies the gradient and emits.
    int const v = mpUi->buttonGradientToBlack->isChecked() ? 1 : mpUi->buttonGradientToWhite->isChecked() ? 2 : 0;
    if (Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr) {
        ParameterEnum* target = palette->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR);
        if (target->GetValue() != v)
            target->SetValue(v);
    }
    ApplyGradient();
    if (mEmitParametersChanged)
        emit ParametersChanged();
}

void PanelGradients::on_checkboxUseGradientTiming_toggled(bool checked)
{
    EditGradient([&](Gradient& g) { g.mUseTiming = checked; });
    ApplyGradient();
}

void PanelGradients::on_spinboxTimeValue_valueChanged(int value)
{
    EditGradient([&](Gradient& g) { g.mTimeValue = float(value); });
    ApplyGradient();
}

// ---- The saved gradients and colours ----

void PanelGradients::on_buttonSaveGradient_clicked()
{
    try {
        // Saves a copy of the working gradient as a new preset file; a failed write shows the
        // error, and the row already added stays.
        mpGradientsModel->AddGradient(*mpGradient, true);
    } catch (std::exception const& e) {
        show_error(QString::fromUtf8(e.what()));
    }
}

void PanelGradients::on_buttonRemoveGradient_clicked()
{
    int const row = mpGradientsView->SelectedRow();
    if (row < 0)
        return;
    // Removing a preset also deletes its file, so the user is asked first, with No as the default.
    DialogQuestion question(app_title(), tr("Are you sure you want to delete the gradient?"),
                            DialogQuestion::YES | DialogQuestion::NO, DialogQuestion::NO, this);
    question.exec();
    if (question.mAnswer == DialogQuestion::YES)
        mpGradientsModel->RemoveGradient(row);
}

void PanelGradients::GradientsViewSelectionChanged(int row)
{
    if (row < 0 || row >= mpGradientsModel->rowCount())
        return;
    // Loading a preset replaces the whole working gradient and goes through ApplyGradient, so it
    // records an undo step while those are on.
    Gradient const* preset = mpGradientsModel->GradientAt(row);
    EditGradient([&](Gradient& g) { g.Set(*preset); });
    ApplyGradient();
}

void PanelGradients::GradientsViewItemClicked(QModelIndex index)
{
    GradientsViewSelectionChanged(index.row());
}

void PanelGradients::on_buttonSaveColor_clicked()
{
    // The saved colour is the current stop's button colour, and the new row becomes current in the
    // colour list.
    QColor const color = mColorButtons[size_t(mCurrentStop)]->GetColor();
    int const row = mpColorsModel->AddColor(color);
    mpColorsView->setCurrentIndex(mpColorsModel->index(row, 0));
}

void PanelGradients::on_buttonRemoveColor_clicked()
{
    int const row = mpColorsView->SelectedRow();
    if (row >= 0)
        mpColorsModel->RemoveColor(row);
}

void PanelGradients::ColorsViewSelectionChanged(int row)
{
    if (row < 0 || row >= mpColorsModel->rowCount())
        return;
    // Picking a saved colour sets the current stop's button; the gradient changes only through
    // what that button reports.
    mColorButtons[size_t(mCurrentStop)]->SetColor(mpColorsModel->EntryAt(row).mColor);
}

void PanelGradients::ColorsViewItemClicked(QModelIndex index)
{
    ColorsViewSelectionChanged(index.row());
}
