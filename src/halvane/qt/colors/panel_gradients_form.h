/*
 * Holds pointers to every widget of the gradient panel, so the panel code can reach each one by
 * field instead of looking it up by object name. Every pointer starts null and stays null until
 * the form is filled in. Nothing here owns a widget: each one is a child of the panel, and Qt's
 * parent deletes it.
 */
#pragma once

#include <array>

class ColorButton;
class ColorsView;
class GradientsView;
class LabelDial;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QSplitter;
class QVBoxLayout;
class QWidget;

// The widgets of the gradient panel, by their object names; all are children of the panel.
struct PanelGradientsForm
{
    QSplitter* splitterPanels = nullptr;
    QWidget* panelGradient = nullptr;
    QFrame* frameGrad = nullptr;
    QLabel* preview = nullptr;
    // Nine colour buttons and nine check buttons, with the braces starting every slot as null.
    std::array<ColorButton*, 9> colors{};
    std::array<QPushButton*, 9> checks{};
    QPushButton* buttonOpenPalette = nullptr;
    QPushButton* buttonGradientToWhite = nullptr;
    QPushButton* buttonGradientToBlack = nullptr;
    QPushButton* buttonFlip = nullptr;
    QPushButton* buttonGradientInv = nullptr;
    QPushButton* buttonRotate = nullptr;
    LabelDial* dialHue = nullptr;
    LabelDial* dialSat = nullptr;
    LabelDial* dialLum = nullptr;
    QVBoxLayout* layoutColorSelectorG = nullptr;
    QWidget* frameGradientTiming = nullptr;
    QCheckBox* checkboxUseGradientTiming = nullptr;
    QSlider* sliderTimeValue = nullptr;
    QSpinBox* spinboxTimeValue = nullptr;
    QWidget* panelLists = nullptr;
    // A second splitter, nested in panelLists; its sizes are separate from those of
    // splitterPanels.
    QSplitter* splitterFrames = nullptr;
    QWidget* frameColorsView = nullptr;
    ColorsView* colorsView = nullptr;
    QPushButton* buttonSaveColor = nullptr;
    QPushButton* buttonRemoveColor = nullptr;
    QWidget* frameGradientsView = nullptr;
    GradientsView* gradientsView = nullptr;
    QPushButton* buttonSaveGradient = nullptr;
    QPushButton* buttonRemoveGradient = nullptr;
};
