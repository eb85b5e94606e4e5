/*
 * Tests the bindings that tie a QSlider and a QSpinBox or QDoubleSpinBox to a numeric parameter
 * through a ParametersPtrMap registry. setup_slider_spinbox lays the slider out as whole steps of
 * the range and derives the spin box's decimals and single step; the _param variants also write
 * widget edits into the parameter and carry parameter changes back to the widgets, posting them to
 * the GUI thread when they come from another thread. Other cases cover rounding of integer
 * widgets, rejection of non-numeric parameters, range-change notifications, calls that arrive
 * after their binding or widget is gone, and refreshing without writing back.
 */
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/qt/widgets/lambda_connector_helper.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QDoubleSpinBox>
#include <QPointer>
#include <QSemaphore>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QtTest>
#include <memory>

namespace
{
// A float parameter over 0..10 shown as its own input range, with the given step.
struct FloatParameter
{
    // target is declared before parameter, so it is initialised before parameter's constructor
    // receives its address.
    explicit FloatParameter(float step = 1.0f, float value = 0.0f)
        : parameter(&target, 1, "Test::FLOAT", 0.0f, 10.0f, value)
    {
        // The step lives in the parameter's range map and is set after construction.
        parameter.GetRangeMap()->mStep = step;
    }
    float target = 0.0f;
    ParameterFloat parameter;
};

// Runs f in a thread of its own, as the painter thread changes parameters, and waits for it.
void run_in_other_thread(std::function<void()> const& f)
{
    QThread thread;
    // With no context object the lambda runs in the emitting thread, the new one, which quits its
    // own loop once f returns.
    QObject::connect(&thread, &QThread::started, [&] {
        f();
        thread.quit();
    });
    thread.start();
    // A QVERIFY failure here returns only from this helper; the calling test goes on.
    QVERIFY(thread.wait(10000));
}
} // namespace

class TestParameterBinding : public QObject
{
    Q_OBJECT
private slots:
    // Spin-box decimals from the step, the single step as a share of the range, and the slider's
    // step scale; a step or range of 0 falls back instead of dividing by it.
    void scales_data()
    {
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("step");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("singleStep");
        QTest::addColumn<int>("sliderMax");
        QTest::addColumn<int>("sliderPos");
        QTest::newRow("step 1") << 0.f << 10.f << 4.f << 1.f << 0 << 0.1 << 10 << 4;
        QTest::newRow("step 2") << 0.f << 10.f << 4.f << 2.f << 0 << 0.1 << 5 << 2;
        // With step 0.25 the range 0..10 is 40 slider positions, and the value 2.5 sits at 2.5 /
        // 0.25 = 10.
        QTest::newRow("step 0.25") << 0.f << 10.f << 2.5f << 0.25f << 1 << 0.1 << 40 << 10;
        // In every row with a range the expected single step is a hundredth of it: 0.1 for 0..10,
        // 0.01 for 0..1, 0.002 for 0..0.2.
        QTest::newRow("step 0.01") << 0.f << 1.f << 0.5f << 0.01f << 2 << 0.01 << 100 << 50;
        // A range of 0.2 with step 0.25 holds no whole step, so the slider has only position 0.
        QTest::newRow("narrower than a step") << 0.f << 0.2f << 0.f << 0.25f << 1 << 0.002 << 0 << 0;
        // Positions count from min even when it is the larger end: (10 - 2.5) / 0.5 = 15 of 20.
        QTest::newRow("reversed") << 10.f << 0.f << 2.5f << 0.5f << 1 << 0.1 << 20 << 15;
        // A zero or negative step falls back to 100 positions over the range, so 4 in 0..10 sits
        // at 40.
        QTest::newRow("step 0") << 0.f << 10.f << 4.f << 0.f << 1 << 0.1 << 100 << 40;
        QTest::newRow("step 0, range 0") << 3.f << 3.f << 3.f << 0.f << 0 << 0.0 << 0 << 0;
        QTest::newRow("negative step") << 0.f << 10.f << 4.f << -1.f << 1 << 0.1 << 100 << 40;
    }
    void scales()
    {
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(float, value);
        QFETCH(float, step);
        QFETCH(int, decimals);
        QFETCH(double, singleStep);
        QFETCH(int, sliderMax);
        QFETCH(int, sliderPos);
        QSlider slider;
        QDoubleSpinBox spin;
        spin.setRange(-1000, 1000);
        setup_slider_spinbox(&slider, &spin, min, max, value, step);
        QCOMPARE(spin.decimals(), decimals);
        QVERIFY(qAbs(spin.singleStep() - singleStep) < 1e-6);
        QCOMPARE(slider.minimum(), 0);
        QCOMPARE(slider.maximum(), sliderMax);
        QCOMPARE(slider.value(), sliderPos);
    }

    // A slider set to any position shows it in the spin box, which keeps it: the spin box's answer
    // to the slider reads its value without losing the last bits.
    void everySliderPositionHolds_data()
    {
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<float>("step");
        QTest::newRow("0..1 by 0.01") << 0.f << 1.f << 0.01f;
        QTest::newRow("0..10 by 0.1") << 0.f << 10.f << 0.1f;
        QTest::newRow("-1..2 by 0.05") << -1.f << 2.f << 0.05f;
    }
    void everySliderPositionHolds()
    {
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(float, step);
        // Positions 0 to steps inclusive cover the whole range, with fresh widgets for each so no
        // earlier position carries over.
        int const steps = step_scale_steps(min, max, step);
        for (int p = 0; p <= steps; ++p) {
            QSlider slider;
            QDoubleSpinBox spin;
            setup_slider_spinbox(&slider, &spin, min, max, min, step);
            slider.setValue(p);
            double const expected = double(min) + p * double(step);
            // Half a step of slack: a shown value closer to another position would mean the spin
            // box lost it.
            if (qAbs(spin.value() - expected) > 0.5 * double(step))
                QFAIL(qPrintable(QString("position %1 shows %2, not %3").arg(p).arg(spin.value()).arg(expected)));
        }
    }

    // One notch of the slider moves the spin box and the parameter by one step, at every position,
    // up and down; and a parameter set a step away (an undo) moves both widgets.
    void everyNotchMovesOneStep_data()
    {
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<float>("step");
        QTest::newRow("0..1 by 0.01") << 0.f << 1.f << 0.01f;
        QTest::newRow("0..10 by 0.1") << 0.f << 10.f << 0.1f;
        QTest::newRow("-1..2 by 0.05") << -1.f << 2.f << 0.05f;
        QTest::newRow("0..100 by 0.01") << 0.f << 100.f << 0.01f;
        QTest::newRow("-50..950 by 0.5") << -50.f << 950.f << 0.5f;
    }
    void everyNotchMovesOneStep()
    {
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(float, step);
        float target = 0.0f;
        ParameterFloat parameter(&target, 1, "Test::FLOAT", min, max, min);
        parameter.GetRangeMap()->mStep = step;
        ParametersPtrMap map;
        QSlider slider;
        QDoubleSpinBox spin;
        // The parameter starts at min, so the bound slider starts at position 0.
        setup_slider_spinbox_param(&slider, &spin, &parameter, min, max, &map);
        int const steps = step_scale_steps(min, max, step);
        QCOMPARE(slider.value(), 0);
        // Within the spin box's decimals and the float the parameter keeps; empty when it holds.
        auto wrong = [&](int p, char const* how) {
            double const expected = double(min) + p * double(step);
            double const tolerance = 0.25 * double(step);
            if (slider.value() == p && std::fabs(spin.value() - expected) <= tolerance &&
                std::fabs(double(parameter.GetValueIn()) - expected) <= tolerance)
                return QString();
            return QString("%1 to position %2: slider %3, spin box %4, parameter %5, not %6")
                .arg(how)
                .arg(p)
                .arg(slider.value())
                .arg(spin.value())
                .arg(double(parameter.GetValueIn()))
                .arg(expected);
        };
        QString failure;
        // Each loop stops at the first mismatch so one message names the first failing position,
        // and later loops are skipped once one failed.
        for (int p = 1; p <= steps && failure.isEmpty(); ++p) {
            slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
            failure = wrong(p, "a notch up");
        }
        // The up pass left the slider at steps, so this walks back down to 0 one notch at a time.
        for (int p = steps - 1; p >= 0 && failure.isEmpty(); --p) {
            slider.triggerAction(QAbstractSlider::SliderSingleStepSub);
            failure = wrong(p, "a notch down");
        }
        for (int p = 1; p <= steps && failure.isEmpty(); ++p) {
            // The value is computed in double and narrowed to float, the type the parameter
            // stores.
            parameter.SetValueIn(float(double(min) + p * double(step)));
            failure = wrong(p, "the parameter set");
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void integerScaleBesideAnIntegerSpinBox()
    {
        QSlider slider;
        QSpinBox spin;
        setup_slider_spinbox(&slider, &spin, -2.7f, 9.9f, 2.5f, 0.1f);
        // The integer pair truncates the float range toward zero: -2.7 gives -2, 9.9 gives 9, and
        // the value 2.5 gives position 2.
        QCOMPARE(slider.minimum(), -2);
        QCOMPARE(slider.maximum(), 9);
        QCOMPARE(slider.value(), 2);
        QCOMPARE(spin.value(), 2); // setup_spinbox cuts
        // Slider and integer spin box follow each other one to one.
        slider.setValue(5);
        QCOMPARE(spin.value(), 5);
        spin.setValue(7);
        QCOMPARE(slider.value(), 7);
    }

    // A value typed finer than the slider resolves survives the slider's answer.
    void noEcho()
    {
        FloatParameter p(0.5f);
        ParametersPtrMap map;
        QSlider slider;
        QDoubleSpinBox spin;
        setup_slider_spinbox_param(&slider, &spin, &p.parameter, 0.0f, 10.0f, &map);
        // 0..10 by 0.5 is 20 positions.
        QCOMPARE(slider.maximum(), 20);
        spin.setValue(3.3);
        // 3.3 lies between positions 6 (3.0) and 7 (3.5); the slider shows 6 while the spin box
        // keeps the typed 3.3 and the parameter holds 3.5.
        QCOMPARE(slider.value(), 6);
        QCOMPARE(spin.value(), 3.3);
        QCOMPARE(p.parameter.GetValueIn(), 3.5f);
        // The slider moves the spin box by whole steps.
        slider.setValue(12);
        // Position 12 times 0.5 gives 6.0 in both the spin box and the parameter.
        QCOMPARE(spin.value(), 6.0);
        QCOMPARE(p.parameter.GetValueIn(), 6.0f);
    }

    void integerParameterOnADoubleSpinBoxTruncates()
    {
        int target = 0;
        ParameterInt parameter(&target, 1, "Test::INT", 0, 10, 0);
        ParametersPtrMap map;
        QDoubleSpinBox spin;
        setup_spinbox_param(&spin, &parameter, 0.0f, 10.0f, 1.0f, &map, true);
        // One decimal is set after binding so 2.9 can be entered; the integer parameter receives
        // 2.
        spin.setDecimals(1);
        spin.setValue(2.9);
        QCOMPARE(parameter.GetValue(), 2);
    }

    void floatParameterInASpinBox_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("plain");
        QTest::newRow("2.5") << 2.5f << 3 << 2;
        QTest::newRow("-2.5") << -2.5f << -3 << -2;
    }
    void floatParameterInASpinBox()
    {
        QFETCH(float, input);
        QFETCH(int, bound);
        QFETCH(int, plain);
        float target = 0.0f;
        ParameterFloat parameter(&target, 1, "Test::FLOAT", -5.0f, 5.0f, 0.0f);
        parameter.GetRangeMap()->mStep = 0.5f;
        ParametersPtrMap map;
        QSpinBox spin;
        setup_spinbox_param(&spin, &parameter, -5.0f, 5.0f, 0.5f, &map, true);
        parameter.SetValueIn(input);
        // The bound spin box rounds halves away from zero: 2.5 shows 3 and -2.5 shows -3.
        QCOMPARE(spin.value(), bound);

        QSpinBox alone;
        setup_spinbox(&alone, -5.0f, 5.0f, input, 0.5f);
        // setup_spinbox alone truncates toward zero instead, giving 2 and -2.
        QCOMPARE(alone.value(), plain);
    }

    void otherTypesThrowAndLeaveTheWidgetsUnbound_data()
    {
        QTest::addColumn<bool>("pair");
        QTest::addColumn<bool>("colour");
        QTest::addColumn<QString>("message");
        QString const pairMessage =
            "setup_slider_spinbox_param(): Invalid parameter type! Numeric type expected!";
        QString const spinMessage = "setup_spinbox_param(): Invalid parameter type! Numeric type expected!";
        QTest::newRow("pair, bool") << true << false << pairMessage;
        QTest::newRow("pair, colour") << true << true << pairMessage;
        QTest::newRow("spin box, bool") << false << false << spinMessage;
        QTest::newRow("spin box, colour") << false << true << spinMessage;
    }
    void otherTypesThrowAndLeaveTheWidgetsUnbound()
    {
        QFETCH(bool, pair);
        QFETCH(bool, colour);
        QFETCH(QString, message);
        FloatParameter numeric;
        bool flag = false;
        ParameterBool boolean(&flag, 2, "Test::BOOL", false);
        ColorA<unsigned char> color;
        ParameterColor colorParameter(&color, 3, "Test::COLOR", ColorA<unsigned char>(1, 2, 3, 4));
        // colour chooses which non-numeric parameter is tried.
        Parameter* other = colour ? static_cast<Parameter*>(&colorParameter) : &boolean;

        ParametersPtrMap map;
        QSlider slider;
        QDoubleSpinBox spin;
        // A working float binding first, so the test can see whether the failing call removes it.
        setup_slider_spinbox_param(&slider, &spin, &numeric.parameter, 0.0f, 10.0f, &map);
        QString thrown;
        try {
            if (pair)
                setup_slider_spinbox_param(&slider, &spin, other, 0.0f, 1.0f, &map);
            else
                setup_spinbox_param(&spin, other, 0.0f, 1.0f, 1.0f, &map, true);
        } catch (std::runtime_error const& e) {
            thrown = e.what();
        }
        QCOMPARE(thrown, message);
        // The failed call leaves the spin box out of the registry; the slider is dropped only when
        // the pair was being bound, while the spin-box-only call leaves it in place.
        QVERIFY(!map.Contains(&spin));
        QCOMPARE(map.Contains(&slider), !pair);
        // The earlier binding is gone both ways.
        double const shown = spin.value();
        // A parameter change no longer reaches the spin box, and below, a spin box edit no longer
        // reaches the parameter.
        numeric.parameter.SetValueIn(7.0f);
        QCOMPARE(spin.value(), shown);
        float const before = numeric.parameter.GetValue();
        spin.setValue(2.0);
        QCOMPARE(numeric.parameter.GetValue(), before);
    }

    void rangeChangeNotifiesOnce()
    {
        FloatParameter p;
        int notified = 0;
        p.parameter.GetCallbacks().Add(any_thread(), [&](Parameter*) { ++notified; });
        ParametersPtrMap map;
        QSlider slider;
        QDoubleSpinBox spin;
        setup_slider_spinbox_param(&slider, &spin, &p.parameter, 0.0f, 20.0f, &map);
        // The range 0..20 differs from the parameter's 0..10, so the first setup changes it and
        // notifies once; the repeat finds the range already set and stays silent.
        QCOMPARE(notified, 1);
        setup_slider_spinbox_param(&slider, &spin, &p.parameter, 0.0f, 20.0f, &map);
        QCOMPARE(notified, 1);

        int target = 0;
        ParameterInt integer(&target, 1, "Test::INT", 0, 10, 0);
        int intNotified = 0;
        integer.GetTypedCallbacks().Add(any_thread(), [&](ParameterInt*) { ++intNotified; });
        QSpinBox box;
        // 0.9..10.5 truncates to 0..10, the range the integer already has, so nothing is notified;
        // 0..12 is a change and notifies once.
        setup_spinbox_param(&box, &integer, 0.9f, 10.5f, 1.0f, &map, false); // truncates to 0..10
        QCOMPARE(intNotified, 0);
        setup_spinbox_param(&box, &integer, 0.0f, 12.0f, 1.0f, &map, false);
        QCOMPARE(intNotified, 1);
    }

    void aChangeInAnotherThreadArrivesThroughTheGuiThread()
    {
        FloatParameter p;
        ParametersPtrMap map;
        QSlider slider;
        QSpinBox spin;
        setup_slider_spinbox_param(&slider, &spin, &p.parameter, 0.0f, 10.0f, &map);
        run_in_other_thread([&] { p.parameter.SetValueIn(7.0f); });
        // The change from the other thread is posted to the GUI thread, so right after that thread
        // ends the widgets still show 0.
        QCOMPARE(spin.value(), 0); // posted, not yet run
        // QTRY_COMPARE runs the event loop that delivers the posted call; the slider follows.
        QTRY_COMPARE(spin.value(), 7);
        QCOMPARE(slider.value(), 7);
    }

    // The mend: a call posted before its binding went, or for a widget since destroyed, does nothing.
    void aLateCallTouchesNothing_data()
    {
        QTest::addColumn<QString>("gone");
        QTest::newRow("binding removed") << "binding";
        QTest::newRow("registry cleared") << "cleared";
        QTest::newRow("registry destroyed") << "registry";
        QTest::newRow("spin box destroyed") << "spin";
        QTest::newRow("slider destroyed") << "slider";
    }
    void aLateCallTouchesNothing()
    {
        QFETCH(QString, gone);
        FloatParameter p;
        auto map = std::make_unique<ParametersPtrMap>();
        auto slider = std::make_unique<QSlider>();
        auto spin = std::make_unique<QSpinBox>();
        setup_slider_spinbox_param(slider.get(), spin.get(), &p.parameter, 0.0f, 10.0f, map.get());
        // The other thread's change leaves a call queued for the GUI thread; the branch below
        // removes one piece before that call is delivered.
        run_in_other_thread([&] { p.parameter.SetValueIn(7.0f); });
        if (gone == "binding")
            map->Remove(spin.get());
        else if (gone == "cleared")
            map->Clear();
        else if (gone == "registry")
            map.reset();
        else if (gone == "spin")
            spin.reset();
        else if (gone == "slider")
            slider.reset();
        // Delivers the queued call now, after the removal.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Where the spin box still exists and its binding or registry went, it must still show 0.
        if (spin && gone != "slider") {
            QCOMPARE(spin->value(), 0);
        }
        // Only the slider went: the binding to the spin box stays and the call shows 7 in it.
        if (gone == "slider")
            QCOMPARE(spin->value(), 7); // the spin box is still bound
    }

    // The mend: destroying a registry takes its callbacks off the parameters.
    void destroyedRegistryLeavesNoCallbacks()
    {
        FloatParameter p;
        QSlider slider;
        QSpinBox spin;
        int const before = p.parameter.GetTypedCallbacks().GetCount();
        {
            ParametersPtrMap map;
            setup_slider_spinbox_param(&slider, &spin, &p.parameter, 0.0f, 10.0f, &map);
            // Binding the pair adds one typed callback to the parameter; destroying the registry
            // at the end of this block takes it off again.
            QCOMPARE(p.parameter.GetTypedCallbacks().GetCount(), before + 1);
        }
        QCOMPARE(p.parameter.GetTypedCallbacks().GetCount(), before);
        p.parameter.SetValueIn(5.0f);
        // With no callback left, setting the parameter does not reach the spin box.
        QCOMPARE(spin.value(), 0);
    }

    // The mend: linking a pair again replaces the earlier link objects instead of piling them up.
    void relinkingKeepsOneLink()
    {
        FloatParameter p(0.5f);
        ParametersPtrMap map;
        QSlider slider;
        QDoubleSpinBox spin;
        for (int i = 0; i < 5; ++i)
            setup_slider_spinbox_param(&slider, &spin, &p.parameter, 0.0f, 10.0f, &map);
        // Five setups leave one connector child on each widget, not five.
        QCOMPARE(slider.findChildren<LambdaConnectorHelperInt*>().size(), 1);
        QCOMPARE(spin.findChildren<LambdaConnectorHelperDouble*>().size(), 1);
        int spinChanges = 0;
        connect(&spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), [&] { ++spinChanges; });
        slider.setValue(4);
        QCOMPARE(spin.value(), 2.0);
        // Position 4 times 0.5 gives 2.0 with a single valueChanged, so no leftover link repeats
        // the move.
        QCOMPARE(spinChanges, 1);
    }

    void unguardedBindingWritesOnly()
    {
        FloatParameter p;
        ParametersPtrMap map;
        QSlider slider;
        QSpinBox spin;
        // Without a range this overload takes the parameter's 0..10 with step 1, which gives 10
        // positions.
        setup_slider_spinbox_param(&slider, &spin, &p.parameter, &map);
        QCOMPARE(slider.maximum(), 10);
        spin.setValue(6);
        QCOMPARE(p.parameter.GetValueIn(), 6.0f);
        p.parameter.SetValueIn(2.0f);
        QCOMPARE(spin.value(), 6); // the owner calls UpdateWidgets
        // UpdateWidgets pushes the parameter's 2.0 to both widgets.
        map.UpdateWidgets(&p.parameter);
        QCOMPARE(spin.value(), 2);
        QCOMPARE(slider.value(), 2);
    }

    // Refreshing the widgets from the parameter shows its value and never writes the shown,
    // rounded one back: 2.4 shown as 2 stays 2.4 (and a value written back may be stale by then:
    // the painter thread can have moved on).
    void refreshingTheWidgetsLeavesTheValue_data()
    {
        QTest::addColumn<bool>("guarded");
        QTest::newRow("guarded") << true;
        QTest::newRow("writes only") << false;
    }
    void refreshingTheWidgetsLeavesTheValue()
    {
        QFETCH(bool, guarded);
        FloatParameter p;
        ParametersPtrMap map;
        QSlider slider;
        QSpinBox spin;
        if (guarded)
            setup_slider_spinbox_param(&slider, &spin, &p.parameter, 0.0f, 10.0f, &map);
        else
            setup_slider_spinbox_param(&slider, &spin, &p.parameter, &map);
        run_in_other_thread([&] { p.parameter.SetValueIn(2.4f); }); // its own call to the widgets waits
        map.UpdateWidgets(&p.parameter);
        // The integer spin box shows 2.4 as 2, but the refresh does not write 2 back: the
        // parameter keeps 2.4.
        QCOMPARE(spin.value(), 2);
        QCOMPARE(p.parameter.GetValue(), 2.4f);
        // Delivering the guarded binding's posted call updates the widgets again and likewise
        // writes nothing back.
        QCoreApplication::processEvents();
        QCOMPARE(p.parameter.GetValue(), 2.4f);
        spin.setValue(7); // the user's own edits still reach it
        // A user edit still reaches the parameter.
        QCOMPARE(p.parameter.GetValue(), 7.0f);
    }
};

QTEST_MAIN(TestParameterBinding)
#include "test_parameter_binding.moc"
