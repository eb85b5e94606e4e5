#pragma once

#include "common/painter/base/callbacks.h"

#include <QWidget>
#include <array>
#include <atomic>
#include <memory>
#include <unordered_set>
#include <vector>

class ActionChangeKestraFieldParametersHandler;
class KestraFields;
class LayerKestra;
class Parameter;
class PainterQtInterface;
class QDoubleSpinBox;
class QDoubleSpinBoxWithMoreSignals;
class QLabel;

// The parameters of the fields selected on the canvas: position, force, intensity and cut-off. One
// field shows its values; several show a common value or a blank box. A typed value is written into
// every selected field, a step on a blank box moves each by the step; each edit is one undo step.
// Values are shown in artwork units (times the canvas's sample factor).
//
// Everything here runs in the GUI thread except OnKestraFieldParameterChanged, which runs where the
// parameter changed (the painter thread during undo) and only touches the handler's locked records
// before handing the rest to the GUI thread.
class PanelParameters : public QWidget
{
    Q_OBJECT
public:
    explicit PanelParameters(QWidget* parent = nullptr);
    ~PanelParameters() override;


    bool eventFilter(QObject* watched, QEvent* event) override;

    enum Box
    {
        POS_X,
        POS_Y,
        MASS,
        DIST_Z,
        DIST_LENGTH,
        BOX_COUNT
    };
    QDoubleSpinBoxWithMoreSignals* GetSpinbox(Box box) const { return mBoxes[size_t(box)]; }
    bool ActionsCreated() const { return mActionsCreated; }

public slots:
    // Set by the main window before PainterInitializationFinished.
    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    void PainterInitializationFinished();
    void ArtworkInitializationFinished();
    void OnKestraFieldParameterChanged(Parameter* parameter);
    void OnSpinboxStepBy(QDoubleSpinBoxWithMoreSignals* spinbox, int steps);
    void UpdateWidgetsFromSelection(std::unordered_set<int> const& selection);

private:
    void OnValueChanged(Box box, double value);
    void ApplyValueToSelectedFields(Box box, float value);
    void StepSelectedFields(Box box, int steps);
    // One undo step for the written parameters; true when the stack took it.
    bool CreateActions(std::vector<Parameter*> const& written);
    // Brings the box to the selected fields' common value, or blank when they differ.
    void RefreshBox(Box box, bool force);
    void SetWidgetsEnabled(bool enabled);
    void RemoveFieldCallbacks();

    LayerKestra* FieldLayer() const;
    float SampleFactor() const;
    std::unordered_set<int> Selection() const;
    Parameter* FieldParameter(KestraFields* fields, int slot, Box box) const;
    // The value a box shows for one field (before the sample factor).
    float FieldValue(KestraFields* fields, int slot, Box box) const;

    PainterQtInterface* mpPainter = nullptr;
    bool mPainterInitialized = false;
    std::array<QDoubleSpinBoxWithMoreSignals*, BOX_COUNT> mBoxes{};
    std::array<QLabel*, BOX_COUNT> mLabels{};
    std::unique_ptr<ActionChangeKestraFieldParametersHandler> mpActionHandler;
    // Set only while the panel itself writes a field parameter, in the GUI thread: a notification
    // then is its own write's. Cleared after every write, changed or not.
    bool mOwnWrite = false;
    bool mStepping = false;
    // Whether the last edit made an undo step whose keys a focus-out writes. A change made elsewhere
    // (undo, redo, the canvas) clears it, in whichever thread makes it: the keys would no longer be
    // the edit's.
    std::atomic<bool> mActionsCreated{false};
    // Set by such a change too: the next edit starts a step of its own, from the values as they are
    // then, not one merged into an edit from before the change.
    std::atomic<bool> mChangedElsewhere{false};
    std::unordered_set<int> mSelection;

    // Registrations, removed when the panel goes or the fields change.
    Callbacks<std::unordered_set<int> const&>::CallbackWeak mSelectionCallback;
    std::weak_ptr<void const> mSelectionListLifetime;
    Callbacks<int, Parameter*>::CallbackWeak mFieldsCallback;
    std::weak_ptr<void const> mFieldsListLifetime;
    KestraFields* mpWatchedFields = nullptr;
};

// The blank state of a spin box: special text " " and a minimum one step below the normal one.
void SetSpinboxBlankMode(bool blank, QDoubleSpinBox* spinbox, float minimum);
void ShowSpinboxBlank(bool blank, QDoubleSpinBox* spinbox, float minimum);
bool IsSpinboxBlank(QDoubleSpinBox* spinbox);
bool IsBlankValue(float value, QDoubleSpinBox* spinbox);
