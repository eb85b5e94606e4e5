/*
 * Tests that edits made through the gradients panel and the main window land on the painter's undo
 * stack as the expected number of steps, and that Undo and Redo restore the prior colour, gradient
 * or tiling state. Each panel test builds a Rig, drives the panel with clicks or a
 * MovingStarted/MovingFinished drag, then walks the painter's Actions with the undo and redo
 * helpers. One test checks HasEffect and CanMerge on ActionChangeGradient objects built directly.
 */
#include "common/painter/actions/action_change_gradient.h"
#include "common/painter/actions/action_switch_tiling.h"
#include "common/painter/actions/actions.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"
#include "common/qt/app/main_window.h"
#include "halvane/qt/colors/panel_gradients.h"
#include "support/fake_painter.h"

#include <QtTest>

namespace
{
// The painter's undo and redo: the stack steps with the creation of new actions blocked.
void undo(Actions& actions)
{
    // Creation is switched off so that the changes Undo applies are not recorded again as new
    // actions, and switched back on for the next edit.
    actions.CreateNewActions(false);
    actions.Undo();
    actions.CreateNewActions(true);
}

void redo(Actions& actions)
{
    actions.CreateNewActions(false);
    actions.Redo();
    actions.CreateNewActions(true);
}

// Undoes until nothing is left and returns the count, so a test can check how many steps were
// recorded; the stack ends fully undone.
int undo_steps(Actions& actions)
{
    int steps = 0;
    while (actions.CanUndo()) {
        undo(actions);
        ++steps;
    }
    return steps;
}

Gradient ramp(QColor const& colour)
{
    return Gradient(colour);
}

struct Rig
{
    FakePainter painter;
    Palette palette;
    PanelGradients panel;

    // The palette's kind is set and linked to the painter before SetPainter, so the panel starts
    // out showing the requested kind.
    explicit Rig(bool useGradient)
    {
        palette.mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->SetValue(useGradient);
        painter.mpPalette = &palette;
        panel.SetPainter(&painter);
    }
};
} // namespace

class TestActionChangeGradient : public QObject
{
    Q_OBJECT
private slots:
    void dragIsOneStep()
    {
        Rig rig(true);
        // This set happens outside the drag, so it is recorded as a step of its own.
        rig.panel.SetGradient(ramp(Qt::red));
        rig.panel.MovingStarted();
        for (QColor c : {QColor(Qt::green), QColor(Qt::blue), QColor(Qt::yellow)})
            rig.panel.SetGradient(ramp(c));
        rig.panel.MovingFinished();
        Actions& actions = rig.painter.mActions;

        // One undo goes back from yellow to red over the whole drag, so its three moves became a
        // single step.
        undo(actions);
        QVERIFY(rig.panel.GetGradient().IsEqualIgnoringName(ramp(Qt::red)));
        redo(actions);
        QVERIFY(rig.panel.GetGradient().IsEqualIgnoringName(ramp(Qt::yellow)));
        // The click before the drag is a step of its own; nothing else was recorded.
        QCOMPARE(undo_steps(actions), 2);
        // With every step undone, the gradient is back to its starting value, a single fully
        // transparent colour.
        QVERIFY(rig.panel.GetGradient().IsEqualIgnoringName(Gradient(QColor(0, 0, 0, 0))));
    }

    void separateClicksAreSeparateSteps()
    {
        Rig rig(false);
        rig.panel.SetBasicColor(Qt::red);
        rig.panel.SetBasicColor(Qt::blue);
        // ColorAuc takes red, green, blue and alpha, so blue reads as (0, 0, 255, 255).
        QCOMPARE(rig.palette.mBasicColor.load(), ColorAuc(0, 0, 255, 255));
        undo(rig.painter.mActions);
        QCOMPARE(rig.palette.mBasicColor.load(), ColorAuc(255, 0, 0, 255));
        QCOMPARE(rig.panel.GetCommittedColor(), QColor(Qt::red));
        // Left: the first click, which switched from the panel's gradient to a colour.
        QCOMPARE(undo_steps(rig.painter.mActions), 1);
        QVERIFY(rig.panel.IsCommittedGradient());
    }

    // A drag that turns the basic colour into a gradient and goes on changing it: the first action
    // switches the kind, the later ones merge into it, and Undo brings the colour back.
    void colourToGradientDrag()
    {
        Rig rig(false);
        rig.panel.SetBasicColor(Qt::red);
        // The flag is flipped directly on the palette, not through an action, so the first action
        // of the drag is what records the switch from colour to gradient.
        rig.palette.mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->SetValue(true);
        rig.panel.MovingStarted();
        rig.panel.SetGradient(ramp(Qt::green));
        rig.panel.SetGradient(ramp(Qt::blue));
        rig.panel.MovingFinished();
        // These direct changes after the drag are not recorded, so Undo must restore red and the
        // colour kind from the values stored in the action.
        rig.palette.mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->SetValue(false);
        rig.palette.mBasicColor = ColorAuc(1, 2, 3, 255);
        undo(rig.painter.mActions);
        QVERIFY(!rig.panel.IsCommittedGradient());
        QCOMPARE(rig.panel.GetCommittedColor(), QColor(Qt::red));
        QCOMPARE(rig.palette.mBasicColor.load(), ColorAuc(255, 0, 0, 255));
        // The step left is the first SetBasicColor click.
        QCOMPARE(undo_steps(rig.painter.mActions), 1);
    }

    void nameOnlyChangeHasNoEffect()
    {
        Rig rig(true);
        Gradient g = ramp(Qt::red);
        rig.panel.SetGradient(g);
        // Only the name differs, so the second set has no effect and adds no step.
        g.mName = "renamed";
        rig.panel.SetGradient(g);
        QCOMPARE(undo_steps(rig.painter.mActions), 1);
    }

    void hasEffectAndMerging()
    {
        ActionChangeGradient colourToGradient(nullptr, true);
        colourToGradient.SetColorBefore(Qt::red);
        colourToGradient.SetKindSwitched(true);
        // A switch of kind with no gradient after it has no effect yet; setting one, even the same
        // red, gives it an effect.
        QVERIFY(!colourToGradient.HasEffect());
        colourToGradient.SetGradientAfter(ramp(Qt::red));
        QVERIFY(colourToGradient.HasEffect());
        QCOMPARE(colourToGradient.GetType(), ActionType::ACTION_CHANGE_GRADIENT);
        // -1 shows the action is not tied to a layer.
        QCOMPARE(colourToGradient.GetLayerId(), -1);

        ActionChangeGradient later(nullptr, true);
        later.SetGradientBefore(ramp(Qt::red));
        later.SetGradientAfter(ramp(Qt::blue));
        // A later gradient-to-gradient change may merge into the switch; the reverse, a
        // colour-only action and null are refused.
        QVERIFY(colourToGradient.CanMerge(&later));
        QVERIFY(!later.CanMerge(&colourToGradient)); // a switch of kind never merges into another
        ActionChangeGradient colour(nullptr, false);
        colour.SetColorBefore(Qt::red);
        colour.SetColorAfter(Qt::blue);
        QVERIFY(!later.CanMerge(&colour));
        QVERIFY(!later.CanMerge(nullptr));
    }

    void tilingSwitch()
    {
        FakePainter painter;
        MainWindow window;
        window.SetPainter(&painter);
        // SetTiling records an ACTION_SWITCH_TILING on the painter's stack.
        window.SetTiling();
        QVERIFY(window.IsTiling());
        QVERIFY(painter.mActions.CanUndo());
        QCOMPARE(painter.mActions.GetCurrentAction()->GetType(), ActionType::ACTION_SWITCH_TILING);
        undo(painter.mActions);
        QVERIFY(!window.IsTiling());
        QVERIFY(!painter.mActions.CanUndo());
        redo(painter.mActions);
        QVERIFY(window.IsTiling());
        QVERIFY(!painter.mActions.CanRedo());
        // After the redo, the tiling switch is still the only recorded step.
        QCOMPARE(undo_steps(painter.mActions), 1);
    }
};

QTEST_MAIN(TestActionChangeGradient)
#include "test_action_change_gradient.moc"
