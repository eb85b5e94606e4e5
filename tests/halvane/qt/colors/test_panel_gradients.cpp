// The gradient panel over a real painter with a light-field and a bitmap layer.
#include "common/painter/actions/actions.h"
#include "common/painter/app/data_locations.h"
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
#include "support/halvane_artwork.h"

#include "../../../common/qt/dialogs/modal_answer.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>
#include <memory>

namespace
{
// A panel set up as the main window does it: new undo actions blocked while it is wired.
struct Rig
{
    explicit Rig(bool withPainter = true)
    {
        panel.resize(240, 560);
        if (withPainter)
            Connect();
    }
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
    int Steps() { return art.painter.GetActions()->GetCount(); }
    // Where a render pass would run the palette's queued work.
    std::vector<ColorAuc> Table()
    {
        palette()->UpdateTargetVars();
        return palette()->mColors;
    }
    void Press(int stop) { QTest::mouseClick(ui().colors[size_t(stop)], Qt::LeftButton); }

    HalvaneArtwork<> art{120, 80};
    PanelGradients panel;
};

Gradient ramp(QColor const& c)
{
    return Gradient(c);
}

int colour_distance(ColorAuc const& a, ColorAuc const& b)
{
    return std::max({std::abs(int(a.r) - int(b.r)), std::abs(int(a.g) - int(b.g)), std::abs(int(a.b) - int(b.b))});
}
} // namespace

class TestPanelGradients : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QDir(data_location() + "/Gradients").removeRecursively();
        QDir(data_location() + "/Colors").removeRecursively();
    }

    void setUpLeavesNoStepAndMapsTheLength()
    {
        Rig rig;
        QCOMPARE(rig.Steps(), 0);
        ParameterFloat* speed = rig.palette()->mParameters.GetFloat(PaletteParameterIds::GRADIENT_SPEED);
        QCOMPARE(speed->GetRangeMap()->mInMin, 1.0f);
        QCOMPARE(speed->GetRangeMap()->mInMax, 10.0f);
        QVERIFY(std::abs(speed->GetValue() - 12.6667f) < 0.001f);
        QVERIFY(rig.palette()->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT_TIMING)->GetValue());
        QCOMPARE(rig.ui().spinboxTimeValue->value(), 3);
        QVERIFY(rig.ui().frameGradientTiming->isHidden());
    }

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

    void clicksOnTwoStopsAreTwoSteps()
    {
        Rig rig;
        rig.Press(3);
        rig.Press(5);
        QCOMPARE(rig.Steps(), 2);
        QCOMPARE(rig.panel.CurrentStop(), 5);
    }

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
        DpiManager::Instance().SetDpi(96.0f);
    }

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
};

QTEST_MAIN(TestPanelGradients)
#include "test_panel_gradients.moc"
