#pragma once

#include "common/qt/panels/parameter_listeners.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QWidget>
#include <memory>

class ActionChangeKestraFieldParametersHandler;
class ColorButton;
class KestraFields;
class LayerKestra;
class Parameter;
class PainterQtInterface;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

// The light-field picture's finishing effects: opacity, tint (strength, colour, direction), glow
// and blur. Every change is an undo step; changes made anywhere (undo in the painter thread too)
// come back into the widgets in the GUI thread.
class PanelFilters : public QWidget
{
    Q_OBJECT
public:
    explicit PanelFilters(QWidget* parent = nullptr);
    ~PanelFilters() override;


    enum Pair
    {
        OPACITY,
        TINT_STRENGTH,
        GLOW_STRENGTH,
        GLOW_RADIUS,
        BLUR_RADIUS,
        PAIR_COUNT
    };
    QSlider* mpSliders[PAIR_COUNT];
    QSpinBox* mpSpinboxes[PAIR_COUNT];
    QPushButton* mpCheckboxTint;
    ColorButton* mpColorTint;
    QPushButton* mpButtonTintDirectionRotate;
    QPushButton* mpButtonKestraGlow;
    QPushButton* mpButtonKestraBlur;
    QLabel* mpLabelGlowRadius;
    QLabel* mpLabelGlowStrength;

public slots:
    // Set by the main window before PainterInitializationFinished.
    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    void PainterInitializationFinished();
    void ArtworkInitializationFinished();
    void SwitchGlow();
    void SwitchBlur();
    void SwitchTint();
    void OnKestraParameterChanged(Parameter* parameter);
    void on_colorTint_clicked();
    void on_buttonTintDirectionRotate_clicked();

private:
    LayerKestra* FieldLayer() const;
    void ShowSwitch(int id, bool on);

    PainterQtInterface* mpPainter = nullptr;
    ParametersPtrMap mParametersPtrMap;
    std::unique_ptr<ActionChangeKestraFieldParametersHandler> mpActionHandler;
    ParameterListeners mListeners;
};
