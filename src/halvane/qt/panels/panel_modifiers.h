#pragma once

#include "common/qt/panels/parameter_listeners.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QWidget>
#include <memory>

class ActionChangeKestraFieldParametersHandler;
class ComboBoxBase;
class LayerKestra;
class Parameter;
class PainterQtInterface;
class QSlider;
class QSpinBox;

// How the field brush varies and waves its light. Every change is an undo step.
class PanelModifiers : public QWidget
{
    Q_OBJECT
public:
    explicit PanelModifiers(QWidget* parent = nullptr);
    ~PanelModifiers() override;


    enum Pair
    {
        VARIATIONS_NUMBER,
        VARIATIONS_SCALE,
        WAVE_LENGTH,
        WAVE_AMPLITUDE,
        PAIR_COUNT
    };
    QSlider* mpSliders[PAIR_COUNT];
    QSpinBox* mpSpinboxes[PAIR_COUNT];
    ComboBoxBase* mpComboboxVariationTypes;
    ComboBoxBase* mpComboboxWaveTypes;

public slots:
    // Set by the main window before PainterInitializationFinished.
    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    void PainterInitializationFinished();
    void ArtworkInitializationFinished();
    // Runs in the thread that changed the parameter.
    void OnKestraBrushParameterChanged(Parameter* parameter);
    void on_comboboxVariationTypes_currentIndexChanged(int index);
    void on_comboboxWaveTypes_currentIndexChanged(int index);

private:
    LayerKestra* FieldLayer() const;
    void EnableWave(bool on);

    PainterQtInterface* mpPainter = nullptr;
    bool mPainterInitialized = false;
    ParametersPtrMap mParametersPtrMap;
    std::unique_ptr<ActionChangeKestraFieldParametersHandler> mpActionHandler;
    ParameterListeners mListeners;
};
