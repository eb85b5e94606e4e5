/*
 * Exercises Parameters, a table mapping ids of an enum to parameters it owns: typed look-ups, the
 * safety parameters returned for ids without an entry, the three ways of copying one table into
 * another (SetValuesFrom, CopyValuesFrom and assignment), table-wide callbacks, and who deletes
 * parameters on ClearEntries and on destruction. Owner plays a real owner, with variables and a
 * table whose five entries are bound to them, and values flattens a table to text per id so whole
 * tables compare in one step. The last test runs opposite copies on two threads and checks that
 * both finish.
 */
#include "common/painter/base/parameters.h"
#include "support/recorder.h"

#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Ids are contiguous from 0, so values can index its result by id; ONLY_IN_OTHER never gets an
// entry in Owner and serves as the missing id.
struct TestIds
{
    enum Enum
    {
        COUNT = 0,
        SIZE = 1,
        ON = 2,
        LABEL = 3,
        MODE = 4,
        ONLY_IN_OTHER = 5,
    };
};

// Three values, so the enum parameter has room to change in both directions from B.
struct Mode
{
    enum Enum
    {
        A,
        B,
        C
    };
};

using Table = Parameters<TestIds::Enum>;

// An owner with its variables and a table of five parameters bound to them.
struct Owner
{
    // The variables are declared before table, so the table and the parameters it deletes are
    // destroyed before the variables they point at.
    int count = 0;
    float size = 0;
    bool on = false;
    std::string label;
    Mode::Enum mode = Mode::A;
    Table table;

    // Each Add hands the new parameter to the table, which deletes it on destruction; each
    // parameter's id equals its key, which the first test checks through ForEach.
    explicit Owner(int c = 3, float s = 0.5f, bool o = true, std::string const& l = "x",
                   Mode::Enum m = Mode::B)
    {
        table.Add(TestIds::COUNT, new ParameterInt(&count, TestIds::COUNT, "TestIds::COUNT", 0, 10, c));
        table.Add(TestIds::SIZE, new ParameterFloat(&size, TestIds::SIZE, "TestIds::SIZE", 0.0f, 1.0f, s));
        table.Add(TestIds::ON, new ParameterBool(&on, TestIds::ON, "TestIds::ON", o));
        table.Add(TestIds::LABEL, new ParameterString(&label, TestIds::LABEL, "TestIds::LABEL", l));
        table.Add(TestIds::MODE, new ParameterEnumTarget<Mode::Enum>(&mode, TestIds::MODE, "TestIds::MODE", m,
                                                                     Mode::A, Mode::C));
    }
};

// Uses Get, which returns null for a missing id, unlike the typed getters that hand back a safety
// parameter; null shows as "-".
std::vector<std::string> values(Table const& table)
{
    std::vector<std::string> result;
    for (int id = TestIds::COUNT; id <= TestIds::ONLY_IN_OTHER; ++id) {
        Parameter* p = table.Get(TestIds::Enum(id));
        result.push_back(p ? p->ValueToString() : "-");
    }
    return result;
}
} // namespace

class TestParameters : public QObject
{
    Q_OBJECT
private slots:
    // The typed getters return the same object as Get, and ForEach visits each of the five entries
    // with its key equal to the parameter's id.
    void lookUpsFindTheEntries()
    {
        Owner owner;
        QCOMPARE(owner.table.GetCount(), 5);
        QCOMPARE(owner.table.GetMutex().GetName(), QString("Parameters_mutex"));
        Parameter* count = owner.table.Get(TestIds::COUNT);
        QVERIFY(count);
        QCOMPARE(count->GetName(), std::string("TestIds::COUNT"));
        QCOMPARE(static_cast<Parameter*>(owner.table.GetInt(TestIds::COUNT)), count);
        QCOMPARE(owner.table.GetFloat(TestIds::SIZE)->GetValue(), 0.5f);
        QCOMPARE(owner.table.GetBool(TestIds::ON)->GetValue(), true);
        QCOMPARE(owner.table.GetString(TestIds::LABEL)->GetValue(), std::string("x"));
        QCOMPARE(owner.table.GetEnum(TestIds::MODE)->GetValue(), int(Mode::B));
        QVERIFY(!owner.table.Get(TestIds::ONLY_IN_OTHER));

        std::vector<TestIds::Enum> walked;
        owner.table.ForEach([&](TestIds::Enum id, Parameter* p) {
            QCOMPARE(p->GetId(), int(id));
            walked.push_back(id);
        });
        QCOMPARE(int(walked.size()), 5);
    }

    void safetyParameterForMissingId_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("int") << int(ParameterType::INT) << "UNKNOWN_SAFETY_INT::5"
                             << "0";
        QTest::newRow("float") << int(ParameterType::FLOAT) << "UNKNOWN_SAFETY_FLOAT::5"
                               << "0";
        QTest::newRow("bool") << int(ParameterType::BOOL) << "UNKNOWN_SAFETY_BOOL::5"
                              << "0";
        QTest::newRow("string") << int(ParameterType::STRING) << "UNKNOWN_SAFETY_STRING::5"
                                << "";
        QTest::newRow("enum") << int(ParameterType::ENUM) << "UNKNOWN_SAFETY_ENUM::5"
                              << "0";
    }
    // The typed getter for ONLY_IN_OTHER returns a parameter of the requested kind, named after
    // the kind with the id appended, holding the kind's default value.
    void safetyParameterForMissingId()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, value);
        Owner owner;
        auto lookUp = [&]() -> Parameter* {
            switch (type) {
            case ParameterType::INT:
                return owner.table.GetInt(TestIds::ONLY_IN_OTHER);
            case ParameterType::FLOAT:
                return owner.table.GetFloat(TestIds::ONLY_IN_OTHER);
            case ParameterType::BOOL:
                return owner.table.GetBool(TestIds::ONLY_IN_OTHER);
            case ParameterType::STRING:
                return owner.table.GetString(TestIds::ONLY_IN_OTHER);
            // ENUM, the only kind not listed, goes to GetEnum.
            default:
                return owner.table.GetEnum(TestIds::ONLY_IN_OTHER);
            }
        };
        // The table keeps one stand-in per id and kind and frees it with itself.
        Parameter* first = lookUp();
        QVERIFY(first);
        QCOMPARE(QString::fromStdString(first->GetName()), name);
        QCOMPARE(first->GetId(), int(TestIds::ONLY_IN_OTHER));
        QCOMPARE(int(first->GetType()), type);
        QCOMPARE(QString::fromStdString(first->ValueToString()), value);

        // Changing the stand-in leaves the table as it was.
        first->ValueFromString("1");
        QCOMPARE(owner.table.GetCount(), 5);
        QVERIFY(!owner.table.Get(TestIds::ONLY_IN_OTHER));

        // The next caller gets the same stand-in back with its default value, not the last write.
        QCOMPARE(lookUp(), first);
        QCOMPARE(QString::fromStdString(first->ValueToString()), value);
    }

    // A caller that widened a numeric stand-in's range leaves no wider range to the next one.
    void standInRangesComeBackAsMade()
    {
        Table table;
        ParameterFloat* f = table.GetFloat(TestIds::SIZE);
        // Widening the range lets 3 be stored.
        f->GetRangeMap()->mOutMax = 5.0f;
        f->SetValue(3.0f);
        QCOMPARE(f->GetValue(), 3.0f);
        // The next look-up returns the same object with value 0 and range 0..1 again, so 3 now
        // clamps to 1.
        QCOMPARE(table.GetFloat(TestIds::SIZE), f);
        QCOMPARE(f->GetValue(), 0.0f);
        f->SetValue(3.0f);
        QCOMPARE(f->GetValue(), 1.0f);
    }

    // A panel that polls a missing id gets the same stand-in every time instead of a new one.
    void standInsAreReusedPerIdAndKind()
    {
        Table table;
        ParameterInt* const count = table.GetInt(TestIds::COUNT);
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(table.GetInt(TestIds::COUNT), count);
        QCOMPARE(table.GetFloat(TestIds::COUNT), table.GetFloat(TestIds::COUNT));
        QVERIFY(static_cast<Parameter*>(table.GetFloat(TestIds::COUNT)) != count); // one per kind
        QVERIFY(table.GetInt(TestIds::SIZE) != count);                             // and per id
        // Safety parameters are not entries, so the count stays 0 after all these look-ups.
        QCOMPARE(table.GetCount(), 0);

        // Once the id has an entry, the look-up finds the entry, not the stand-in.
        int variable = 0;
        table.Add(TestIds::COUNT, new ParameterInt(&variable, TestIds::COUNT, "TestIds::COUNT", 0, 10, 4));
        QVERIFY(table.GetInt(TestIds::COUNT) != count);
        QCOMPARE(table.GetInt(TestIds::COUNT)->GetValue(), 4);
    }

    // The expected defaults: float 0..1, an int whose lower end is 0 so -3 clamps up to it, and an
    // enum allowing 0 only; none of these writes adds an entry.
    void safetyParametersKeepTheirRanges()
    {
        Table table;
        ParameterFloat* f = table.GetFloat(TestIds::SIZE);
        f->SetValue(7.0f);
        QCOMPARE(f->GetValue(), 1.0f);
        ParameterInt* i = table.GetInt(TestIds::COUNT);
        i->SetValue(-3);
        QCOMPARE(i->GetValue(), 0);
        ParameterEnum* e = table.GetEnum(TestIds::MODE);
        QVERIFY(!e->SetValue(1)); // an enumeration of the single value 0
        QCOMPARE(e->GetValue(), 0);
        QCOMPARE(table.GetCount(), 0);
    }

    // AddCallback's last argument false registers without calling back now; an empty source leaves
    // every value as it was and announces nothing.
    void setValuesFromEmptyTableChangesNothing()
    {
        Owner owner;
        Recorder<Parameter*> recorder;
        owner.table.AddCallback(any_thread(), recorder.Listener(), false);
        auto before = values(owner.table);
        Table empty;
        owner.table.SetValuesFrom(empty);
        QCOMPARE(values(owner.table), before);
        QCOMPARE(recorder.Count(), 0);
    }

    // copy starts empty, so SetValuesFrom must add an entry for each source entry; the test
    // expects new objects with no registrations, and neither the copying nor later changes reach
    // the source's table callback.
    void setValuesFromFillsAnEmptyTableWithBareClones()
    {
        Owner source(7, 0.25f, false, "y", Mode::C);
        int heard = 0;
        source.table.AddCallback(
            any_thread(), [&](Parameter*) { ++heard; }, false);

        Table copy;
        copy.SetValuesFrom(source.table);
        QCOMPARE(copy.GetCount(), 5);
        QCOMPARE(values(copy), values(source.table));
        QCOMPARE(heard, 0);
        for (int id = TestIds::COUNT; id <= TestIds::MODE; ++id) {
            auto key = TestIds::Enum(id);
            QVERIFY(copy.Get(key) != source.table.Get(key));
            QCOMPARE(copy.Get(key)->GetCallbacks().GetCount(), 0);
        }
        // The enum clone would share the source's registrations; here it must not.
        copy.GetEnum(TestIds::MODE)->SetValue(Mode::A);
        copy.GetInt(TestIds::COUNT)->SetValue(1);
        QCOMPARE(heard, 0);
        // The enum copy's change must touch neither the source's parameter nor its bound variable.
        QCOMPARE(source.table.GetEnum(TestIds::MODE)->GetValue(), int(Mode::C));
        QCOMPARE(source.mode, Mode::C);
    }

    // Only SIZE differs between the two owners, so one notification, naming the target's own SIZE
    // entry, is expected.
    void setValuesFromNotifiesOnlyRealChanges()
    {
        Owner target(3, 0.5f, true, "x", Mode::B);
        Owner source(3, 0.75f, true, "x", Mode::B);
        int otherVar = 0;
        source.table.Add(TestIds::ONLY_IN_OTHER, new ParameterInt(&otherVar, TestIds::ONLY_IN_OTHER,
                                                                  "TestIds::ONLY_IN_OTHER", 0, 9, 4));
        Table& t = target.table;
        Recorder<Parameter*> recorder;
        t.AddCallback(any_thread(), recorder.Listener(), false);
        Parameter* label = t.Get(TestIds::LABEL);

        t.SetValuesFrom(source.table);
        QCOMPARE(recorder.Count(), 1); // SIZE only: the others already had these values
        QCOMPARE(recorder[0], t.Get(TestIds::SIZE));
        QCOMPARE(t.GetFloat(TestIds::SIZE)->GetValue(), 0.75f);
        QCOMPARE(target.size, 0.5f); // the owner's variable waits for UpdateTargetVar
        // The existing LABEL entry keeps its object: values are copied into it rather than the
        // entry being replaced.
        QCOMPARE(t.Get(TestIds::LABEL), label);
        // ONLY_IN_OTHER, missing from the target, is added as a sixth entry with the source's
        // value 4, without a notification.
        QVERIFY(t.Get(TestIds::ONLY_IN_OTHER));
        QCOMPARE(t.GetInt(TestIds::ONLY_IN_OTHER)->GetValue(), 4);
        QCOMPARE(t.GetCount(), 6);

        // Entries the other lacks stay untouched.
        Table small;
        int v = 0;
        small.Add(TestIds::COUNT, new ParameterInt(&v, TestIds::COUNT, "TestIds::COUNT", 0, 10, 9));
        // Only COUNT changes, 3 to 9, giving the second notification.
        t.SetValuesFrom(small);
        QCOMPARE(t.GetInt(TestIds::COUNT)->GetValue(), 9);
        QCOMPARE(t.GetFloat(TestIds::SIZE)->GetValue(), 0.75f);
        QCOMPARE(recorder.Count(), 2);
    }

    // Every one of the five values differs from the source, so all five notify; ONLY_IN_OTHER
    // stays missing and the entries keep their objects.
    void copyValuesFromCopiesOnlyThisTablesIds()
    {
        Owner target;
        Owner source(8, 0.125f, false, "z", Mode::C);
        int otherVar = 0;
        source.table.Add(TestIds::ONLY_IN_OTHER, new ParameterInt(&otherVar, TestIds::ONLY_IN_OTHER,
                                                                  "TestIds::ONLY_IN_OTHER", 0, 9, 4));
        Recorder<Parameter*> recorder;
        target.table.AddCallback(any_thread(), recorder.Listener(), false);
        std::vector<Parameter*> before;
        target.table.ForEach([&](TestIds::Enum, Parameter* p) { before.push_back(p); });

        target.table.CopyValuesFrom(source.table);
        QCOMPARE(target.table.GetCount(), 5);
        QVERIFY(!target.table.Get(TestIds::ONLY_IN_OTHER));
        auto expected = values(source.table);
        // values lists "-" for ids the target lacks.
        expected[TestIds::ONLY_IN_OTHER] = "-";
        QCOMPARE(values(target.table), expected);
        QCOMPARE(recorder.Count(), 5);
        std::vector<Parameter*> after;
        target.table.ForEach([&](TestIds::Enum, Parameter* p) { after.push_back(p); });
        QCOMPARE(after, before); // the same objects, only their values changed
    }

    void assignmentReplacesParametersByClones()
    {
        Owner target;
        Owner source(8, 0.125f, false, "z", Mode::C);
        int extraVar = 0;
        target.table.Add(TestIds::ONLY_IN_OTHER, new ParameterInt(&extraVar, TestIds::ONLY_IN_OTHER,
                                                                  "TestIds::ONLY_IN_OTHER", 0, 9, 4));
        Parameter* keptOnlyHere = target.table.Get(TestIds::ONLY_IN_OTHER);
        auto oldRegistration =
            target.table.Get(TestIds::COUNT)->GetCallbacks().Add(any_thread(), [](Parameter*) {});
        int sourceModeHeard = 0;
        source.table.Get(TestIds::MODE)->GetCallbacks().Add(any_thread(), [&](Parameter*) {
            ++sourceModeHeard;
        });

        // Assignment deletes each target entry the source also has and puts a clone in its place;
        // entries only the target has survive.
        target.table = source.table;
        QVERIFY(oldRegistration.expired()); // the old parameter is gone with its registrations
        QVERIFY(target.table.Get(TestIds::COUNT) != source.table.Get(TestIds::COUNT));
        QCOMPARE(target.table.Get(TestIds::ONLY_IN_OTHER), keptOnlyHere);
        auto expected = values(source.table);
        // The target's own ONLY_IN_OTHER keeps its value 4.
        expected[TestIds::ONLY_IN_OTHER] = "4";
        QCOMPARE(values(target.table), expected);

        // An enum clone keeps reaching the source's listeners; the bound ones start bare.
        QCOMPARE(target.table.Get(TestIds::COUNT)->GetCallbacks().GetCount(), 0);
        target.table.GetEnum(TestIds::MODE)->SetValue(Mode::A);
        QCOMPARE(sourceModeHeard, 1);
    }

    // All three copies from the table itself are no-ops: assignment keeps the same objects instead
    // of replacing them with clones, and nothing is announced.
    void copyingATableFromItselfChangesNothing()
    {
        Owner owner;
        Recorder<Parameter*> recorder;
        owner.table.AddCallback(any_thread(), recorder.Listener(), false);
        Parameter* count = owner.table.Get(TestIds::COUNT);
        auto before = values(owner.table);
        owner.table.SetValuesFrom(owner.table);
        owner.table.CopyValuesFrom(owner.table);
        Table& same = owner.table;
        owner.table = same;
        QCOMPARE(owner.table.Get(TestIds::COUNT), count);
        QCOMPARE(values(owner.table), before);
        QCOMPARE(recorder.Count(), 0);
    }

    // With true, AddCallback calls back once for each of the five entries right away; afterwards
    // each change calls back once, in the order the changes happen.
    void addCallbackRunsNowAndOnEveryChange()
    {
        Owner owner;
        std::vector<Parameter*> calls;
        owner.table.AddCallback(
            any_thread(), [&](Parameter* p) { calls.push_back(p); }, true);
        QCOMPARE(int(calls.size()), 5);
        for (int id = TestIds::COUNT; id <= TestIds::MODE; ++id)
            QCOMPARE(int(std::count(calls.begin(), calls.end(), owner.table.Get(TestIds::Enum(id)))), 1);
        calls.clear();
        owner.table.GetFloat(TestIds::SIZE)->SetValue(0.9f);
        owner.table.GetString(TestIds::LABEL)->SetValue("new");
        QCOMPARE(calls,
                 (std::vector<Parameter*>{owner.table.Get(TestIds::SIZE), owner.table.Get(TestIds::LABEL)}));
    }

    // ForEach hands each pointer to a unique_ptr before ClearEntries, so the test owns and frees
    // them; the live registration shows the parameter outlived the table.
    void clearEntriesKeepsTheParametersAlive()
    {
        auto owner = std::make_unique<Owner>();
        std::vector<std::unique_ptr<Parameter>> dropped;
        owner->table.ForEach([&](TestIds::Enum, Parameter* p) { dropped.emplace_back(p); });
        auto registration = dropped[0]->GetCallbacks().Add(any_thread(), [](Parameter*) {});
        owner->table.ClearEntries();
        QCOMPARE(owner->table.GetCount(), 0);
        owner.reset(); // the table must not delete what it let go
        QVERIFY(!registration.expired());
        QVERIFY(!dropped[0]->GetName().empty());
    }

    // Each weak registration expires when its parameter is deleted, so all five expiring shows the
    // table deleted every entry.
    void destroyingTheTableDeletesItsParameters()
    {
        auto owner = std::make_unique<Owner>();
        std::vector<Callbacks<Parameter*>::CallbackWeak> registrations;
        owner->table.ForEach([&](TestIds::Enum, Parameter* p) {
            registrations.push_back(p->GetCallbacks().Add(any_thread(), [](Parameter*) {}));
        });
        owner.reset();
        for (auto const& r : registrations)
            QVERIFY(r.expired());
    }

    // Two threads copy two tables into each other, in opposite directions, over and over.
    void oppositeCopiesFromTwoThreadsDoNotDeadlock()
    {
        // Kept alive on failure: a stuck thread must not be left with freed tables.
        auto* a = new Owner(1, 0.1f, true, "a", Mode::A);
        auto* b = new Owner(2, 0.2f, false, "b", Mode::C);
        std::atomic<int> done{0};
        // Each thread runs all three copy forms from one table into the other, in the direction
        // opposite to the other thread's, then counts itself done.
        auto run = [&done](Owner* to, Owner* from) {
            for (int i = 0; i < 3000; ++i) {
                to->table.SetValuesFrom(from->table);
                to->table.CopyValuesFrom(from->table);
                to->table = from->table;
            }
            ++done;
        };
        std::thread one(run, a, b);
        std::thread two(run, b, a);
        // Waits up to 30 seconds while processing events; on timeout the threads are detached and
        // the owners left undeleted, since a thread still inside a copy would touch them.
        if (!QTest::qWaitFor([&done] { return done.load() == 2; }, 30000)) {
            one.detach();
            two.detach();
            QFAIL("the two copies locked each other");
        }
        one.join();
        two.join();
        // Once both finish, the later thread's last assignment made its table a copy of the other,
        // so the values match.
        QCOMPARE(values(a->table), values(b->table));
        delete a;
        delete b;
    }
};

QTEST_GUILESS_MAIN(TestParameters)
#include "test_parameters.moc"
