/*
 * Builds the layers panel's widget tree in code. setupUi creates each child under the given form
 * and stacks them top to bottom: the wet-tool row, a grid with blending, opacity and lock, the
 * layer table, the paper and background-colour rows, and the row of layer buttons. It then sets
 * the texts through retranslateUi and binds the form's on_<name>_<signal> slots by object name.
 * The struct only holds raw pointers, and Qt's parent-child ownership frees every widget with the
 * form. setupUi must run once before retranslateUi or any member is read, since the pointers are
 * unset until then; three static helpers make the repeated icon buttons, eye toggles and separator
 * lines.
 */
#pragma once

#include "common/qt/colors/color_button.h"
#include "common/qt/layers/layers_view.h"
#include "common/qt/widgets/combo_box_base.h"
#include "common/qt/widgets/q_slider_click_n_go.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

// The layers panel's form: the widget tree with the object names its slots are connected by.
class Ui_PanelLayers
{
public:
    QVBoxLayout* verticalLayout;
    QWidget* buttons_28x28;
    QHBoxLayout* horizontalLayout_2;
    QPushButton* buttonShowWet;
    QPushButton* buttonWetAll;
    QPushButton* buttonDryAll;
    QPushButton* buttonFastDry;
    QFrame* lineLayer;
    QGridLayout* gridLayout;
    QLabel* label;
    ComboBoxBase* comboboxBlending;
    QLabel* label_2;
    QSliderClickNGo* sliderOpacity;
    QSpinBox* spinboxOpacity;
    QLabel* labelLock;
    QPushButton* buttonLock;
    LayersView* tableView;
    QWidget* frameBgLayer;
    QHBoxLayout* horizontalLayout_3;
    QPushButton* checkboxBgLayer;
    QPushButton* buttonBgLayer;
    QLabel* label_5;
    QWidget* frameBgColor;
    QHBoxLayout* horizontalLayout;
    QPushButton* checkboxBgColor;
    ColorButton* buttonBgColor;
    QLabel* label_3;
    QFrame* lineLayer_2;
    QHBoxLayout* layoutButtons;
    QPushButton* buttonClean;
    QPushButton* buttonExportToPhotoshop;
    QPushButton* buttonNew;
    QPushButton* buttonNewEditable;
    QPushButton* buttonDuplicate;
    QPushButton* buttonCollapse;
    QPushButton* buttonBlendToLayerBelow;
    QPushButton* buttonDelete;
    QPushButton* buttonImportImage;

    void setupUi(QWidget* form)
    {
        // retranslateUi writes the same string again as its translation context; the two are not
        // tied to each other.
        form->setObjectName("PanelLayers");
        // Starts at 214 by 526; because the minimum width is also 214, the panel never gets
        // narrower than it starts, only shorter, down to 240.
        form->resize(214, 526);
        form->setMinimumSize(214, 240);
        form->setStyleSheet(QString());
        verticalLayout = new QVBoxLayout(form);
        // No spacing and no margins, so each row sits flush against the next one and against the
        // panel's edges.
        verticalLayout->setSpacing(0);
        verticalLayout->setContentsMargins(0, 0, 0, 0);

        buttons_28x28 = new QWidget(form);
        buttons_28x28->setObjectName("buttons_28x28");
        horizontalLayout_2 = new QHBoxLayout(buttons_28x28);
        horizontalLayout_2->setSpacing(0);
        horizontalLayout_2->setContentsMargins(2, 0, 2, 1);
        buttonShowWet = IconButton(buttons_28x28, "buttonShowWet", 28, 28, ":/icons/final/hires/mrv-tools-show_wet-2.png");
        // This is the only checkable button in the row, so it alone keeps an on/off state; the
        // other three act once per click.
        buttonShowWet->setCheckable(true);
        horizontalLayout_2->addWidget(buttonShowWet);
        // The expanding spacer keeps show-wet on the left and pushes the wet, dry and fast-dry
        // buttons to the right.
        horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttonWetAll = IconButton(buttons_28x28, "buttonWetAll", 28, 28, ":/icons/final/hires/mrv-tools-wet-canvas.png");
        horizontalLayout_2->addWidget(buttonWetAll);
        buttonDryAll = IconButton(buttons_28x28, "buttonDryAll", 28, 28, ":/icons/final/hires/mrv-tools-dry-canvas.png");
        horizontalLayout_2->addWidget(buttonDryAll);
        buttonFastDry = IconButton(buttons_28x28, "buttonFastDry", 28, 28, ":/icons/final/hires/mrv-tools-fast-dry.png");
        horizontalLayout_2->addWidget(buttonFastDry);
        verticalLayout->addWidget(buttons_28x28);

        lineLayer = Line(form, "lineLayer");
        verticalLayout->addWidget(lineLayer);

        // Created without a parent; the addLayout call below makes verticalLayout its owner.
        gridLayout = new QGridLayout();
        gridLayout->setSpacing(0);
        // A negative margin leaves that side to the style's default, so only the top margin
        // follows the style here.
        gridLayout->setContentsMargins(1, -1, 0, 0);
        label = new QLabel(form);
        label->setObjectName("label");
        label->setMinimumWidth(45);
        // Rows start at 1; row 0 holds nothing and, with zero spacing, takes no height.
        gridLayout->addWidget(label, 1, 0);
        comboboxBlending = new ComboBoxBase(form);
        comboboxBlending->setObjectName("comboboxBlending");
        comboboxBlending->setMinimumHeight(18);
        // The equal minimum and maximum pin the height to 18; the width cap of 1000 only stops it
        // from growing without bound.
        comboboxBlending->setMaximumSize(1000, 18);
        // The popup shows up to 50 entries before it needs a scroll bar.
        comboboxBlending->setMaxVisibleItems(50);
        gridLayout->addWidget(comboboxBlending, 1, 1);
        label_2 = new QLabel(form);
        label_2->setObjectName("label_2");
        label_2->setMinimumWidth(45);
        gridLayout->addWidget(label_2, 2, 0);
        sliderOpacity = new QSliderClickNGo(form);
        sliderOpacity->setObjectName("sliderOpacity");
        sliderOpacity->setOrientation(Qt::Horizontal);
        gridLayout->addWidget(sliderOpacity, 2, 1);
        // No range is set here, and nothing here links the spin box to sliderOpacity; QSpinBox's
        // own default range is 0 to 99.
        spinboxOpacity = new QSpinBox(form);
        spinboxOpacity->setObjectName("spinboxOpacity");
        spinboxOpacity->setFixedSize(32, 22);
        // With no arrow buttons, the value changes by typing, keys or the wheel; WheelFocus lets
        // the wheel, as well as tab and click, give the box focus.
        spinboxOpacity->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spinboxOpacity->setFocusPolicy(Qt::WheelFocus);
        gridLayout->addWidget(spinboxOpacity, 2, 2);
        labelLock = new QLabel(form);
        labelLock->setObjectName("labelLock");
        labelLock->setMinimumWidth(45);
        gridLayout->addWidget(labelLock, 3, 0);
        buttonLock = new QPushButton(form);
        buttonLock->setObjectName("buttonLock");
        buttonLock->setCheckable(true);
        buttonLock->setFixedSize(20, 20);
        // The icon's Off image shows unlocked and its On image shows locked, so the button's
        // checked state alone picks the picture.
        QIcon lockIcon;
        lockIcon.addFile(":/icons/final/hires/layer-unlocked-small-B.png", QSize(), QIcon::Normal, QIcon::Off);
        lockIcon.addFile(":/icons/final/hires/layer-locked-small.png", QSize(), QIcon::Normal, QIcon::On);
        buttonLock->setIcon(lockIcon);
        gridLayout->addWidget(buttonLock, 3, 1);
        verticalLayout->addLayout(gridLayout);

        // Fixed 5-pixel gaps above and below the table; they never stretch.
        verticalLayout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
        tableView = new LayersView(form);
        tableView->setObjectName("tableView");
        // InternalMove lets rows be dragged to a new place, but only within this same view.
        tableView->setDragDropMode(QAbstractItemView::InternalMove);
        tableView->setAutoScroll(true);
        tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        tableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Columns cannot be narrowed below 30 pixels.
        tableView->horizontalHeader()->setMinimumSectionSize(30);
        verticalLayout->addWidget(tableView);
        verticalLayout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));

        frameBgLayer = new QWidget(form);
        frameBgLayer->setObjectName("frameBgLayer");
        horizontalLayout_3 = new QHBoxLayout(frameBgLayer);
        horizontalLayout_3->setSpacing(2);
        horizontalLayout_3->setContentsMargins(2, 0, 2, 1);
        // EyeToggle starts checked, which shows the visible-eye image.
        checkboxBgLayer = EyeToggle(frameBgLayer, "checkboxBgLayer");
        horizontalLayout_3->addWidget(checkboxBgLayer);
        // An empty icon path makes IconButton set no icon, so this button starts bare, at the same
        // 38 by 28 as the colour button below.
        buttonBgLayer = IconButton(frameBgLayer, "buttonBgLayer", 38, 28, QString());
        horizontalLayout_3->addWidget(buttonBgLayer);
        label_5 = new QLabel(frameBgLayer);
        label_5->setObjectName("label_5");
        label_5->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        horizontalLayout_3->addWidget(label_5);
        verticalLayout->addWidget(frameBgLayer);

        frameBgColor = new QWidget(form);
        frameBgColor->setObjectName("frameBgColor");
        horizontalLayout = new QHBoxLayout(frameBgColor);
        horizontalLayout->setSpacing(2);
        horizontalLayout->setContentsMargins(2, 0, 2, 1);
        checkboxBgColor = EyeToggle(frameBgColor, "checkboxBgColor");
        horizontalLayout->addWidget(checkboxBgColor);
        buttonBgColor = new ColorButton(frameBgColor);
        buttonBgColor->setObjectName("buttonBgColor");
        buttonBgColor->setFixedSize(38, 28);
        horizontalLayout->addWidget(buttonBgColor);
        label_3 = new QLabel(frameBgColor);
        label_3->setObjectName("label_3");
        label_3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        horizontalLayout->addWidget(label_3);
        verticalLayout->addWidget(frameBgColor);

        lineLayer_2 = Line(form, "lineLayer_2");
        verticalLayout->addWidget(lineLayer_2);

        layoutButtons = new QHBoxLayout();
        layoutButtons->setObjectName("layoutButtons");
        layoutButtons->setSpacing(0);
        // Only the bottom margin is left to the style.
        layoutButtons->setContentsMargins(2, 0, 2, -1);
        buttonClean = IconButton(form, "buttonClean", 24, 24, ":/icons/final/hires/layer-clean.png");
        layoutButtons->addWidget(buttonClean);
        // One of two buttons here with a separate image for the disabled state; for the others,
        // QIcon derives the disabled look from the normal image.
        buttonExportToPhotoshop = IconButton(form, "buttonExportToPhotoshop", 24, 24, ":/icons/final/layer-vk2psd.png",
                                             ":/icons/final/disabled/layer-vk2psd.png");
        layoutButtons->addWidget(buttonExportToPhotoshop);
        // The expanding spacer keeps clean and export on the left and the remaining layer buttons
        // on the right.
        layoutButtons->addItem(new QSpacerItem(1, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttonNew = IconButton(form, "buttonNew", 24, 24, ":/icons/final/hires/layer-add-2.png");
        layoutButtons->addWidget(buttonNew);
        buttonNewEditable = IconButton(form, "buttonNewEditable", 24, 24, ":/icons/final/layer-add-vector-3.png",
                                       ":/icons/final/disabled/layer-add-vector-3.png");
        layoutButtons->addWidget(buttonNewEditable);
        buttonDuplicate = IconButton(form, "buttonDuplicate", 24, 24, ":/icons/final/hires/layer-duplicate-5.png");
        layoutButtons->addWidget(buttonDuplicate);
        buttonCollapse = IconButton(form, "buttonCollapse", 24, 24, ":/icons/final/hires/layer-collapse-2.png");
        layoutButtons->addWidget(buttonCollapse);
        buttonBlendToLayerBelow =
            IconButton(form, "buttonBlendToLayerBelow", 24, 24, ":/icons/final/hires/layer-collapse-2.png");
        layoutButtons->addWidget(buttonBlendToLayerBelow);
        buttonDelete = IconButton(form, "buttonDelete", 24, 24, ":/icons/final/hires/layer-remove-2.png");
        layoutButtons->addWidget(buttonDelete);
        buttonImportImage = IconButton(form, "buttonImportImage", 24, 24, ":/icons/final/hires/layer-import.png");
        layoutButtons->addWidget(buttonImportImage);
        verticalLayout->addLayout(layoutButtons);

        // The texts are set before connectSlotsByName, and both come after every child has its
        // object name; a child named after this point would not be connected.
        retranslateUi(form);
        // Binds each slot on_<objectName>_<signal> of the form to that child's signal, searching
        // all descendants, so children of the frames, such as buttonBgColor, are found too.
        QMetaObject::connectSlotsByName(form);
    }

    // Sets only translatable texts, so it can run again on a live form; it needs the pointers that
    // setupUi filled in.
    void retranslateUi(QWidget* form)
    {
        // Every text uses the fixed context "PanelLayers", so translations are looked up under
        // that name whatever the form object is called.
        auto tr = [](char const* text) { return QCoreApplication::translate("PanelLayers", text); };
        form->setWindowTitle(tr("Form"));
        // Keys in parentheses, such as (H), are only tooltip text; nothing here binds a shortcut.
        buttonShowWet->setToolTip(tr("Show Wet (H)"));
        buttonWetAll->setToolTip(tr("Wet the Layer"));
        buttonDryAll->setToolTip(tr("Dry the Layer"));
        buttonFastDry->setToolTip(tr("Fast Dry (F) (water is removed, but layer remains wet)"));
        label->setText(tr("Blending"));
        comboboxBlending->setToolTip(tr("Layer Blending Mode"));
        label_2->setText(tr("Opacity"));
        labelLock->setText(tr("Lock"));
        buttonLock->setToolTip(tr("Lock Layer"));
        checkboxBgLayer->setToolTip(tr("Show | Hide Canvas"));
        buttonBgLayer->setToolTip(tr("Select Canvas"));
        label_5->setText(tr("Paper"));
        checkboxBgColor->setToolTip(tr("Show | Hide Background Color"));
        buttonBgColor->setToolTip(tr("Select Background Color"));
        label_3->setText(tr("Background Color"));
        buttonClean->setToolTip(tr("Clear Layer (Del)"));
        buttonExportToPhotoshop->setToolTip(tr("Export to Photoshop"));
        buttonNew->setToolTip(tr("Add Layer"));
        buttonNewEditable->setToolTip(tr("Add Vector Layer"));
        buttonDuplicate->setToolTip(tr("Duplicate Layer"));
        buttonCollapse->setToolTip(tr("Merge Layers"));
        buttonBlendToLayerBelow->setToolTip(tr("Blend to Layer Below"));
        buttonDelete->setToolTip(tr("Remove Layer"));
        buttonImportImage->setToolTip(tr("Import Image..."));
    }

private:
    // Makes a fixed-size push button whose object name drives slot binding. An empty icon leaves
    // the button without one, and disabledIcon, when given, is used only for the Disabled mode.
    static QPushButton* IconButton(QWidget* parent, char const* name, int w, int h, QString const& icon,
                                   QString const& disabledIcon = QString())
    {
        auto* button = new QPushButton(parent);
        button->setObjectName(name);
        button->setFixedSize(w, h);
        if (!icon.isEmpty()) {
            QIcon i;
            i.addFile(icon, QSize(), QIcon::Normal, QIcon::Off);
            if (!disabledIcon.isEmpty())
                i.addFile(disabledIcon, QSize(), QIcon::Disabled, QIcon::Off);
            button->setIcon(i);
        }
        return button;
    }
    // A 28 by 28 checkable button that starts checked and never takes keyboard focus; its Off
    // image is the invisible eye and its On image the visible one.
    static QPushButton* EyeToggle(QWidget* parent, char const* name)
    {
        auto* button = new QPushButton(parent);
        button->setObjectName(name);
        button->setFixedSize(28, 28);
        button->setCheckable(true);
        button->setChecked(true);
        button->setFocusPolicy(Qt::NoFocus);
        QIcon i;
        i.addFile(":/icons/final/hires/mrv-eye-invisible.png", QSize(), QIcon::Normal, QIcon::Off);
        i.addFile(":/icons/final/hires/mrv-eye-visible.png", QSize(), QIcon::Normal, QIcon::On);
        button->setIcon(i);
        return button;
    }
    // A sunken horizontal rule that separates the panel's sections.
    static QFrame* Line(QWidget* parent, char const* name)
    {
        auto* line = new QFrame(parent);
        line->setObjectName(name);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
};
