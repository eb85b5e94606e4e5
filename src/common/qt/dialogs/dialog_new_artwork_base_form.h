/*
 * Builds the new-artwork dialog's widget tree in code. setupUi creates each widget as a child of
 * the dialog or one of its frames and names it. It lays the widgets out in rows: size and
 * read-out, resize options, playback, safe boundary, then presets with background colour and
 * paper, then OK and Cancel. Last it sets the tab order and connects slots by name. Object names
 * matter beyond looks, because connectSlotsByName ties each on_<objectName>_<signal> slot of the
 * dialog to the child with that name. Renaming a widget leaves its slot unconnected. The members
 * are plain pointers, valid only after setupUi has run once.
 */
#pragma once

#include "common/qt/colors/color_button.h"
#include "common/qt/widgets/combo_box_base.h"
#include "common/qt/widgets/list_widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The form of the new-artwork dialogs. Its object names are part of the interface: the dialog's
// slots are connected by name, and the style sheet selects widgets by them.
class Ui_DialogNewArtworkBase
{
public:
    QLabel* labelSize;
    QLabel* label;
    QLabel* label_2;
    QDoubleSpinBox* spinboxWidth;
    QDoubleSpinBox* spinboxHeight;
    QLabel* labelUnits;
    QLabel* labelUnits_2;
    QPushButton* switchWidthHeight;
    QLabel* label_5;
    QSpinBox* spinboxDpi;
    QRadioButton* radiobuttonPx;
    QRadioButton* radiobuttonCm;
    QRadioButton* radiobuttonInch;
    // Holds the three unit radio buttons. As a QObject child of the dialog named buttonGroup, it
    // is found by connectSlotsByName for the buttonToggled slot.
    QButtonGroup* buttonGroup;
    QLabel* labelSizeInfo;
    QLabel* labelSizeInfoPx;
    QLabel* labelSizeInfoCm;
    QLabel* labelSizeInfoInch;
    // frameResize, framePlayback, frameSafeBoundary and frameBgPaper are plain QWidget containers,
    // each holding one group, so a whole group can be shown or hidden through its frame.
    QWidget* frameResize;
    QCheckBox* checkboxKeepAspectRatio;
    QCheckBox* checkboxScaleMagnets;
    QLabel* labelUndoInfo;
    QWidget* framePlayback;
    QLabel* label_11;
    QLabel* label_12;
    ComboBoxBase* comboboxPlayback;
    QCheckBox* checkboxLoopAnim;
    QWidget* frameSafeBoundary;
    QLabel* label_6;
    QLabel* label_9;
    QSpinBox* spinboxSafeBoundary;
    QWidget* frameBgPaper;
    QLabel* label_7;
    ListWidget* listWidgetPreset;
    QLineEdit* lineEditPreset;
    QPushButton* buttonNewPreset;
    QPushButton* buttonRemovePreset;
    QWidget* frameBgColor;
    QLabel* label_3;
    ComboBoxBase* comboboxBgColor;
    ColorButton* buttonBgColor;
    QWidget* framePaperSelect;
    QLabel* label_10;
    QPushButton* buttonBgPaper;
    QDialogButtonBox* buttonBox;

    // Call once with the dialog that owns the form. Nothing created here needs deleting by hand,
    // since every widget has a Qt parent.
    void setupUi(QDialog* dialog)
    {
        // A name already set on the dialog is kept; only an unnamed dialog gets this default.
        if (dialog->objectName().isEmpty())
            dialog->setObjectName("DialogNewArtworkBase");
        dialog->resize(520, 500);
        dialog->setWindowTitle("New Artwork");
        // Sets the object name and returns the same typed pointer, so a widget is created, named
        // and stored in one expression.
        auto named = [](auto* w, char const* name) {
            w->setObjectName(name);
            return w;
        };
        // Makes a sunken separator of the given shape; no member keeps it.
        auto line = [dialog](QFrame::Shape shape) {
            auto* f = new QFrame(dialog);
            f->setFrameShape(shape);
            f->setFrameShadow(QFrame::Sunken);
            return f;
        };
        // Width and height share this set-up: two decimals so centimetre and inch values fit, a
        // ceiling of 10000 in whatever unit is shown, and a start value of 800. Keyboard tracking
        // makes valueChanged fire on every keystroke rather than only when editing ends.
        auto spin = [&](char const* name) {
            auto* s = named(new QDoubleSpinBox(dialog), name);
            s->setFixedWidth(60);
            s->setButtonSymbols(QAbstractSpinBox::NoButtons);
            s->setFocusPolicy(Qt::StrongFocus);
            s->setKeyboardTracking(true);
            s->setDecimals(2);
            s->setMaximum(10000);
            s->setValue(800);
            return s;
        };
        // Check boxes take click focus only, which keeps them out of the Tab chain set at the end.
        auto check = [&](char const* name, char const* text, bool checked) {
            auto* c = named(new QCheckBox(text, dialog), name);
            c->setFocusPolicy(Qt::ClickFocus);
            c->setChecked(checked);
            return c;
        };

        auto* main = new QVBoxLayout(dialog);
        main->setSpacing(8);

        // Size and read-out.
        auto* top = new QHBoxLayout();
        top->setSpacing(12);
        auto* sizeColumn = new QVBoxLayout();
        labelSize = named(new QLabel("Picture Size:", dialog), "labelSize");
        labelSize->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        sizeColumn->addWidget(labelSize);
        auto* sizeRow = new QHBoxLayout();
        auto* grid = new QGridLayout();
        label = named(new QLabel("Width:", dialog), "label");
        label_2 = named(new QLabel("Height:", dialog), "label_2");
        spinboxWidth = spin("spinboxWidth");
        spinboxHeight = spin("spinboxHeight");
        // The fixed width of 40 keeps the unit column the same size whatever unit text the labels
        // show.
        labelUnits = named(new QLabel("pixels", dialog), "labelUnits");
        labelUnits_2 = named(new QLabel("pixels", dialog), "labelUnits_2");
        labelUnits->setFixedWidth(40);
        labelUnits_2->setFixedWidth(40);
        grid->addWidget(label, 0, 0);
        grid->addWidget(spinboxWidth, 0, 1);
        grid->addWidget(labelUnits, 0, 2);
        grid->addWidget(label_2, 1, 0);
        grid->addWidget(spinboxHeight, 1, 1);
        grid->addWidget(labelUnits_2, 1, 2);
        sizeRow->addLayout(grid);
        switchWidthHeight = named(new QPushButton(dialog), "switchWidthHeight");
        switchWidthHeight->setIcon(QIcon(":/icons/final/hires/swap.png"));
        // The swap button is at most 16 by 40 and takes no focus, so only the mouse reaches it.
        switchWidthHeight->setMaximumSize(16, 40);
        switchWidthHeight->setFocusPolicy(Qt::NoFocus);
        sizeRow->addWidget(switchWidthHeight);
        sizeRow->addWidget(line(QFrame::VLine));
        label_5 = named(new QLabel("DPI:", dialog), "label_5");
        label_5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        spinboxDpi = named(new QSpinBox(dialog), "spinboxDpi");
        // The range keeps DPI at 1 or above; zero cannot be entered.
        spinboxDpi->setRange(1, 9999);
        spinboxDpi->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spinboxDpi->setFocusPolicy(Qt::StrongFocus);
        sizeRow->addWidget(label_5);
        sizeRow->addWidget(spinboxDpi);
        sizeRow->addWidget(line(QFrame::VLine));
        auto* units = new QVBoxLayout();
        radiobuttonPx = named(new QRadioButton("pixel", dialog), "radiobuttonPx");
        radiobuttonCm = named(new QRadioButton("cm", dialog), "radiobuttonCm");
        radiobuttonInch = named(new QRadioButton("inch", dialog), "radiobuttonInch");
        // Exclusive, so checking one unit unchecks the others. Buttons are added without an id, so
        // Qt gives each one a negative automatic id, not 0, 1 or 2.
        buttonGroup = new QButtonGroup(dialog);
        buttonGroup->setObjectName("buttonGroup");
        buttonGroup->setExclusive(true);
        // Added to the group and the layout in pixel, cm, inch order, each with click focus only.
        for (QRadioButton* r : {radiobuttonPx, radiobuttonCm, radiobuttonInch}) {
            r->setFocusPolicy(Qt::ClickFocus);
            buttonGroup->addButton(r);
            units->addWidget(r);
        }
        sizeRow->addLayout(units);
        sizeRow->addStretch();
        sizeColumn->addLayout(sizeRow);
        top->addLayout(sizeColumn);
        top->addWidget(line(QFrame::VLine));
        auto* info = new QVBoxLayout();
        labelSizeInfo = named(new QLabel("Picture Size Info:", dialog), "labelSizeInfo");
        labelSizeInfo->setMinimumWidth(130);
        labelSizeInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        labelSizeInfoPx = named(new QLabel("TextLabel", dialog), "labelSizeInfoPx");
        labelSizeInfoCm = named(new QLabel("TextLabel", dialog), "labelSizeInfoCm");
        labelSizeInfoInch = named(new QLabel("TextLabel", dialog), "labelSizeInfoInch");
        for (QLabel* l : {labelSizeInfo, labelSizeInfoPx, labelSizeInfoCm, labelSizeInfoInch})
            info->addWidget(l);
        top->addLayout(info);
        main->addLayout(top);
        main->addWidget(line(QFrame::HLine));

        frameResize = named(new QWidget(dialog), "frameResize");
        auto* resize = new QHBoxLayout(frameResize);
        checkboxKeepAspectRatio = check("checkboxKeepAspectRatio", "Keep Aspect Ratio", false);
        checkboxScaleMagnets = check("checkboxScaleMagnets", "Scale fields", true);
        labelUndoInfo =
            named(new QLabel("Change of image size will clear undo buffer.", dialog), "labelUndoInfo");
        // The undo note gets a 7-point copy of its own font, so the dialog's font is left alone.
        QFont small = labelUndoInfo->font();
        small.setPointSize(7);
        labelUndoInfo->setFont(small);
        // check() and the label were parented to the dialog; moving them into frameResize makes
        // them hide and show with that frame.
        for (QWidget* w :
             std::initializer_list<QWidget*>{checkboxKeepAspectRatio, checkboxScaleMagnets, labelUndoInfo}) {
            w->setParent(frameResize);
            resize->addWidget(w);
        }
        main->addWidget(frameResize);

        framePlayback = named(new QWidget(dialog), "framePlayback");
        auto* playback = new QHBoxLayout(framePlayback);
        label_11 = named(new QLabel("Playback speed: ", framePlayback), "label_11");
        comboboxPlayback = named(new ComboBoxBase(framePlayback), "comboboxPlayback");
        // Editable so any speed can be typed; NoInsert keeps typed values out of the item list.
        comboboxPlayback->setEditable(true);
        comboboxPlayback->setInsertPolicy(QComboBox::NoInsert);
        comboboxPlayback->setMinimumWidth(25);
        comboboxPlayback->setFocusPolicy(Qt::ClickFocus);
        label_12 = named(new QLabel("FPS", framePlayback), "label_12");
        checkboxLoopAnim = check("checkboxLoopAnim", "Playback Looping", true);
        checkboxLoopAnim->setParent(framePlayback);
        playback->addWidget(label_11);
        playback->addWidget(comboboxPlayback);
        playback->addWidget(label_12);
        playback->addWidget(checkboxLoopAnim);
        playback->addStretch();
        main->addWidget(framePlayback);

        frameSafeBoundary = named(new QWidget(dialog), "frameSafeBoundary");
        auto* safe = new QHBoxLayout(frameSafeBoundary);
        label_6 = named(new QLabel("Safe boundary:", frameSafeBoundary), "label_6");
        spinboxSafeBoundary = named(new QSpinBox(frameSafeBoundary), "spinboxSafeBoundary");
        // Accepts 0 to 99999, starts at 100, and is shown next to a percent label.
        spinboxSafeBoundary->setRange(0, 99999);
        spinboxSafeBoundary->setValue(100);
        spinboxSafeBoundary->setFocusPolicy(Qt::StrongFocus);
        label_9 = named(new QLabel("%", frameSafeBoundary), "label_9");
        safe->addWidget(label_6);
        safe->addWidget(spinboxSafeBoundary);
        safe->addWidget(label_9);
        main->addWidget(frameSafeBoundary);

        frameBgPaper = named(new QWidget(dialog), "frameBgPaper");
        // Keeps the presets, colour and paper columns from shrinking below 320 by 88.
        frameBgPaper->setMinimumSize(320, 88);
        auto* columns = new QHBoxLayout(frameBgPaper);
        columns->setSpacing(15);
        columns->setContentsMargins(1, 1, 1, 10);
        auto* presets = new QVBoxLayout();
        label_7 = named(new QLabel("Presets:", frameBgPaper), "label_7");
        label_7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        listWidgetPreset = named(new ListWidget(frameBgPaper), "listWidgetPreset");
        listWidgetPreset->setFocusPolicy(Qt::ClickFocus);
        listWidgetPreset->setEditTriggers(QAbstractItemView::NoEditTriggers);
        listWidgetPreset->setSelectionBehavior(QAbstractItemView::SelectRows);
        listWidgetPreset->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        auto* presetRow = new QHBoxLayout();
        presetRow->setSpacing(4);
        lineEditPreset = named(new QLineEdit(frameBgPaper), "lineEditPreset");
        lineEditPreset->setFocusPolicy(Qt::StrongFocus);
        buttonNewPreset = named(new QPushButton(frameBgPaper), "buttonNewPreset");
        buttonNewPreset->setToolTip("Add Preset");
        buttonNewPreset->setIcon(QIcon(":/icons/final/hires/add-2.png"));
        buttonRemovePreset = named(new QPushButton(frameBgPaper), "buttonRemovePreset");
        buttonRemovePreset->setToolTip("Remove Preset");
        buttonRemovePreset->setIcon(QIcon(":/icons/final/hires/remove-2.png"));
        for (QPushButton* b : {buttonNewPreset, buttonRemovePreset}) {
            b->setFixedSize(24, 24);
            b->setFocusPolicy(Qt::StrongFocus);
        }
        presetRow->addWidget(lineEditPreset);
        presetRow->addWidget(buttonNewPreset);
        presetRow->addWidget(buttonRemovePreset);
        presets->addWidget(label_7);
        presets->addWidget(listWidgetPreset);
        presets->addLayout(presetRow);
        columns->addLayout(presets);

        // The colour and paper frames are children of frameBgPaper, so hiding that frame hides
        // presets, colour and paper together.
        frameBgColor = named(new QWidget(frameBgPaper), "frameBgColor");
        auto* bg = new QVBoxLayout(frameBgColor);
        label_3 = named(new QLabel("Background Color:", frameBgColor), "label_3");
        comboboxBgColor = named(new ComboBoxBase(frameBgColor), "comboboxBgColor");
        comboboxBgColor->setFocusPolicy(Qt::ClickFocus);
        buttonBgColor = named(new ColorButton(frameBgColor), "buttonBgColor");
        buttonBgColor->setFixedHeight(32);
        // The large maximum width lets the colour button stretch across its column while its
        // height stays at 32.
        buttonBgColor->setMaximumWidth(10000);
        buttonBgColor->setFocusPolicy(Qt::ClickFocus);
        bg->addWidget(label_3);
        bg->addWidget(comboboxBgColor);
        bg->addWidget(buttonBgColor);
        bg->addStretch();
        columns->addWidget(frameBgColor);

        framePaperSelect = named(new QWidget(frameBgPaper), "framePaperSelect");
        auto* paper = new QVBoxLayout(framePaperSelect);
        label_10 = named(new QLabel("Paper:", framePaperSelect), "label_10");
        label_10->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        buttonBgPaper = named(new QPushButton(framePaperSelect), "buttonBgPaper");
        buttonBgPaper->setFixedSize(86, 86);
        buttonBgPaper->setFocusPolicy(Qt::ClickFocus);
        paper->addWidget(label_10);
        paper->addWidget(buttonBgPaper);
        columns->addWidget(framePaperSelect);
        main->addWidget(frameBgPaper);

        // OK and Cancel are not wired to accept or reject here; both reach the dialog's
        // on_buttonBox_clicked slot through the connection by name.
        buttonBox =
            named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog), "buttonBox");
        buttonBox->setFocusPolicy(Qt::StrongFocus);
        main->addWidget(buttonBox);

        // Tab runs from the size and DPI boxes through safe boundary, presets and the button box
        // to the two combo boxes. Widgets with click or no focus stay outside this chain.
        QWidget::setTabOrder(spinboxWidth, spinboxHeight);
        QWidget::setTabOrder(spinboxHeight, spinboxDpi);
        QWidget::setTabOrder(spinboxDpi, spinboxSafeBoundary);
        QWidget::setTabOrder(spinboxSafeBoundary, listWidgetPreset);
        QWidget::setTabOrder(listWidgetPreset, lineEditPreset);
        QWidget::setTabOrder(lineEditPreset, buttonNewPreset);
        QWidget::setTabOrder(buttonNewPreset, buttonRemovePreset);
        QWidget::setTabOrder(buttonRemovePreset, buttonBox);
        QWidget::setTabOrder(buttonBox, comboboxBgColor);
        QWidget::setTabOrder(comboboxBgColor, comboboxPlayback);
        // Must come last, after every child is named. It searches the whole child tree,
        // buttonGroup included, for the objects the on_<name>_<signal> slots refer to.
        QMetaObject::connectSlotsByName(dialog);
    }
};
