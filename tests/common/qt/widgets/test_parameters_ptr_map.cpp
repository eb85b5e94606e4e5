/*
 * Exercises ParametersPtrMap, which binds Qt widgets to painter parameters. Each test builds
 * parameters over local target variables and registers widgets, either through the setup helpers
 * or through Add with an empty connection and no callback. It then checks that removing or
 * replacing a binding leaves the rest intact, that flag calls on unknown widgets are harmless, and
 * how UpdateWidgets writes float, bool and colour values into each kind of widget. The last tests
 * check that a ReadShown snapshot decides what a later refresh shows, that an unsupported type
 * throws, and that a call off the GUI thread does nothing.
 */
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QtTest>
#include <algorithm>

namespace
{
// Owns a float and a ParameterFloat bound to it, with range min..max (0..10 by default) and
// default value 0. target is declared first, so it is already initialised when the parameter is
// built with its address.
struct FloatParameter
{
    FloatParameter(float min = 0.0f, float max = 10.0f)
        : parameter(&target, 1, "Test::FLOAT", min, max, 0.0f)
    {}
    float target = 0.0f;
    ParameterFloat parameter;
};

// Copies the list of widgets bound to p and tells whether w is in it.
bool lists(ParametersPtrMap const& map, Parameter* p, QObject* w)
{
    auto const widgets = map.GetWidgets(p);
    return std::find(widgets.begin(), widgets.end(), w) != widgets.end();
}
} // namespace

class TestParametersPtrMap : public QObject
{
    Q_OBJECT
private slots:
    // setup_slider_spinbox_param binds both widgets to one parameter. Dropping the slider must
    // leave the spin box bound and still following the parameter, and a second Remove of a widget
    // no longer in the map must change nothing.
    void removingOneOfAPairKeepsTheOther()
    {
        FloatParameter p;
        ParametersPtrMap map;
        QSlider slider;
        QSpinBox spin;
        setup_slider_spinbox_param(&slider, &spin, &p.parameter, 0.0f, 10.0f, &map);
        map.Remove(&slider);
        QVERIFY(!map.Contains(&slider));
        QVERIFY(map.Contains(&spin));
        QCOMPARE(map.GetWidgets(&p.parameter), std::vector<QObject*>{&spin});
        p.parameter.SetValueIn(4.0f);
        QCOMPARE(spin.value(), 4);

        map.Remove(&spin);
        QVERIFY(map.GetWidgets(&p.parameter).empty());
        map.Remove(&spin); // unregistered: nothing
    }

    // Replace, given an empty connection and no callback, rebinds the box from a to b. The
    // callback that setup_spinbox_param gave a is counted before and must be gone afterwards, so
    // a's change to 6 no longer reaches the box and the box's edit no longer reaches a.
    void replaceMovesTheWidgetToTheNewParameter()
    {
        FloatParameter a;
        FloatParameter b;
        ParametersPtrMap map;
        QSpinBox spin;
        setup_spinbox_param(&spin, &a.parameter, 0.0f, 10.0f, 1.0f, &map, true);
        int const aCallbacks = a.parameter.GetTypedCallbacks().GetCount();
        std::unique_ptr<CallbackConnectionInterface> none;
        map.Replace(&spin, &b.parameter, QMetaObject::Connection(), none);
        QVERIFY(!lists(map, &a.parameter, &spin));
        QVERIFY(lists(map, &b.parameter, &spin));
        QCOMPARE(map.GetParameter(&spin), &b.parameter);
        QCOMPARE(a.parameter.GetTypedCallbacks().GetCount(), aCallbacks - 1);
        a.parameter.SetValueIn(6.0f);
        QCOMPARE(spin.value(), 0);
        spin.setValue(3); // the handler went too
        QCOMPARE(a.parameter.GetValueIn(), 6.0f);
    }

    // Queries and block calls on a widget the map has never seen return false or do nothing. Once
    // Add binds the box with no callback connection, BlockCallback has nothing to block, SetFlag
    // reads back, and SetFloatValue writes 5 through the binding into the parameter.
    void flagsOfUnregisteredWidgets()
    {
        ParametersPtrMap map;
        QSpinBox spin;
        QVERIFY(!map.IsWidgetUpdating(&spin));
        QVERIFY(!map.GetFlag(&spin));
        map.BlockCallback(&spin);
        map.UnblockCallback(&spin);
        FloatParameter p;
        std::unique_ptr<CallbackConnectionInterface> none;
        map.Add(&spin, &p.parameter, QMetaObject::Connection(), none);
        map.BlockCallback(&spin); // no callback connection: nothing
        map.SetFlag(&spin, true);
        QVERIFY(map.GetFlag(&spin));
        map.SetFloatValue(&spin, 5.0f);
        QCOMPARE(p.parameter.GetValueIn(), 5.0f);
    }

    void updateWidgets_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("step");
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("spin");
        // Input range -10..10: a step below 1 puts the slider on the step scale (steps from -10).
        QTest::newRow("2.5, step 0.5") << 2.5f << 0.5f << 25 << 3;
        // Slider: (-2.5 - (-10)) / 0.5 = 15 steps. Spin box: -2.5 rounds away from zero to -3,
        // just as 2.5 goes to 3 and 4.5 to 5.
        QTest::newRow("-2.5, step 0.5") << -2.5f << 0.5f << 15 << -3;
        QTest::newRow("4, step 0.5") << 4.0f << 0.5f << 28 << 4;
        QTest::newRow("4.5, step 0.5") << 4.5f << 0.5f << 29 << 5;
        QTest::newRow("4, step 1") << 4.0f << 1.0f << 4 << 4;
        QTest::newRow("-3, step 1") << -3.0f << 1.0f << -3 << -3;
    }
    // Both widgets are added with an empty connection and no callback, and their -100..100 range
    // holds every expected value in the rows.
    void updateWidgets()
    {
        QFETCH(float, input);
        QFETCH(float, step);
        QFETCH(int, slider);
        QFETCH(int, spin);
        float target = 0.0f;
        ParameterFloat p(&target, 1, "Test::FLOAT", -10.0f, 10.0f, 0.0f);
        p.GetRangeMap()->mStep = step;
        ParametersPtrMap map;
        QSlider bar;
        bar.setRange(-100, 100);
        QSpinBox box;
        box.setRange(-100, 100);
        std::unique_ptr<CallbackConnectionInterface> none;
        map.Add(&bar, &p, QMetaObject::Connection(), none);
        map.Add(&box, &p, QMetaObject::Connection(), none);
        p.SetValueIn(input);
        map.UpdateWidgets(&p);
        QCOMPARE(box.value(), spin);
        QCOMPARE(bar.value(), slider);
    }

    // Through the map a check box shows a bool parameter, and SetBoolValue writes a value back for
    // the next update to show. The ColorButton must show the colour parameter's default of 10, 20,
    // 30 with alpha 255, which equals QColor(10, 20, 30), whose alpha is also 255.
    void updateWidgetsOfBooleansAndColours()
    {
        bool flag = false;
        ParameterBool boolean(&flag, 1, "Test::BOOL", false);
        ColorA<unsigned char> colour;
        ParameterColor colorParameter(&colour, 2, "Test::COLOR", ColorA<unsigned char>(10, 20, 30, 255));
        ParametersPtrMap map;
        QCheckBox check;
        ColorButton button;
        std::unique_ptr<CallbackConnectionInterface> none;
        map.Add(&check, &boolean, QMetaObject::Connection(), none);
        map.Add(&button, &colorParameter, QMetaObject::Connection(), none);
        boolean.SetValue(true);
        map.UpdateWidgets(&boolean);
        QVERIFY(check.isChecked());
        map.SetBoolValue(&check, false);
        map.UpdateWidgets(&boolean);
        QVERIFY(!check.isChecked());
        map.UpdateWidgets(&colorParameter);
        QCOMPARE(button.GetColor(), QColor(10, 20, 30));
    }

    // A refresh shows what was read for it when the change was announced, not the parameter's
    // value when it runs; one read for the bindings before a Clear finds its parameter gone.
    void updateWidgetsShowsWhatWasRead()
    {
        FloatParameter p(0.0f, 100.0f);
        ParametersPtrMap map;
        QSpinBox box;
        box.setRange(0, 100);
        std::unique_ptr<CallbackConnectionInterface> none;
        map.Add(&box, &p.parameter, QMetaObject::Connection(), none);
        p.parameter.SetValueIn(30.0f);
        // The snapshot is taken at 30 and the parameter is at 60 when the refresh runs, yet the
        // box must show 30.
        ParametersPtrMap::Shown const shown = map.ReadShown(&p.parameter);
        p.parameter.SetValueIn(60.0f);
        map.UpdateWidgets(&p.parameter, shown);
        QCOMPARE(box.value(), 30);

        ParametersPtrMap::Shown const earlier = map.ReadShown(&p.parameter);
        // Clear and a new Add replace the bindings, so the snapshot taken before them matches
        // none, and the box keeps the 5 set by hand.
        map.Clear();
        map.Add(&box, &p.parameter, QMetaObject::Connection(), none);
        box.setValue(5);
        map.UpdateWidgets(&p.parameter, earlier);
        QCOMPARE(box.value(), 5);
    }

    // UpdateWidgets throws std::runtime_error for a coordinate parameter. Catching the exception
    // into message makes the comparison check both the throw and its text, because a missing throw
    // leaves message empty.
    void updateWidgetsOfAnUnsupportedTypeThrows()
    {
        Coord2d<float> target;
        ParameterCoord2f coordinate(&target, 1, "Test::COORD", Coord2d<float>());
        ParametersPtrMap map;
        QDoubleSpinBox spin;
        std::unique_ptr<CallbackConnectionInterface> none;
        map.Add(&spin, &coordinate, QMetaObject::Connection(), none);
        QString message;
        try {
            map.UpdateWidgets(&coordinate);
        } catch (std::runtime_error const& e) {
            message = e.what();
        }
        QCOMPARE(message, QString("ParametersPtrMap: Invalid parameter type! Number type expected!"));
    }

    // Both UpdateWidgets calls run inside a functor connected to QThread::started with no context
    // object, so they run in the new thread. There the float update must leave the box at 0, and
    // the coordinate update, which throws on the GUI thread, must not throw.
    void updateWidgetsOutsideTheGuiThreadDoesNothing()
    {
        FloatParameter p;
        Coord2d<float> target;
        ParameterCoord2f coordinate(&target, 2, "Test::COORD", Coord2d<float>());
        ParametersPtrMap map;
        QSpinBox spin;
        std::unique_ptr<CallbackConnectionInterface> none;
        map.Add(&spin, &p.parameter, QMetaObject::Connection(), none);
        p.parameter.SetValueIn(5.0f);
        bool threw = false;
        bool gui = true;
        QThread thread;
        connect(&thread, &QThread::started, [&] {
            gui = is_gui_thread();
            map.UpdateWidgets(&p.parameter);
            try {
                map.UpdateWidgets(&coordinate);
            } catch (...) {
                threw = true;
            }
            thread.quit();
        });
        thread.start();
        QVERIFY(thread.wait(10000));
        QVERIFY(!gui);
        QVERIFY(!threw);
        // Delivers anything the thread posted to the GUI thread, so that a deferred update would
        // also show up in the check below.
        QCoreApplication::processEvents();
        QCOMPARE(spin.value(), 0);
        QVERIFY(is_gui_thread());
    }
};

QTEST_MAIN(TestParametersPtrMap)
#include "test_parameters_ptr_map.moc"
