#pragma once

#include "common/qt/panels/parameter_listeners.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QWidget>
#include <memory>

class ActionChangeKestraFieldParametersHandler;
class Parameter;
class PainterQtInterface;
class QSlider;
class QSpinBox;

// The palette's contrast curve: base, peak and limit, each a slider and spin box. Every change of
// those and of the gradient target colour is an undo step.
class PanelContrast : public QWidget
{
    Q_OBJECT
public:
    explicit PanelContrast(QWidget* parent = nullptr);
    ~PanelContrast() override;


    QSlider* mpSliders[3];
    QSpinBox* mpSpinboxes[3];

public slots:
    // Set by the main window before PainterInitializationFinished.
    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    void PainterInitializationFinished();
    void ArtworkInitializationFinished();
    // Runs in the thread that changed the parameter.
    void OnPaletteParameterChanged(Parameter* parameter);

private:
    PainterQtInterface* mpPainter = nullptr;
    ParametersPtrMap mParametersPtrMap;
    std::unique_ptr<ActionChangeKestraFieldParametersHandler> mpActionHandler;
    ParameterListeners mListeners;
};
