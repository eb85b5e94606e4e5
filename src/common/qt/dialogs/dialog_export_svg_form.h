/*
 * Builds the SVG export dialog's widgets in code: setupUi creates every control on the given
 * dialog, places them in one outer grid under a fixed-size vertical layout, and wires them, and
 * retranslateUi then fills in their texts. Each setting is a header row (a sunken separator line,
 * except on the first, plus a centred label) followed by its controls, with a help hint in the
 * grid's last column. Paired sliders and spin boxes mirror each other through signal connections,
 * and radio choices enable or disable the controls that depend on them. The stroke controls report
 * to slots that the dialog itself must provide. setupUi must run before retranslateUi, which
 * dereferences the widgets it created.
 */
#pragma once

#include "common/qt/widgets/help_hint_widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

// The SVG export dialog's form.
class Ui_DialogExportSvg
{
public:
    QVBoxLayout* verticalLayout_3;
    QGridLayout* gridLayout_4;
    QVBoxLayout* layoutDetailHeader;
    QLabel* label_Detail;
    QLabel* label_5;
    QSlider* sliderDetail;
    QSpinBox* sbDetail;
    HelpHintWidget* hintDetail;
    QVBoxLayout* layoutSurfaceShapeHeader;
    QFrame* line;
    QLabel* label_Bezier_Surfaces;
    QGridLayout* gridLayout_2;
    QRadioButton* rbShapeSquare;
    QRadioButton* rbShapeLength;
    QRadioButton* rbShapeWidth;
    QButtonGroup* buttonGroup;
    HelpHintWidget* hintSurfaceShape;
    QVBoxLayout* layoutOpacityHeader;
    QFrame* line_2;
    QLabel* label_Opacity;
    QGridLayout* gridLayout_3;
    QRadioButton* rbConstantOpacity;
    QSlider* sliderOpacityConstant;
    QSpinBox* sbOpacityConstant;
    QRadioButton* rbVelkOpacity;
    QButtonGroup* buttonGroup_2;
    HelpHintWidget* hintOpacity;
    QVBoxLayout* layoutStrokeHeader;
    QFrame* line_3;
    QLabel* label_Stroke;
    QCheckBox* cbStrokeEnabled;
    HelpHintWidget* hintStroke;
    QLabel* labelStrokeWidth;
    QSlider* sliderStrokeWidth;
    QDoubleSpinBox* sbStrokeWidth;
    QLabel* labelStrokeOpacity;
    QSlider* sliderStrokeOpacity;
    QSpinBox* sbStrokeOpacity;
    QDialogButtonBox* buttonBox;

    // The dialog's own object name wins, and the form's name is used only when none was set. Every
    // widget below is created with the dialog as parent, so the dialog owns and deletes them, and
    // the layouts pass to it through verticalLayout_3.
    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName("DialogExportSvg");
        dialog->resize(325, 361);
        verticalLayout_3 = new QVBoxLayout(dialog);
        verticalLayout_3->setObjectName("verticalLayout_3");
        // SetFixedSize fixes the dialog at the layout's size hint, so the user cannot resize it
        // and the resize above only holds until the layout takes effect.
        verticalLayout_3->setSizeConstraint(QLayout::SetFixedSize);
        gridLayout_4 = new QGridLayout();
        gridLayout_4->setObjectName("gridLayout_4");
        gridLayout_4->setHorizontalSpacing(4);
        gridLayout_4->setVerticalSpacing(0);
        {
            // Only the bottom margin changes, to 10; the style's left, top and right margins are
            // read back and kept.
            int l, t, r, b;
            gridLayout_4->getContentsMargins(&l, &t, &r, &b);
            gridLayout_4->setContentsMargins(l, t, r, 10);
        }

        // Grid rows: 0 Detail header, 1 level, 2 shape header, 3 to 4 shape radios, 5 opacity
        // header, 6 to 7 opacity, 8 stroke header, 9 to 11 stroke. Headers span all four columns
        // and column 3 holds the hints.
        layoutDetailHeader = Header("layoutDetailHeader", -1, 4);
        label_Detail = HeaderLabel(dialog, "label_Detail");
        layoutDetailHeader->addWidget(label_Detail);
        gridLayout_4->addLayout(layoutDetailHeader, 0, 0, 1, 4);

        label_5 = new QLabel(dialog);
        label_5->setObjectName("label_5");
        gridLayout_4->addWidget(label_5, 1, 0);
        // The level runs from 1 to 5 and starts at 3; slider and spin box get the same range and
        // value, so their mirror connections agree from the start.
        sliderDetail = Slider(dialog, "sliderDetail", 1, 5, 3);
        gridLayout_4->addWidget(sliderDetail, 1, 1);
        sbDetail = SpinBox(dialog, "sbDetail", 1, 5, 3);
        gridLayout_4->addWidget(sbDetail, 1, 2);
        hintDetail = Hint(dialog, "hintDetail");
        gridLayout_4->addWidget(hintDetail, 1, 3);

        // Later headers begin with a separator line and use spacing 7 and vertical margins 6,
        // while the first has no line and keeps the default spacing.
        layoutSurfaceShapeHeader = Header("layoutSurfaceShapeHeader", 7, 6);
        line = Line(dialog, "line");
        label_Bezier_Surfaces = HeaderLabel(dialog, "label_Bezier_Surfaces");
        layoutSurfaceShapeHeader->addWidget(line);
        layoutSurfaceShapeHeader->addWidget(label_Bezier_Surfaces);
        gridLayout_4->addLayout(layoutSurfaceShapeHeader, 2, 0, 1, 4);

        gridLayout_2 = new QGridLayout();
        gridLayout_2->setObjectName("gridLayout_2");
        gridLayout_2->setVerticalSpacing(0);
        {
            // Only the top margin changes, to 4, which separates the radios from their header.
            int l, t, r, b;
            gridLayout_2->getContentsMargins(&l, &t, &r, &b);
            gridLayout_2->setContentsMargins(l, 4, r, b);
        }
        // Each QButtonGroup makes its radios exclusive only among themselves, so the shape and
        // opacity choices stay independent of each other.
        buttonGroup = new QButtonGroup(dialog);
        buttonGroup->setObjectName("buttonGroup");
        rbShapeSquare = Radio(dialog, "rbShapeSquare", buttonGroup);
        rbShapeSquare->setChecked(true);
        gridLayout_2->addWidget(rbShapeSquare, 0, 1);
        rbShapeLength = Radio(dialog, "rbShapeLength", buttonGroup);
        gridLayout_2->addWidget(rbShapeLength, 0, 2);
        rbShapeWidth = Radio(dialog, "rbShapeWidth", buttonGroup);
        gridLayout_2->addWidget(rbShapeWidth, 1, 2);
        gridLayout_4->addLayout(gridLayout_2, 3, 0, 2, 3);
        hintSurfaceShape = Hint(dialog, "hintSurfaceShape");
        gridLayout_4->addWidget(hintSurfaceShape, 3, 3);

        layoutOpacityHeader = Header("layoutOpacityHeader", 7, 6);
        line_2 = Line(dialog, "line_2");
        label_Opacity = HeaderLabel(dialog, "label_Opacity");
        layoutOpacityHeader->addWidget(line_2);
        layoutOpacityHeader->addWidget(label_Opacity);
        gridLayout_4->addLayout(layoutOpacityHeader, 5, 0, 1, 4);

        gridLayout_3 = new QGridLayout();
        gridLayout_3->setObjectName("gridLayout_3");
        gridLayout_3->setHorizontalSpacing(4);
        gridLayout_3->setVerticalSpacing(0);
        {
            // Top and bottom margins are zeroed so the opacity rows sit tight under their header.
            int l, t, r, b;
            gridLayout_3->getContentsMargins(&l, &t, &r, &b);
            gridLayout_3->setContentsMargins(l, 0, r, 0);
        }
        buttonGroup_2 = new QButtonGroup(dialog);
        buttonGroup_2->setObjectName("buttonGroup_2");
        rbConstantOpacity = Radio(dialog, "rbConstantOpacity", buttonGroup_2);
        gridLayout_3->addWidget(rbConstantOpacity, 0, 0);
        sliderOpacityConstant = Slider(dialog, "sliderOpacityConstant", 0, 100, 50);
        // The constant-opacity slider and spin box start disabled because Velk is checked below.
        // They follow rbConstantOpacity's toggled signal, which fires only on a change, so this
        // initial state must match the initial check.
        sliderOpacityConstant->setEnabled(false);
        gridLayout_3->addWidget(sliderOpacityConstant, 0, 1);
        sbOpacityConstant = SpinBox(dialog, "sbOpacityConstant", 0, 100, 50);
        sbOpacityConstant->setEnabled(false);
        gridLayout_3->addWidget(sbOpacityConstant, 0, 2);
        rbVelkOpacity = Radio(dialog, "rbVelkOpacity", buttonGroup_2);
        rbVelkOpacity->setChecked(true);
        gridLayout_3->addWidget(rbVelkOpacity, 1, 0);
        gridLayout_4->addLayout(gridLayout_3, 6, 0, 2, 3);
        hintOpacity = Hint(dialog, "hintOpacity");
        gridLayout_4->addWidget(hintOpacity, 6, 3);

        layoutStrokeHeader = Header("layoutStrokeHeader", 7, 6);
        line_3 = Line(dialog, "line_3");
        label_Stroke = HeaderLabel(dialog, "label_Stroke");
        layoutStrokeHeader->addWidget(line_3);
        layoutStrokeHeader->addWidget(label_Stroke);
        gridLayout_4->addLayout(layoutStrokeHeader, 8, 0, 1, 4);

        // The stroke checkbox spans two columns. The width and opacity rows under it start
        // disabled, and enabling them is left to the dialog's OnStrokeEnabledToggled slot.
        cbStrokeEnabled = new QCheckBox(dialog);
        cbStrokeEnabled->setObjectName("cbStrokeEnabled");
        gridLayout_4->addWidget(cbStrokeEnabled, 9, 0, 1, 2);
        hintStroke = Hint(dialog, "hintStroke");
        gridLayout_4->addWidget(hintStroke, 9, 3);
        labelStrokeWidth = new QLabel(dialog);
        labelStrokeWidth->setObjectName("labelStrokeWidth");
        labelStrokeWidth->setEnabled(false);
        gridLayout_4->addWidget(labelStrokeWidth, 10, 0);
        // The stroke width slider moves in whole steps over 0 to 1000, while its spin box is a
        // double from 0 to 5. Both report to dialog slots rather than to each other, so any
        // conversion between them happens in those slots.
        sliderStrokeWidth = Slider(dialog, "sliderStrokeWidth", 0, 1000, 20);
        sliderStrokeWidth->setEnabled(false);
        gridLayout_4->addWidget(sliderStrokeWidth, 10, 1);
        sbStrokeWidth = new QDoubleSpinBox(dialog);
        sbStrokeWidth->setObjectName("sbStrokeWidth");
        sbStrokeWidth->setEnabled(false);
        sbStrokeWidth->setFixedSize(32, 22);
        sbStrokeWidth->setButtonSymbols(QAbstractSpinBox::NoButtons);
        sbStrokeWidth->setDecimals(2);
        sbStrokeWidth->setRange(0.0, 5.0);
        sbStrokeWidth->setSingleStep(0.5);
        sbStrokeWidth->setValue(0.2);
        gridLayout_4->addWidget(sbStrokeWidth, 10, 2);
        labelStrokeOpacity = new QLabel(dialog);
        labelStrokeOpacity->setObjectName("labelStrokeOpacity");
        labelStrokeOpacity->setEnabled(false);
        gridLayout_4->addWidget(labelStrokeOpacity, 11, 0);
        // Stroke opacity starts fully at 100, which the range-before-value order in Slider and
        // SpinBox lets through unclamped.
        sliderStrokeOpacity = Slider(dialog, "sliderStrokeOpacity", 0, 100, 100);
        sliderStrokeOpacity->setEnabled(false);
        gridLayout_4->addWidget(sliderStrokeOpacity, 11, 1);
        sbStrokeOpacity = SpinBox(dialog, "sbStrokeOpacity", 0, 100, 100);
        sbStrokeOpacity->setEnabled(false);
        gridLayout_4->addWidget(sbStrokeOpacity, 11, 2);

        verticalLayout_3->addLayout(gridLayout_4);
        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setObjectName("buttonBox");
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
        buttonBox->setCenterButtons(true);
        verticalLayout_3->addWidget(buttonBox);

        retranslateUi(dialog);

        // Old-style SIGNAL and SLOT strings are matched at run time, so a renamed or missing slot
        // fails only with a warning then, not at compile time.
        QObject::connect(buttonBox, SIGNAL(accepted()), dialog, SLOT(accept()));
        QObject::connect(buttonBox, SIGNAL(rejected()), dialog, SLOT(reject()));
        // Each slider and spin box pair is connected both ways. setValue emits valueChanged only
        // when the value really changes, so moving the slider from 3 to 4 sets the spin box to 4,
        // and its echo back to the slider is a no-op rather than a loop.
        QObject::connect(sliderDetail, SIGNAL(valueChanged(int)), sbDetail, SLOT(setValue(int)));
        QObject::connect(sbDetail, SIGNAL(valueChanged(int)), sliderDetail, SLOT(setValue(int)));
        QObject::connect(sliderOpacityConstant, SIGNAL(valueChanged(int)), sbOpacityConstant, SLOT(setValue(int)));
        QObject::connect(sliderStrokeWidth, SIGNAL(valueChanged(int)), dialog, SLOT(OnStrokeWidthChanged(int)));
        QObject::connect(sliderStrokeOpacity, SIGNAL(valueChanged(int)), sbStrokeOpacity, SLOT(setValue(int)));
        QObject::connect(sbStrokeWidth, SIGNAL(valueChanged(double)), dialog, SLOT(OnStrokeWidthChanged(double)));
        // Toggling Constant enables or disables both constant-opacity controls; choosing Velk
        // unchecks Constant and so disables them.
        QObject::connect(rbConstantOpacity, SIGNAL(toggled(bool)), sliderOpacityConstant, SLOT(setEnabled(bool)));
        QObject::connect(rbConstantOpacity, SIGNAL(toggled(bool)), sbOpacityConstant, SLOT(setEnabled(bool)));
        QObject::connect(sbOpacityConstant, SIGNAL(valueChanged(int)), sliderOpacityConstant, SLOT(setValue(int)));
        QObject::connect(sbStrokeOpacity, SIGNAL(valueChanged(int)), sliderStrokeOpacity, SLOT(setValue(int)));
        QObject::connect(cbStrokeEnabled, SIGNAL(toggled(bool)), dialog, SLOT(OnStrokeEnabledToggled(bool)));
        // This must come last: it connects dialog slots named on_<objectName>_<signal> to the
        // children found by object name, so every child needs its name first.
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        // Texts are looked up under the DialogExportSvg context. Calling this again after a
        // language change re-reads every text.
        auto tr = [](char const* text) { return QCoreApplication::translate("DialogExportSvg", text); };
        dialog->setWindowTitle(tr("Export Layer to SVG"));
        label_Detail->setText(tr("Detail"));
        label_5->setText(tr("Level"));
        hintDetail->setText(tr("TextLabel"));
        label_Bezier_Surfaces->setText(tr("Surface Shape"));
        rbShapeSquare->setText(tr("Square"));
        rbShapeLength->setText(tr("Horizontal slices"));
        rbShapeWidth->setText(tr("Vertical slices"));
        hintSurfaceShape->setText(tr("TextLabel"));
        label_Opacity->setText(tr("Opacity"));
        rbConstantOpacity->setText(tr("Constant"));
        rbVelkOpacity->setText(tr("Velk"));
        hintOpacity->setText(tr("TextLabel"));
        label_Stroke->setText(tr("Stroke"));
        cbStrokeEnabled->setText(tr("Enabled"));
        hintStroke->setText(tr("TextLabel"));
        labelStrokeWidth->setText(tr("Width"));
        labelStrokeOpacity->setText(tr("Opacity"));
    }

private:
    // A negative spacing keeps the style's default. The margin sets both top and bottom, while
    // left and right stay as the style gives them. The layout has no parent until it is added to
    // the grid, which then owns it.
    static QVBoxLayout* Header(char const* name, int spacing, int margin)
    {
        QVBoxLayout* l = new QVBoxLayout();
        l->setObjectName(name);
        if (spacing >= 0)
            l->setSpacing(spacing);
        int left, top, right, bottom;
        l->getContentsMargins(&left, &top, &right, &bottom);
        l->setContentsMargins(left, margin, right, margin);
        return l;
    }
    // Equal minimum and maximum pin header labels to exactly 15 pixels high.
    static QLabel* HeaderLabel(QWidget* parent, char const* name)
    {
        QLabel* l = new QLabel(parent);
        l->setObjectName(name);
        l->setMinimumHeight(15);
        l->setMaximumHeight(15);
        l->setAlignment(Qt::AlignCenter);
        return l;
    }
    static QFrame* Line(QWidget* parent, char const* name)
    {
        QFrame* f = new QFrame(parent);
        f->setObjectName(name);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    }
    static QSlider* Slider(QWidget* parent, char const* name, int min, int max, int value)
    {
        QSlider* s = new QSlider(Qt::Horizontal, parent);
        s->setObjectName(name);
        // The range is set before the value because a new QSlider starts with range 0 to 99.
        // Setting 100 first would clamp it to 99, so sliderStrokeOpacity would start at 99.
        s->setRange(min, max);
        s->setValue(value);
        return s;
    }
    static QSpinBox* SpinBox(QWidget* parent, char const* name, int min, int max, int value)
    {
        QSpinBox* s = new QSpinBox(parent);
        s->setObjectName(name);
        // Spin boxes are a fixed 32 by 22 with no arrow buttons, so they are edited by typing or
        // through their slider.
        s->setFixedSize(32, 22);
        s->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Same order as in Slider: a new QSpinBox also ranges 0 to 99, so sbStrokeOpacity's 100
        // would otherwise become 99.
        s->setRange(min, max);
        s->setValue(value);
        return s;
    }
    static QRadioButton* Radio(QWidget* parent, char const* name, QButtonGroup* group)
    {
        QRadioButton* r = new QRadioButton(parent);
        r->setObjectName(name);
        // The group only enforces exclusivity; the button still belongs to its parent widget.
        group->addButton(r);
        return r;
    }
    static HelpHintWidget* Hint(QWidget* parent, char const* name)
    {
        HelpHintWidget* h = new HelpHintWidget(parent);
        h->setObjectName(name);
        return h;
    }
};
