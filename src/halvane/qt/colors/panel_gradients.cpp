#include "halvane/qt/colors/panel_gradients.h"

#include "common/painter/actions/action_change_gradient.h"
#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"

#include <QMutexLocker>

PanelGradients::PanelGradients(QWidget* parent)
    : QWidget(parent)
    , mpGradient(std::make_unique<Gradient>(QColor(0, 0, 0, 0)))
    , mpCommittedGradient(std::make_unique<Gradient>(QColor(0, 0, 0, 0)))
{}

PanelGradients::~PanelGradients() = default;

Gradient PanelGradients::CopyGradient() const
{
    QMutexLocker lock(&mGradientMutex);
    return *mpGradient;
}

void PanelGradients::SetGradient(Gradient const& gradient)
{
    auto copy = std::make_shared<Gradient>(gradient);
    exec_in_gui_thread(
        [this, copy] {
            {
                QMutexLocker lock(&mGradientMutex);
                mpGradient->Set(*copy);
            }
            ApplyGradient();
        },
        "");
}

void PanelGradients::SetGradientWithoutUndo(Gradient const& gradient)
{
    auto copy = std::make_shared<Gradient>(gradient);
    exec_in_gui_thread(
        [this, copy] {
            Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr;
            if (actions)
                actions->CreateNewActions(false);
            SetGradient(*copy);
            if (actions)
                actions->CreateNewActions(true);
        },
        "");
}

void PanelGradients::SetBasicColor(QColor const& color)
{
    exec_in_gui_thread(
        [this, color] {
            {
                QMutexLocker lock(&mGradientMutex);
                mpGradient->SetDefaultFromColor(color);
            }
            if (PaletteUsesGradient())
                ApplyGradient();
            else
                ApplyBasicColor(color);
        },
        "");
}

void PanelGradients::SetBasicColorWithoutUndo(QColor const& color)
{
    exec_in_gui_thread(
        [this, color] {
            Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr;
            if (actions)
                actions->CreateNewActions(false);
            SetBasicColor(color);
            if (actions)
                actions->CreateNewActions(true);
        },
        "");
}

void PanelGradients::MovingStarted()
{
    mMovingFinished = false;
}

void PanelGradients::MovingFinished()
{
    mMovingFinished = true;
    if (Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr)
        actions->ForbidMergeIntoCurrentAction();
}

bool PanelGradients::PaletteUsesGradient() const
{
    Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr;
    return palette && palette->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->GetValue();
}

void PanelGradients::ApplyGradient()
{
    AddUndoAction(true, QColor());
    CommitState(true, QColor());
}

void PanelGradients::ApplyBasicColor(QColor const& color)
{
    if (Palette* palette = mpPainter ? mpPainter->GetPalette() : nullptr)
        palette->mBasicColor = ColorAuc(color.red(), color.green(), color.blue(), color.alpha());
    AddUndoAction(false, color);
    CommitState(false, color);
}

void PanelGradients::CommitState(bool isGradient, QColor const& color)
{
    if (isGradient)
        mpCommittedGradient->Set(*mpGradient);
    else
        mCommittedColor = color;
    mCommittedIsGradient = isGradient;
}

void PanelGradients::AddUndoAction(bool isGradient, QColor const& color)
{
    Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr;
    if (mpPendingAction || !actions)
        return;
    auto action = std::make_unique<ActionChangeGradient>(this, isGradient);
    mpPendingAction = action.get();
    if (mCommittedIsGradient)
        action->SetGradientBefore(*mpCommittedGradient);
    else
        action->SetColorBefore(mCommittedColor);
    if (isGradient)
        action->SetGradientAfter(*mpGradient);
    else
        action->SetColorAfter(color);
    action->SetKindSwitched(mCommittedIsGradient != isGradient);
    actions->AddAction(std::move(action));
    mpPendingAction = nullptr;
    if (mMovingFinished)
        actions->ForbidMergeIntoCurrentAction();
}
