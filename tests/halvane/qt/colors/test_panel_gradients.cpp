// The gradient panel over a real painter with a light-field and a bitmap layer.
#include "common/painter/actions/actions.h"
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/dbg.h"
#include "common/painter/base/delayed_events.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/colors/color_selector_interface.h"
#include "common/qt/colors/colors_model.h"
#include "common/qt/colors/colors_view.h"
#include "common/qt/dialogs/dialog_question.h"
#include "common/qt/widgets/label_dial.h"
#include "halvane/qt/colors/gradients_model.h"
#include "halvane/qt/colors/gradients_view.h"
#include "halvane/qt/colors/panel_gradients.h"
#include "halvane/qt/colors/panel_gradients_form.h"
#include "support/drain_queues.h"
#include "support/halvane_artwork.h"
#include "support/modal_closer.h"

#include "../../../common/qt/colors/color_drop.h"

#include "../../../common/qt/dialogs/modal_answer.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>
#include <iostream>
#include <memory>
#include <sstream>

namespace
{
// A panel set up as the main window does it: new undo actions blocked while it is wired.
struct Rig
{
    // Builds the panel around a 120 by 80 artwork. With withPainter false, the panel has no
    // painter until Connect is called, which the tests of input before set-up rely on.
    explicit Rig(bool withPainter = true)
    {
        panel.resize(240, 560);
        if (withPainter)
            Connect();
    }
    // Undo recording is switched off around SetPainter and PainterInitializationFinished and back
    // on after, so the set-up itself records no step; setUpLeavesNoStepAndMapsTheLength expects a
    // count of 0.
    void Connect()
    {
        Actions* actions = art.painter.GetActions();
        actions->CreateNewActions(false);
        panel.SetPainter(&art.painter);
        panel.PainterInitializationFinished();
        actions->CreateNewActions(true);
    }
    Palette* palette() { return art.painter.GetPalette(); }
    PanelGradientsForm& ui() { return *panel.Form(); }
    // The number of recorded undo steps, which most tests use to count edits.
    int Steps() { return art.painter.GetActions()->GetCount(); }
    // Where a render pass would run the palette's queued work.
    std::vector<ColorAuc> Table()
    {
        // UpdateTargetVars runs the palette's queued work, so the returned copy of mColors shows
        // what a queued gradient change has made of the table.
        palette()->UpdateTargetVars();
        return palette()->mColors;
    }
    // Clicks the colour button of that stop; stops are indexed from 0, and the tests use up to 8.
    void Press(int stop) { QTest::mouseClick(ui().colors[size_t(stop)], Qt::LeftButton); }
    // Shown tall enough that neither part is held at its minimum, then split from the settings.
    bool ShowTallAndSplit()
    {
        panel.resize(260, 1600);
        panel.show();
        if (!QTest::qWaitForWindowExposed(&panel))
            return false;
        // Repeats the set-up step once the window is exposed, with recording off as in Connect.
        // Returns false if the window never shows, and callers turn that into a failure.
        art.painter.GetActions()->CreateNewActions(false);
        panel.PainterInitializationFinished();
        art.painter.GetActions()->CreateNewActions(true);
        return true;
    }

    HalvaneArtwork<> art{120, 80};
    PanelGradients panel;
};

// Shorthand for a gradient built from one colour. Two ramps of the same colour compare equal under
// IsEqualIgnoringName, which many checks rely on.
Gradient ramp(QColor const& c)
{
    return Gradient(c);
}

// The largest difference over red, green and blue, ignoring alpha; (200,120,40) against
// (201,118,40) gives 2.
int colour_distance(ColorAuc const& a, ColorAuc const& b)
{
    return std::max({std::abs(int(a.r) - int(b.r)), std::abs(int(a.g) - int(b.g)), std::abs(int(a.b) - int(b.b))});
}
} // namespace

class TestPanelGradients : public QObject
{
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations for the whole run, before any test saves
    // presets.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Each test starts with no saved gradients or colours and no stored palette settings, so
    // presets and splitter sizes from one test do not reach the next.
    void init()
    {
        QDir(data_location() + "/Gradients").removeRecursively();
        QDir(data_location() + "/Colors").removeRecursively();
        Settings().remove("palette");
    }

    void setUpLeavesNoStepAndMapsTheLength()
    {
        Rig rig;
        QCOMPARE(rig.Steps(), 0);
        // The speed parameter's range map reads 1 to 10. Its value and the spinbox's 3 are what
        // the set-up leaves. Gradient timing is on, though its frame is hidden.
        ParameterFloat* speed = rig.palette()->mParameters.GetFloat(PaletteParameterIds::GRADIENT_SPEED);
        QCOMPARE(speed->GetRangeMap()->mInMin, 1.0f);
        QCOMPARE(speed->GetRangeMap()->mInMax, 10.0f);
        QVERIFY(std::abs(speed->GetValue() - 12.6667f) < 0.001f);
        QVERIFY(rig.palette()->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT_TIMING)->GetValue());
        QCOMPARE(rig.ui().spinboxTimeValue->value(), 3);
        QVERIFY(rig.ui().frameGradientTiming->isHidden());
        // Each tool button carries an icon that renders at the requested 24 by 24.
        for (QPushButton* b : {rig.ui().buttonOpenPalette, rig.ui().buttonGradientToWhite, rig.ui().buttonGradientToBlack,
                               rig.ui().buttonFlip, rig.ui().buttonGradientInv, rig.ui().buttonRotate})
            QCOMPARE(b->icon().pixmap(24, 24).size(), QSize(24, 24));
    }

    void firstStartSplitsThePanelsEvenly()
    {
        Rig rig;
        QVERIFY(rig.ShowTallAndSplit());
        // With no sizes stored, both splitters divide their two parts to within one pixel.
        for (QSplitter* s : {rig.ui().splitterPanels, rig.ui().splitterFrames}) {
            QList<int> const sizes = s->sizes();
            QVERIFY2(qAbs(sizes[0] - sizes[1]) <= 1, qPrintable(QString("%1 %2 %3").arg(s->objectName()).arg(sizes[0]).arg(sizes[1])));
        }
        // With PANEL_SHOT set, the shown panel is saved to that path for a look by eye; the test
        // passes either way.
        if (qEnvironmentVariableIsSet("PANEL_SHOT"))
            rig.panel.grab().save(qgetenv("PANEL_SHOT"));
    }

    // A stored size past int is the nearer bound, not its low 32 bits (1).
    void storedSplitSizesPastIntTakeTheBound()
    {
        // 4294967297 is 2^32 + 1, whose low 32 bits are 1. Taken as the nearer bound instead, the
        // first part ends larger than the second's 400.
        Settings().setValue("palette/splitter_panels_size_0", "4294967297");
        Settings().setValue("palette/splitter_panels_size_1", "400");
        Rig rig;
        QVERIFY(rig.ShowTallAndSplit());
        QList<int> const sizes = rig.ui().splitterPanels->sizes();
        QVERIFY2(sizes[0] > sizes[1], qPrintable(QString("%1 %2").arg(sizes[0]).arg(sizes[1])));
    }

    // A press, six moves and a release in the colour selector must record exactly one undo step,
    // and one Undo must restore the table read before.
    void dragInTheSelectorIsOneStepAndUndoGivesTheTableBack()
    {
        Rig rig;
        rig.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.panel));
        std::vector<ColorAuc> const before = rig.Table();
        QWidget* selector = rig.panel.GetColorSelector();
        QRect const r = selector->rect();
        QPoint const from(r.width() / 4, r.height() / 3);
        QTest::mousePress(selector, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 6; ++i) {
            // Built by hand so each move carries the held left button.
            QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(i * 3, i * 2)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(selector, &move);
        }
        QTest::mouseRelease(selector, Qt::LeftButton, Qt::NoModifier, from + QPoint(18, 12));
        QCOMPARE(rig.Steps(), 1);
        QVERIFY(rig.Table() != before);
        rig.art.painter.Undo();
        QVERIFY(rig.Table() == before);
    }

    // Each click on another stop is a step of its own, and the last stop clicked becomes current.
    void clicksOnTwoStopsAreTwoSteps()
    {
        Rig rig;
        rig.Press(3);
        rig.Press(5);
        QCOMPARE(rig.Steps(), 2);
        QCOMPARE(rig.panel.CurrentStop(), 5);
    }

    // SetGradient from a plain thread does not change the panel at once. Right after the thread
    // ends, the gradient is still the old one with no step. It arrives later through the event
    // loop as one step, and the last stop's button shows the new colour.
    void setGradientFromThePainterThreadAppliesLater()
    {
        Rig rig;
        Gradient const red = ramp(Qt::red);
        std::unique_ptr<QThread> t(QThread::create([&] { rig.panel.SetGradient(red); }));
        t->start();
        QVERIFY(t->wait(10000));
        QVERIFY(!rig.panel.GetGradient().IsEqualIgnoringName(red));
        QCOMPARE(rig.Steps(), 0);
        QTRY_VERIFY(rig.panel.GetGradient().IsEqualIgnoringName(red));
        QCOMPARE(rig.Steps(), 1);
        QCOMPARE(rig.ui().colors[8]->GetColor(), red.mColors[8]);
    }

    // The WithoutUndo setters move what Undo returns to without recording a step. After blue is
    // set without undo and green with it, one Undo gives blue. With USE_GRADIENT off, a basic
    // colour set without undo leaves the committed state as plain yellow rather than a gradient.
    void settersWithoutUndoMoveTheCommittedState()
    {
        Rig rig;
        rig.panel.SetGradientWithoutUndo(ramp(Qt::blue));
        QCOMPARE(rig.Steps(), 0);
        rig.panel.SetGradient(ramp(Qt::green));
        QCOMPARE(rig.Steps(), 1);
        rig.art.painter.Undo();
        QVERIFY(rig.panel.GetGradient().IsEqualIgnoringName(ramp(Qt::blue)));

        rig.palette()->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->SetValue(false);
        int const steps = rig.Steps();
        rig.panel.SetBasicColorWithoutUndo(Qt::yellow);
        QCOMPARE(rig.Steps(), steps);
        QVERIFY(!rig.panel.IsCommittedGradient());
        QCOMPARE(rig.panel.GetCommittedColor(), QColor(Qt::yellow));
    }

    // An artwork's gradient that the painter hands over is no edit: no step, no change reported back.
    void theGradientOfAnOpenedArtworkIsNoEdit()
    {
        Rig rig;
        QSignalSpy changed(&rig.panel, &PanelGradients::ParametersChanged);
        std::vector<ColorAuc> const before = rig.Table();
        rig.panel.SetGradientFromPainter(ramp(Qt::red));
        QVERIFY(rig.panel.GetGradient().IsEqualIgnoringName(ramp(Qt::red)));
        QCOMPARE(rig.Steps(), 0);
        QCOMPARE(changed.count(), 0);
        // The palette's table still changes, even though the panel reports nothing.
        QVERIFY(rig.Table() != before);
        rig.panel.SetGradient(ramp(Qt::blue));
        QCOMPARE(rig.Steps(), 1);
        QCOMPARE(changed.count(), 1);
        rig.art.painter.Undo();
        QVERIFY(rig.panel.GetGradient().IsEqualIgnoringName(ramp(Qt::red)));
    }

    // A palette value set elsewhere (an opened file, the contrast panel) is followed: the table is
    // made anew and the painter told to recolour, with no step and no edit reported; a fade
    // button of the panel's own is an edit.
    void paletteValuesSetElsewhereAreNoEdit_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("newTable"); // the limit scales the render, not the table
        QTest::newRow("contrast base") << int(PaletteParameterIds::GRADIENT_EXP_COEFF1) << 1.25f << true;
        QTest::newRow("contrast peak") << int(PaletteParameterIds::GRADIENT_EXP_COEFF2) << 3.5f << true;
        QTest::newRow("contrast limit") << int(PaletteParameterIds::GRADIENT_NORM_MAX) << 0.5f << false;
        QTest::newRow("target colour black") << int(PaletteParameterIds::GRADIENT_TARGET_COLOR) << 1.0f << true;
        QTest::newRow("target colour white") << int(PaletteParameterIds::GRADIENT_TARGET_COLOR) << 2.0f << true;
    }
    void paletteValuesSetElsewhereAreNoEdit()
    {
        QFETCH(int, id);
        QFETCH(float, value);
        QFETCH(bool, newTable);
        Rig rig;
        QSignalSpy edited(&rig.panel, &PanelGradients::ParametersChanged);
        QSignalSpy refreshed(&rig.panel, &PanelGradients::PaletteRefreshed);
        std::vector<ColorAuc> const before = rig.Table();
        Parameter* parameter = rig.palette()->mParameters.Get(PaletteParameterIds::Enum(id));
        // GRADIENT_TARGET_COLOR is an enum parameter, so it receives the row's value as an int, 1
        // or 2; the other rows set floats.
        if (auto* number = dynamic_cast<ParameterFloat*>(parameter))
            number->SetValue(value);
        else
            static_cast<ParameterEnum*>(parameter)->SetValue(int(value));
        // Polled, since the refresh may arrive later; only PaletteRefreshed may fire, never
        // ParametersChanged.
        QTRY_VERIFY(refreshed.count() > 0);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(rig.Steps(), 0);
        // Every row except the limit changes the table.
        QCOMPARE(rig.Table() != before, newTable);
        // Clicking the to-black button is the panel's own edit, so it does emit ParametersChanged.
        QTest::mouseClick(rig.ui().buttonGradientToBlack, Qt::LeftButton);
        QVERIFY(edited.count() > 0);
    }

    // A gradient that differs only in its name counts as unchanged and records no step.
    void anEqualGradientWithAnotherNameAddsNothing()
    {
        Rig rig;
        Gradient g = rig.panel.GetGradient();
        g.mName = "another";
        rig.panel.SetGradient(g);
        QCOMPARE(rig.Steps(), 0);
    }

    void iconSizesFollowTheDpi_data()
    {
        QTest::addColumn<float>("dpi");
        QTest::addColumn<QSize>("swatch");
        QTest::addColumn<QSize>("gradient");
        // At 96 dpi swatches are 16 square and gradient cells 42 by 16. At 144 dpi everything is
        // one and a half times that: 24 square, and 63 by 24.
        QTest::newRow("96") << 96.0f << QSize(16, 16) << QSize(42, 16);
        QTest::newRow("144") << 144.0f << QSize(24, 24) << QSize(63, 24);
    }
    void iconSizesFollowTheDpi()
    {
        QFETCH(float, dpi);
        QFETCH(QSize, swatch);
        QFETCH(QSize, gradient);
        Rig rig;
        DpiManager::Instance().SetDpi(dpi);
        QCOMPARE(rig.ui().colorsView->iconSize(), swatch);
        QCOMPARE(rig.panel.GetColorsModel()->SwatchSize(), swatch.width());
        QCOMPARE(rig.ui().gradientsView->iconSize(), gradient);
        QCOMPARE(rig.panel.GetGradientsModel()->mIconSize, gradient);
        // DpiManager is process-wide, so the dpi goes back to 96 for the tests that follow.
        DpiManager::Instance().SetDpi(96.0f);
    }

    // Presses and a SetGradient before Connect record no step. The gradient is kept, but it
    // reaches the palette's table only once Connect has run.
    void inputBeforeSetPainterReachesNoPainter()
    {
        Rig rig(false);
        rig.Press(4);
        rig.Press(4);
        rig.panel.SetGradient(ramp(Qt::red));
        std::vector<ColorAuc> const table = rig.Table();
        rig.Connect();
        QCOMPARE(rig.Steps(), 0);
        QVERIFY(rig.panel.GetGradient().IsEqualIgnoringName(ramp(Qt::red)));
        // The palette hears of the gradient only once the panel is set up.
        QVERIFY(rig.Table() != table);
    }

    // ---- editing ----

    void pressRules_data()
    {
        // The gradient starts with stop 4 inactive and stop 0 current. The first press on 4 makes
        // it current and switches it on, and each further press on the current stop toggles it. An
        // empty list stands for one press on stop 0, which is already current and so goes off.
        // Every press is one step.
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<int>("stop");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("steps");
        QTest::newRow("first press: current and active") << QList<int>{4} << 4 << true << 1;
        QTest::newRow("second press: off") << QList<int>{4, 4} << 4 << false << 2;
        QTest::newRow("third press: on again") << QList<int>{4, 4, 4} << 4 << true << 3;
        QTest::newRow("press on the current stop") << QList<int>{} << 0 << false << 1;
    }
    void pressRules()
    {
        QFETCH(QList<int>, presses);
        QFETCH(int, stop);
        QFETCH(bool, active);
        QFETCH(int, steps);
        Rig rig;
        Gradient g = ramp(Qt::red);
        g.mActive[4] = false;
        rig.panel.SetGradientWithoutUndo(g);
        if (presses.isEmpty())
            presses = {0};
        for (int p : presses)
            rig.Press(p);
        QCOMPARE(rig.panel.CurrentStop(), stop);
        QCOMPARE(bool(rig.panel.GetGradient().mActive[size_t(stop)]), active);
        QCOMPARE(rig.ui().checks[size_t(stop)]->isChecked(), active);
        QVERIFY(rig.ui().colors[size_t(stop)]->isChecked());
        QCOMPARE(rig.Steps(), steps);
    }

    // The sequence must end with stop 6 current and inactive after exactly two steps. The click
    // works as in pressRules, and the double click with its release acts as a single further
    // press, not two.
    void doubleClickOnAnInactiveStop()
    {
        Rig rig;
        Gradient g = ramp(Qt::red);
        g.mActive[6] = false;
        rig.panel.SetGradientWithoutUndo(g);
        ColorButton* button = rig.ui().colors[6];
        QPoint const at = button->rect().center();
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), button->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &dbl);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(rig.panel.CurrentStop(), 6);
        QVERIFY(!rig.panel.GetGradient().mActive[6]);
        QCOMPARE(rig.Steps(), 2);
    }

    // Stop 2's button is dragged onto inactive stop 6. Control alone swaps the two colours, while
    // Control with Shift, or no key, copies. In every case stop 6 gets stop 2's colour and becomes
    // active and current.
    void dropsFromAnotherStop_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("swapped");
        QTest::newRow("Control swaps") << int(Qt::ControlModifier) << true;
        QTest::newRow("Shift and Control copy") << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("no key copies") << int(Qt::NoModifier) << false;
    }
    void dropsFromAnotherStop()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, swapped);
        Rig rig;
        Gradient g = ramp(Qt::red);
        g.SetColor(2, QColor(10, 200, 30));
        g.SetColor(6, QColor(200, 20, 150));
        g.mActive[6] = false;
        rig.panel.SetGradientWithoutUndo(g);
        ColorButton* source = rig.ui().colors[2];
        // into.target is the button the drag is dropped on; after the release, accepted shows the
        // drop was taken.
        DragInto into;
        into.target = rig.ui().colors[6];
        auto const keys = Qt::KeyboardModifiers(modifiers);
        QTest::mousePress(source, Qt::LeftButton, keys, QPoint(2, 2));
        // A move three drag distances from the press point starts the drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(2 + 3 * QApplication::startDragDistance(), 2), Qt::NoButton,
                         Qt::LeftButton, keys);
        QApplication::sendEvent(source, &move);
        QTest::mouseRelease(source, Qt::LeftButton, keys, QPoint(2, 2));
        QVERIFY(into.accepted);
        Gradient const& now = rig.panel.GetGradient();
        QCOMPARE(now.mColors[6], QColor(10, 200, 30));
        QCOMPARE(now.mColors[2], swapped ? QColor(200, 20, 150) : QColor(10, 200, 30));
        QVERIFY(now.mActive[6]);
        QCOMPARE(rig.panel.CurrentStop(), 6);
    }

    // Each dial turns by the difference from its last position, starting at 50. Hue moves one per
    // position; saturation and lightness move two, so 53 is +6 and 45 is -10. A jump between 100
    // and 0 counts as a single position the short way round. Grey has no hue to turn, and
    // lightness stops at 0.
    void dialSteps_data()
    {
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QColor>("stop");
        QTest::addColumn<QColor>("expected");
        QColor const c = QColor::fromHsl(100, 200, 100);
        QTest::newRow("hue 50 to 55: 5") << "dialHue" << QList<int>{55} << c << QColor::fromHsl(105, 200, 100);
        QTest::newRow("hue 100 to 0: -1") << "dialHue" << QList<int>{100, 0} << c << QColor::fromHsl(99, 200, 100);
        QTest::newRow("hue 0 to 100: 1") << "dialHue" << QList<int>{0, 100} << c << QColor::fromHsl(101, 200, 100);
        QTest::newRow("hue 359 + 1 gives 1")
            << "dialHue" << QList<int>{51} << QColor::fromHsl(359, 200, 100) << QColor::fromHsl(1, 200, 100);
        QTest::newRow("grey stays grey") << "dialHue" << QList<int>{51} << QColor(90, 90, 90) << QColor(90, 90, 90);
        QTest::newRow("saturation 50 to 53: +6")
            << "dialSat" << QList<int>{53} << c << QColor::fromHsl(100, 206, 100);
        QTest::newRow("lightness -10 clamped")
            << "dialLum" << QList<int>{45} << QColor::fromHsl(30, 200, 6) << QColor::fromHsl(30, 200, 0);
        QTest::newRow("lightness -10") << "dialLum" << QList<int>{45} << c << QColor::fromHsl(100, 200, 90);
    }
    void dialSteps()
    {
        QFETCH(QString, dial);
        QFETCH(QList<int>, positions);
        QFETCH(QColor, stop);
        QFETCH(QColor, expected);
        Rig rig;
        auto* d = rig.panel.findChild<LabelDial*>(dial);
        QVERIFY(d);
        Gradient g(QColor(0, 0, 0, 0));
        for (int i = 0; i < Gradient::kStops; ++i)
            g.SetColor(i, stop);
        // Every position but the last is set before the gradient, so they only move the dial's
        // reference point; only the last turn changes the stops.
        for (int i = 0; i + 1 < positions.size(); ++i)
            d->setValue(positions[i]);
        rig.panel.SetGradientWithoutUndo(g);
        d->setValue(positions.last());
        for (int i = 0; i < Gradient::kStops; ++i) {
            QColor const now = rig.panel.GetGradient().mColors[size_t(i)];
            QCOMPARE(now.rgb(), expected.rgb());
            // Alpha must come out as 255.
            QCOMPARE(now.alpha(), 255);
        }
    }

    // Stops driven to black, white or grey keep their hue and saturation for the way back, and a
    // hue or saturation turned meanwhile counts. Turns: "dial=position", in order.
    void dialsTurnThroughBlackWhiteAndGrey_data()
    {
        // From lightness 40, turning dialLum to 1 is -98 and clamps at 0. Back to 50 is +98, so
        // the stop ends at 98 with hue 200 and saturation 255 kept. Turning dialHue to 60 while
        // black adds 10, giving hue 210.
        QTest::addColumn<QStringList>("turns");
        QTest::addColumn<QColor>("stop");
        QTest::addColumn<QColor>("expected");
        QColor const c = QColor::fromHsl(200, 255, 40);
        QTest::newRow("lightness to black and back")
            << QStringList{"dialLum=1", "dialLum=50"} << c << QColor::fromHsl(200, 255, 98);
        QTest::newRow("lightness to white and back")
            << QStringList{"dialLum=99", "dialLum=50"} << QColor::fromHsl(200, 255, 200) << QColor::fromHsl(200, 255, 157);
        QTest::newRow("saturation to grey and back")
            << QStringList{"dialSat=1", "dialSat=50"} << QColor::fromHsl(200, 60, 100) << QColor::fromHsl(200, 98, 100);
        QTest::newRow("hue turned while black")
            << QStringList{"dialLum=1", "dialHue=60", "dialLum=50"} << c << QColor::fromHsl(210, 255, 98);
    }
    void dialsTurnThroughBlackWhiteAndGrey()
    {
        QFETCH(QStringList, turns);
        QFETCH(QColor, stop);
        QFETCH(QColor, expected);
        Rig rig;
        Gradient g(QColor(0, 0, 0, 0));
        for (int i = 0; i < Gradient::kStops; ++i)
            g.SetColor(i, stop);
        rig.panel.SetGradientWithoutUndo(g);
        for (QString const& turn : turns) {
            auto* d = rig.panel.findChild<LabelDial*>(turn.section('=', 0, 0));
            QVERIFY(d);
            d->setValue(turn.section('=', 1).toInt());
        }
        for (int i = 0; i < Gradient::kStops; ++i)
            QCOMPARE(rig.panel.GetGradient().mColors[size_t(i)].rgb(), expected.rgb());
    }

    // A turn before Connect changes no stop, and the panel does not take the dial's new position
    // as its reference either. The later turn to 61 is counted from 50, so hue 100 becomes 111.
    void dialStepsBeforeSetUpAreIgnored()
    {
        Rig rig(false);
        Gradient g(QColor(0, 0, 0, 0));
        for (int i = 0; i < Gradient::kStops; ++i)
            g.SetColor(i, QColor::fromHsl(100, 200, 100));
        rig.panel.SetGradient(g);
        rig.ui().dialHue->setValue(60);
        QCOMPARE(rig.panel.GetGradient().mColors[0].hslHue(), 100);
        rig.Connect();
        rig.ui().dialHue->setValue(61);
        QCOMPARE(rig.panel.GetGradient().mColors[0].hslHue(), 111); // measured from 50
    }

    // Three wheel notches of 120 each give three value changes and three steps. A held turn,
    // bracketed by MousePressed and MouseReleased, records one step however many values it passes.
    void wheelStepsAreStepsHeldTurnsOne()
    {
        Rig rig;
        QSignalSpy changes(rig.ui().dialSat, &QDial::valueChanged);
        for (int i = 0; i < 3; ++i) {
            QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(rig.ui().dialSat, &wheel);
        }
        QCOMPARE(changes.count(), 3);
        QCOMPARE(rig.Steps(), 3);
        emit rig.ui().dialSat->MousePressed();
        rig.ui().dialSat->setValue(rig.ui().dialSat->value() + 4);
        rig.ui().dialSat->setValue(rig.ui().dialSat->value() + 4);
        emit rig.ui().dialSat->MouseReleased();
        QCOMPARE(rig.Steps(), 4);
    }

    // target is the fade before the click: 0 none, 1 to black, 2 to white, as
    // fadeButtonsAreExclusive shows. With a fade, inverting swaps black and white and records no
    // step; without one, it records a step. Either way the stops' colours invert, and a second
    // click restores both the fade and every stop.
    void invert_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("flipped");
        QTest::addColumn<int>("steps");
        QTest::newRow("no fade: a step") << 0 << 0 << 1;
        QTest::newRow("to black: switches to white, no step") << 1 << 2 << 0;
        QTest::newRow("to white: switches to black, no step") << 2 << 1 << 0;
    }
    void invert()
    {
        QFETCH(int, target);
        QFETCH(int, flipped);
        QFETCH(int, steps);
        Rig rig;
        ParameterEnum* fade = rig.palette()->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR);
        {
            // The fade is set with recording off, so the click is the only thing that can add a
            // step.
            Actions* actions = rig.art.painter.GetActions();
            actions->CreateNewActions(false);
            fade->SetValue(target);
            actions->CreateNewActions(true);
        }
        QCOMPARE(rig.Steps(), 0);
        Gradient const start = rig.panel.GetGradient();
        QTest::mouseClick(rig.ui().buttonGradientInv, Qt::LeftButton);
        QCOMPARE(fade->GetValue(), flipped);
        QCOMPARE(rig.ui().buttonGradientToWhite->isChecked(), flipped == 2);
        QCOMPARE(rig.ui().buttonGradientToBlack->isChecked(), flipped == 1);
        QCOMPARE(rig.Steps(), steps);
        // Stop 0 must come out as 255 minus each of its starting channels.
        QCOMPARE(rig.panel.GetGradient().mColors[0].rgb(),
                 QColor(255 - start.mColors[0].red(), 255 - start.mColors[0].green(), 255 - start.mColors[0].blue())
                     .rgb());
        QTest::mouseClick(rig.ui().buttonGradientInv, Qt::LeftButton);
        QCOMPARE(fade->GetValue(), target);
        for (int i = 0; i < Gradient::kStops; ++i)
            QCOMPARE(rig.panel.GetGradient().mColors[size_t(i)].rgb(), start.mColors[size_t(i)].rgb());
    }

    // Clicking to-white after to-black unchecks to-black. Clicking the checked to-white again sets
    // the fade to 0.
    void fadeButtonsAreExclusive()
    {
        Rig rig;
        ParameterEnum* fade = rig.palette()->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR);
        QTest::mouseClick(rig.ui().buttonGradientToBlack, Qt::LeftButton);
        QCOMPARE(fade->GetValue(), 1);
        QTest::mouseClick(rig.ui().buttonGradientToWhite, Qt::LeftButton);
        QVERIFY(!rig.ui().buttonGradientToBlack->isChecked());
        QCOMPARE(fade->GetValue(), 2);
        QTest::mouseClick(rig.ui().buttonGradientToWhite, Qt::LeftButton);
        QCOMPARE(fade->GetValue(), 0);
    }

    // ---- the palette's table and the lists ----

    void tableKeepsItsSizeAndQueuedWorkKeepsItsGradient()
    {
        // GradientToPalette queues work and Table runs the queue. g is turned blue after being
        // queued as red, yet the table comes out red, so the queued work keeps its own copy.
        // Queuing red again changes nothing, queuing blue does, and the table keeps
        // Palette::kColorsCount entries throughout.
        Rig rig;
        Gradient g = ramp(Qt::red);
        rig.panel.GradientToPalette(&g);
        for (int i = 0; i < Gradient::kStops; ++i)
            g.SetColor(i, Qt::blue);
        std::vector<ColorAuc> const queued = rig.Table();
        QCOMPARE(queued.size(), size_t(Palette::kColorsCount));
        Gradient const red = ramp(Qt::red);
        rig.panel.GradientToPalette(&red);
        QVERIFY(rig.Table() == queued);
        rig.panel.GradientToPalette(&g);
        QVERIFY(rig.Table() != queued);
        QCOMPARE(rig.Table().size(), size_t(Palette::kColorsCount));
    }

    // A gradient change writes its debugging line only while the program's debug switch is on.
    void paletteDebugLineFollowsTheDebugSwitch_data()
    {
        QTest::addColumn<bool>("debugging");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void paletteDebugLineFollowsTheDebugSwitch()
    {
        QFETCH(bool, debugging);
        Rig rig;
        // cerr and the debug switch are both restored before the comparison, so a failed check
        // leaves neither changed.
        Dbg& dbg = Dbg::Instance();
        const bool was = dbg.IsEnabled();
        std::ostringstream captured;
        std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
        dbg.SetEnabled(debugging);
        Gradient g = ramp(Qt::red);
        rig.panel.GradientToPalette(&g);
        // Table runs the queue while cerr is still captured, so output from both the call and the
        // queued work is caught.
        rig.Table();
        dbg.SetEnabled(was);
        std::cerr.rdbuf(previous);
        QCOMPARE(QString::fromStdString(captured.str()).contains("GradientToPalette() v[0]:"), debugging);
    }

    // Straight colours from a cleared row: translucent stops give the colours of the opaque ones.
    void translucentStopsGiveStraightColours()
    {
        Rig rig;
        Gradient opaque = ramp(QColor(200, 120, 40));
        rig.panel.GradientToPalette(&opaque);
        std::vector<ColorAuc> const expected = rig.Table();
        // Every stop gets alpha 128. The table must match the opaque one within 2 per channel,
        // checked at every seventh entry. A second identical call must give the same table, so
        // nothing carries over from the previous one.
        Gradient half = opaque;
        for (QColor& c : half.mColors)
            c.setAlpha(128);
        rig.panel.GradientToPalette(&half);
        std::vector<ColorAuc> const first = rig.Table();
        rig.panel.GradientToPalette(&half);
        QVERIFY(rig.Table() == first);
        for (size_t i = 0; i < expected.size(); i += 7) {
            if (colour_distance(first[i], expected[i]) > 2)
                QFAIL(qPrintable(QString("entry %1 differs").arg(i)));
        }
    }

    // The table is replaced only where the palette runs its queue, not in the GUI thread while a
    // render worker is inside that queue.
    void tableIsNotReplacedWhileARenderRunsTheQueue()
    {
        Rig rig;
        Palette* palette = rig.palette();
        rig.Table();
        QSemaphore inside, goOn;
        // The queued event signals inside and then blocks on goOn, holding the worker inside
        // UpdateTargetVars. While it waits, SetGradient from this thread must leave mColors
        // untouched. Once the worker finishes, a later Table shows blue applied.
        palette->AddDelayedEvent(
            [&] {
                inside.release();
                goOn.acquire();
            },
            false);
        std::unique_ptr<QThread> worker(QThread::create([palette] { palette->UpdateTargetVars(); }));
        worker->start();
        inside.acquire();
        std::vector<ColorAuc> const before = palette->mColors;
        rig.panel.SetGradient(ramp(Qt::blue));
        // Read before goOn is released, while the worker still holds the queue.
        bool const untouched = palette->mColors == before;
        goOn.release();
        QVERIFY(worker->wait(10000));
        QVERIFY(untouched);
        QVERIFY(rig.Table() != before);
    }

    // The answer is a key typed into the question, N or Y, or closing its window; only Yes removes
    // the preset and its file.
    void removeAsksWithNoAsDefault_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("kept");
        QTest::newRow("No") << "N" << true;
        QTest::newRow("close") << "close" << true;
        QTest::newRow("Yes") << "Y" << false;
    }
    void removeAsksWithNoAsDefault()
    {
        QFETCH(QString, answer);
        QFETCH(bool, kept);
        Rig rig;
        // Saving the current gradient writes the first preset, 00001.png, in the test-mode data
        // folder.
        QTest::mouseClick(rig.ui().buttonSaveGradient, Qt::LeftButton);
        QString const file = data_location() + "/Gradients/00001.png";
        QVERIFY(QFileInfo::exists(file));
        rig.ui().gradientsView->setCurrentIndex(rig.panel.GetGradientsModel()->index(0, 0));
        QString title;
        bool noIsDefault = false;
        bool keyed = false;
        // The lambda receives the question's window. It records the title and whether No is the
        // default button, then answers by key or closes the window.
        answer_next_modal([&](QWidget* w) {
            auto* q = qobject_cast<DialogQuestion*>(w);
            title = w->windowTitle();
            noIsDefault = q && q->GetPushButton(DialogQuestion::NO)->isDefault();
            if (answer == "close") {
                w->close();
                return;
            }
            // A button's key works in the active window: the question is shown active first.
            keyed = QTest::qWaitForWindowActive(w);
            if (keyed)
                QTest::keyClick(w, answer.at(0).toLatin1());
            else
                w->close();
        });
        QTest::mouseClick(rig.ui().buttonRemoveGradient, Qt::LeftButton);
        QVERIFY2(keyed || answer == "close", "the question did not become the active window");
        QCOMPARE(title, app_title());
        QVERIFY(noIsDefault);
        QCOMPARE(QFileInfo::exists(file), kept);
        QCOMPARE(rig.panel.GetGradientsModel()->rowCount(), kept ? 1 : 0);
    }

    void removeWithoutSelectionAsksNothing()
    {
        Rig rig;
        QTest::mouseClick(rig.ui().buttonSaveGradient, Qt::LeftButton);
        // A question that showed would be rejected, and counted.
        ModalCloser closer;
        QTest::mouseClick(rig.ui().buttonRemoveGradient, Qt::LeftButton);
        // Drains the GUI queue, so a question posted for later would already have shown before the
        // count is read.
        drain_gui_queue();
        QCOMPARE(closer.count, 0);
        QCOMPARE(rig.panel.GetGradientsModel()->rowCount(), 1);
    }

    void choosingAPresetMakesItTheGradient()
    {
        Rig rig;
        rig.panel.SetGradient(ramp(Qt::red));
        QTest::mouseClick(rig.ui().buttonSaveGradient, Qt::LeftButton);
        rig.panel.SetGradient(ramp(Qt::green));
        int const steps = rig.Steps();
        // Selecting row 0 applies the saved red as one step. Selecting it again while it is
        // already the gradient adds none.
        rig.panel.GradientsViewSelectionChanged(0);
        QVERIFY(rig.panel.GetGradient().IsEqualIgnoringName(ramp(Qt::red)));
        QCOMPARE(rig.Steps(), steps + 1);
        rig.panel.GradientsViewSelectionChanged(0);
        QCOMPARE(rig.Steps(), steps + 1);
    }

    void coloursList()
    {
        Rig rig;
        // Pressing stop 3 makes it current, and saving adds its colour to the colours list as one
        // new row.
        rig.Press(3);
        QColor const own = rig.panel.GetGradient().mColors[3];
        int const rows = rig.panel.GetColorsModel()->rowCount();
        QTest::mouseClick(rig.ui().buttonSaveColor, Qt::LeftButton);
        int const row = rig.panel.GetColorsModel()->IndexOf(own);
        QVERIFY(row >= 0);
        QCOMPARE(rig.panel.GetColorsModel()->rowCount(), rows + 1);
        // Adding a present colour selects it and adds nothing.
        rig.ui().colorsView->clearSelection();
        QTest::mouseClick(rig.ui().buttonSaveColor, Qt::LeftButton);
        QCOMPARE(rig.panel.GetColorsModel()->rowCount(), rows + 1);
        QCOMPARE(rig.ui().colorsView->currentIndex().row(), row);
        // Choosing the stop's own colour adds no step; another colour does.
        int const steps = rig.Steps();
        rig.panel.ColorsViewSelectionChanged(row);
        QCOMPARE(rig.Steps(), steps);
        // Any row other than the saved colour's; the last check shows stop 3 took that entry's
        // colour.
        int const other = row == 0 ? 1 : 0;
        rig.panel.ColorsViewSelectionChanged(other);
        QCOMPARE(rig.Steps(), steps + 1);
        QCOMPARE(rig.panel.GetGradient().mColors[3].rgb(), rig.panel.GetColorsModel()->EntryAt(other).mColor.rgb());
    }
};

QTEST_MAIN(TestPanelGradients)
#include "test_panel_gradients.moc"
