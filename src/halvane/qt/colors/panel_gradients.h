#pragma once

#include "common/painter/actions/undo_targets.h"

#include <QColor>
#include <QMutex>
#include <QWidget>
#include <memory>

class ActionChangeGradient;
class Gradient;
class PainterQtInterface;

// The gradient panel: the one edited gradient and the basic colour, and the undo bookkeeping of
// their changes. Changes made between MovingStarted and MovingFinished (a drag) become one undo
// step; any other change is its own step.
class PanelGradients : public QWidget, public GradientUndoTarget
{
    Q_OBJECT
public:
    explicit PanelGradients(QWidget* parent = nullptr);
    ~PanelGradients() override;

    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    // GUI thread only.
    Gradient const& GetGradient() const { return *mpGradient; }
    // From any thread: the painter's render reads the gradient while this panel edits it.
    Gradient CopyGradient() const;
    // The state the next undo step starts from.
    bool IsCommittedGradient() const { return mCommittedIsGradient; }
    QColor GetCommittedColor() const { return mCommittedColor; }

public slots:
    // Callable from any thread; the work runs in the GUI thread.
    void SetGradient(Gradient const& gradient);
    void SetGradientWithoutUndo(Gradient const& gradient) override;
    void SetBasicColor(QColor const& color);
    void SetBasicColorWithoutUndo(QColor const& color) override;
    void MovingStarted();
    void MovingFinished();

signals:
    // The palette changed; the painter recolours the light field.
    void ParametersChanged();

private:
    void ApplyGradient();
    void ApplyBasicColor(QColor const& color);
    void AddUndoAction(bool isGradient, QColor const& color);
    void CommitState(bool isGradient, QColor const& color);
    bool PaletteUsesGradient() const;

    PainterQtInterface* mpPainter = nullptr;
    // Written in the GUI thread under mGradientMutex.
    std::unique_ptr<Gradient> mpGradient;
    mutable QMutex mGradientMutex;
    std::unique_ptr<Gradient> mpCommittedGradient;
    QColor mCommittedColor;
    bool mCommittedIsGradient = true;
    ActionChangeGradient* mpPendingAction = nullptr;
    bool mMovingFinished = true;
};
