/*
 * Tests how WacomController and its PressureTable apply stylus pressure, using Qt Test slots. Each
 * name in the table has an influence, which is truncated toward zero, multiplied by the pressure
 * and added to a base parameter's input position. The result goes to the target parameter, is
 * clamped to its range and fires its callbacks only when the value changes. The rows expect this
 * only for int or float targets whose base is of the same kind. The remaining slots check three
 * things: how the controller hands its start-up step to the painter, that the tablet hooks leave
 * the table empty, and that the table can be written from another thread while it is applied.
 */
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_string.h"
#include "common/qt/input/wacom_controller.h"
#include "support/fake_painter.h"

#include <QTabletEvent>
#include <QThread>
#include <atomic>
#include <QtTest>
#include <memory>

namespace
{
// Every parameter and every table entry uses this one name, so the lookup finds the entry
// whichever parameter the table is keyed on.
char const* const NAME = "BrushSimpleParameterIds::SIZE";

// A target parameter of each kind, with the variables it is bound to.
struct Targets
{
    int i = 0;
    float f = 0.0f;
    bool b = false;
    std::string s;
    ColorA<unsigned char> c;
    Coord2d<int> ci;
    Coord2d<float> cf;

    // Builds a parameter of the given kind, bound to this instance's matching field. The value
    // sets the start only for int and float; the other kinds get fixed defaults, and any kind not
    // listed becomes a float coordinate pair.
    std::unique_ptr<Parameter> Make(QString const& kind, int id, float value)
    {
        if (kind == "int")
            return std::make_unique<ParameterInt>(&i, id, NAME, 0, 100, int(value));
        if (kind == "float")
            return std::make_unique<ParameterFloat>(&f, id, NAME, 0.0f, 100.0f, value);
        if (kind == "bool")
            return std::make_unique<ParameterBool>(&b, id, NAME, true);
        // The enum is not bound to any field.
        if (kind == "enum")
            return std::make_unique<ParameterEnum>(id, NAME, 1, 0, 3);
        if (kind == "string")
            return std::make_unique<ParameterString>(&s, id, NAME, "text");
        if (kind == "color")
            return std::make_unique<ParameterColor>(&c, id, NAME, ColorA<unsigned char>(1, 2, 3, 4));
        if (kind == "coord2i")
            return std::make_unique<ParameterCoord2i>(&ci, id, NAME, Coord2d<int>(1, 2));
        return std::make_unique<ParameterCoord2f>(&cf, id, NAME, Coord2d<float>(1.0f, 2.0f));
    }
};

// The input position of a numeric parameter, unrounded.
float input_of(Parameter* p)
{
    // Int parameters report their stepped input, but float ones report the raw input, so that
    // results such as 5.5 are seen unrounded. Non-numeric kinds give 0, which the test never
    // compares.
    if (auto* i = dynamic_cast<ParameterInt*>(p))
        return float(i->GetValueIn());
    if (auto* f = dynamic_cast<ParameterFloat*>(p))
        return f->GetValueInRaw();
    return 0.0f;
}

// Counts the start-up steps a controller hands over and whether each was allowed to run at once.
class StartupPainter : public FakePainter
{
public:
    // Records each hand-over, then defers to the base so the queue still behaves as usual.
    void AddBeforeMainLoopEvent(std::function<void()> const& fn, bool runNow) override
    {
        ++mAdded;
        mLastRunNow = runNow;
        FakePainter::AddBeforeMainLoopEvent(fn, runNow);
    }
    int mAdded = 0;
    bool mLastRunNow = false;
};
} // namespace

// Each slot builds its own painter and controller, so no state carries from one test to the next.
class TestWacomController : public QObject
{
    Q_OBJECT

private slots:
    // Worked rows with base 3: influence 10 at pressure 0.5 gives 3 + 10 × 0.5 = 8, and 2.9 counts
    // as 2, giving 3 + 2 × 1 = 5. An influence below 1 in size truncates to 0, so the target stays
    // at 50 and no callback runs.
    void applies_pressure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("baseKind");
        QTest::addColumn<bool>("hasEntry");
        QTest::addColumn<float>("influence");
        QTest::addColumn<float>("pressure");
        QTest::addColumn<bool>("sameParameter");
        QTest::addColumn<float>("base");
        QTest::addColumn<float>("expected");
        QTest::addColumn<int>("callbacks");

        // Targets that are not the base start at 50.
        auto row = [](char const* tag, QString kind, bool hasEntry, float influence, float pressure, bool same,
                      float base, float expected, int callbacks, QString baseKind = QString()) {
            QTest::newRow(tag) << kind << (baseKind.isEmpty() ? kind : baseKind) << hasEntry << influence << pressure
                               << same << base << expected << callbacks;
        };
        row("no entry", "int", false, 10.0f, 1.0f, false, 3, 50, 0);
        row("0.9", "int", true, 0.9f, 1.0f, false, 3, 50, 0);
        row("-0.9", "int", true, -0.9f, 1.0f, false, 3, 50, 0);
        row("2.9 acts as 2", "int", true, 2.9f, 1.0f, false, 3, 5, 1);
        row("-2.9 acts as -2", "int", true, -2.9f, 1.0f, false, 3, 1, 1);
        row("10 at 0.5", "int", true, 10.0f, 0.5f, false, 3, 8, 1);
        // 3 + 10 × 0.55 = 8.5, which is stored as 8 on the int target.
        row("10 at 0.55 truncates", "int", true, 10.0f, 0.55f, false, 3, 8, 1);
        // Zero pressure still moves the target from 50 to the base value 3, so one callback fires.
        row("pressure 0 takes the base", "int", true, 10.0f, 0.0f, false, 3, 3, 1);
        row("same parameter", "int", true, 10.0f, 0.5f, true, 3, 8, 1);
        // Target and base are one parameter already at 3, so nothing changes and no callback runs.
        row("same parameter unchanged", "int", true, 10.0f, 0.0f, true, 3, 3, 0);
        // 3 + 200 = 203, which is clamped to the int maximum of 100.
        row("clamped to the range", "int", true, 200.0f, 1.0f, false, 3, 100, 1);
        row("float", "float", true, 10.0f, 0.25f, false, 3, 5.5f, 1);
        // The base counts at its stepped position: 3.5 as 4.
        row("float 2.9", "float", true, 2.9f, 0.75f, false, 3.5f, 5.5f, 1);
        row("float no entry", "float", false, 10.0f, 1.0f, false, 3, 50, 0);
        row("float 0.9", "float", true, 0.9f, 1.0f, false, 3, 50, 0);
        // A float base does not drive an int target, which stays at 50.
        row("int from float base", "int", true, 10.0f, 1.0f, false, 3, 50, 0, "float");
        // Non-numeric kinds ignore pressure; expected is unused for them because their string
        // forms are compared instead.
        for (char const* kind : {"bool", "enum", "string", "color", "coord2i", "coord2f"})
            row(kind, kind, true, 10.0f, 1.0f, true, 0, 0, 0);
    }
    void applies_pressure()
    {
        QFETCH(QString, kind);
        QFETCH(QString, baseKind);
        QFETCH(bool, hasEntry);
        QFETCH(float, influence);
        QFETCH(float, pressure);
        QFETCH(bool, sameParameter);
        QFETCH(float, base);
        QFETCH(float, expected);
        QFETCH(int, callbacks);

        FakePainter painter;
        WacomController controller(&painter);
        if (hasEntry)
            controller.GetPressureInfluence().SetInfluence(NAME, influence);

        // Separate Targets bind the base and the target to different variables, so writing the
        // target cannot alter the base.
        Targets targetVars;
        Targets baseVars;
        // With sameParameter the target starts at the base value and serves as its own base.
        std::unique_ptr<Parameter> target = targetVars.Make(kind, 1, sameParameter ? base : 50.0f);
        std::unique_ptr<Parameter> other = sameParameter ? nullptr : baseVars.Make(baseKind, 2, base);
        Parameter* const baseParameter = sameParameter ? target.get() : other.get();
        std::string const before = target->ValueToString();
        int called = 0;
        // Counts change notifications, so each row can assert whether the value actually moved.
        target->GetCallbacks().Add([&called](Parameter*) { ++called; });

        controller.ApplyPressure(pressure, baseParameter, target.get());

        QCOMPARE(called, callbacks);
        // Numeric targets are compared by input position; the others must render exactly as
        // before.
        if (kind == "int" || kind == "float")
            QCOMPARE(input_of(target.get()), expected);
        else
            QCOMPARE(target->ValueToString(), before);
    }

    void hooks_change_nothing()
    {
        FakePainter painter;
        WacomController controller(&painter);
        int value = 3;
        ParameterInt size(&value, 1, NAME, 0, 100, 3);
        int called = 0;
        size.GetCallbacks().Add([&called](Parameter*) { ++called; });

        QTabletEvent event(QEvent::TabletPress, QPointF(10, 10), QPointF(10, 10), QTabletEvent::Stylus,
                           QTabletEvent::Pen, 0.8, 0, 0, 0.0, 0.0, 0, Qt::NoModifier, 1, Qt::LeftButton,
                           Qt::LeftButton);
        // Calls go through the base-class reference, including a null event and a replay pressure
        // of zero.
        TabletController& hooks = controller;
        hooks.OnPointerEvent(&event);
        hooks.OnPointerEvent(nullptr);
        hooks.OnStrokeReplay(0.7f);
        hooks.OnStrokeReplay(0.0f);
        hooks.PreferencesChanged();

        // The table is still empty: pressure moves nothing.
        QVERIFY(controller.GetPressureInfluence().IsEmpty());
        // With no entry, applying pressure on the same parameter must leave it at 3 and fire
        // nothing.
        hooks.ApplyPressure(1.0f, &size, &size);
        QCOMPARE(size.GetValueIn(), 3);
        QCOMPARE(called, 0);
    }

    void startup_step_queued_or_run_at_once()
    {
        StartupPainter painter;
        // Outside the painter's pass: queued for the next one.
        auto queued = std::make_unique<WacomController>(&painter);
        // Constructing outside a pass hands over exactly one step marked to run at once, yet that
        // step is still queued.
        QCOMPARE(painter.mAdded, 1);
        QVERIFY(painter.mLastRunNow);
        QVERIFY(!painter.mBeforeMainLoopEvents.IsEmpty());
        painter.mBeforeMainLoopEvents.Process();
        QVERIFY(painter.mBeforeMainLoopEvents.IsEmpty());

        // Made by work the pass runs: its step runs at once and leaves nothing queued.
        std::unique_ptr<WacomController> atOnce;
        // The lambda runs during Process, so this controller is made inside the pass and its step
        // runs at once.
        painter.mBeforeMainLoopEvents.Add([&] { atOnce = std::make_unique<WacomController>(&painter); }, false);
        painter.mBeforeMainLoopEvents.Process();
        QVERIFY(atOnce);
        // There is still one hand-over per controller, but nothing is left queued.
        QCOMPARE(painter.mAdded, 2);
        QVERIFY(painter.mBeforeMainLoopEvents.IsEmpty());
        QVERIFY(atOnce->GetPressureInfluence().IsEmpty());
        QVERIFY(queued->GetPressureInfluence().IsEmpty());
    }

    // The painter thread may change the table while a stroke replay applies pressure.
    void table_shared_between_threads()
    {
        PressureTable table;
        int value = 3;
        ParameterInt size(&value, 1, NAME, 0, 100, 3);
        std::atomic<bool> stop{false};
        QThread* writer = QThread::create([&] {
            // Influences cycle from 0 to 6, and every fifth step removes the entry, so the reader
            // meets present, absent and zero entries in turn.
            for (int i = 0; !stop.load(); ++i) {
                table.SetInfluence(NAME, float(i % 7));
                if (i % 5 == 0)
                    table.RemoveInfluence(NAME);
            }
        });
        writer->start();
        // Base and target are the same parameter, so each apply adds to the current value.
        // Influences are never negative, so the value stays at 3 or grows up to the clamp at 100.
        for (int i = 0; i < 20000; ++i)
            table.Apply(0.5f, &size, &size);
        stop.store(true);
        // The wait must end before writer is deleted and before table and size go out of scope,
        // because the thread holds references to both.
        QVERIFY(writer->wait(60000));
        delete writer;
        QVERIFY(size.GetValueIn() >= 3 && size.GetValueIn() <= 100);
    }

    void table_entries()
    {
        PressureTable table;
        float influence = 0.0f;
        QVERIFY(!table.GetInfluence(NAME, &influence));
        table.SetInfluence(NAME, 2.5f);
        QVERIFY(table.GetInfluence(NAME, &influence));
        QCOMPARE(influence, 2.5f);
        // A negative influence is stored as given and replaces the earlier one.
        table.SetInfluence(NAME, -1.0f);
        QVERIFY(table.GetInfluence(NAME, &influence));
        QCOMPARE(influence, -1.0f);
        table.RemoveInfluence(NAME);
        QVERIFY(table.IsEmpty());
        table.SetInfluence("a", 1.0f);
        // Clear drops entries under any name, not only NAME.
        table.Clear();
        QVERIFY(table.IsEmpty());
    }
};

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestWacomController)
#include "test_wacom_controller.moc"
