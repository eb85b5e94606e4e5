#pragma once

#include "common/painter/base/callbacks.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QWidget>
#include <memory>

class ActionChangeKestraFieldParametersHandler;
class ComboBoxBase;
class LayerKestra;
class Parameter;
class PainterQtInterface;
class QLabel;
class QPushButton;
class QSpinBoxWithMoreSignals;

// The scene controls: the field count with add and remove, field editing, random fields, the render
// switch and the animation render, the rendered and the target iteration count, and the render
// quality. Widget work runs in the GUI thread; the render switch's painter flags are set in the
// painter thread, which reads them.
class PanelControls : public QWidget
{
    Q_OBJECT
public:
    explicit PanelControls(QWidget* parent = nullptr);
    ~PanelControls() override;

    // The render switch (GUI thread): on continues, completes or restarts the render.
    void SetKestraRendering(bool on);

    QPushButton* mpButtonAddField;
    QPushButton* mpButtonDeleteField;
    QPushButton* mpButtonEdit;
    QPushButton* mpButtonKestraRandom;
    QPushButton* mpButtonKestraRender;
    QPushButton* mpButtonKestraRenderAnim;
    QPushButton* mpButtonCopyIterationsCount;
    QSpinBoxWithMoreSignals* mpSpinboxKestraNumMag;
    QSpinBoxWithMoreSignals* mpSpinboxKestraTargetIterations;
    QLabel* mpLabelKestraCurrentIterationsCount;
    ComboBoxBase* mpComboboxQuality;

signals:
    void ParametersChanged();
    void RenderButtonToggled(bool on);
    void AnimButtonToggled(bool on);

public slots:
    // Set by the main window before PainterInitializationFinished.
    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    void PainterInitializationFinished();
    void ArtworkInitializationFinished();
    void UpdateToolTips();
    void PrintFrameRate(float fps);
    void on_buttonKestraRandom_clicked();
    void SwitchKestraEdit();
    void SwitchKestraRender();
    void SwitchKestraRenderAnim();
    void SetDisabled(bool disabled);
    void on_spinboxKestraTargetIterations_KeyPressed(int key);
    void on_buttonKestraRender_clicked();
    void on_buttonEdit_toggled(bool checked);
    void on_buttonDeleteField_clicked();
    void on_buttonAddField_clicked();
    void on_buttonCopyIterationsCount_clicked();
    void on_buttonKestraRenderAnim_toggled(bool checked);
    void OnKestraParameterChanged(Parameter* parameter);
    void OnKestraRepaintFinished(bool, bool, bool) {}
    void OnKestraProgress(int iterations);
    void on_comboboxQuality_currentIndexChanged(QString const& text);

private:
    LayerKestra* FieldLayer() const;
    void RemoveRegistrations();

    PainterQtInterface* mpPainter = nullptr;
    bool mPainterInitialized = false;
    // What Render comes back to when the animation render ends: its state when that render began,
    // or the user's last choice during it.
    bool mRenderAfterAnimation = true;
    ParametersPtrMap mParametersPtrMap;
    std::unique_ptr<ActionChangeKestraFieldParametersHandler> mpActionHandler;
    QLabel* mpLabelFps;
    QLabel* mpLabelVersion;
    QList<QWidget*> mDisableable;

    Callbacks<bool>::CallbackWeak mEditModeCallback;
    std::weak_ptr<void const> mEditModeListLifetime;
    Callbacks<int, Parameter*>::CallbackWeak mFieldsCallback;
    std::weak_ptr<void const> mFieldsListLifetime;
    class KestraFields* mpWatchedFields = nullptr;
};
