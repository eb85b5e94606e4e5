/*
 * Exercises the painter parameter classes: printing, conversion to and from text, copying and
 * comparing values, cloning, and announcing changes through the two callback lists. Data-driven
 * cases pair a `_data` slot, which adds table rows, with a slot of the same name that reads them
 * with `QFETCH`. Most rows hold parameters from the `make*` helpers, and all of those are bound to
 * the same fields of `gVars`, so rows share bound variables. Tests that need a variable of their
 * own declare a local one. `IntAnnouncements` hooks both lists of an int parameter and rebuilds
 * the sequence of announced values from its recorder.
 */
#include "common/painter/base/parameter.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_string.h"
#include "support/recorder.h"

#include <QtTest>
#include <functional>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace
{
// Used where the tests check that a NaN component compares equal to any number.
float const kNaN = std::numeric_limits<float>::quiet_NaN();

// The enum sits inside a struct so its names are scoped; `UP` to `RIGHT` are 0 to 3, the only
// texts the enum parameter accepts in `textForms`.
struct Direction
{
    enum Enum
    {
        UP,
        DOWN,
        LEFT,
        RIGHT
    };
};

// Variables the parameters of the tables are bound to; they live as long as the test program.
struct Vars
{
    int i = 0;
    float f = 0;
    bool b = false;
    std::string s;
    ColorA<unsigned char> c;
    Coord2d<int> ci;
    Coord2d<float> cf;
    Direction::Enum e = Direction::UP;
};
// Parameters in the tables are built when their `_data` slot runs, and their constructors write
// the initial value into these fields. A later parameter on the same field therefore changes what
// an earlier one reports as its target variable.
Vars gVars;

using ParamPtr = std::shared_ptr<Parameter>;

// Gives id 1 and a default range of -100 to 100; rows that test clamping pass 0 to 10 instead.
ParamPtr makeInt(int value, int min = -100, int max = 100)
{
    return ParamPtr(new ParameterInt(&gVars.i, 1, "Ids::INT", min, max, value));
}
// The range of -1000 to 1000 is why "5000" reads back as 1000 in `textForms`.
ParamPtr makeFloat(float value)
{
    return ParamPtr(new ParameterFloat(&gVars.f, 2, "Ids::FLOAT", -1000.0f, 1000.0f, value));
}
ParamPtr makeBool(bool value)
{
    return ParamPtr(new ParameterBool(&gVars.b, 3, "Ids::BOOL", value));
}
// The last two arguments bound the accepted values to `UP`..`RIGHT`, so text "4" or "-1" is
// rejected.
ParamPtr makeEnum(Direction::Enum value)
{
    return ParamPtr(new ParameterEnumTarget<Direction::Enum>(&gVars.e, 4, "Ids::ENUM", value, Direction::UP,
                                                             Direction::RIGHT));
}
ParamPtr makeString(std::string value)
{
    return ParamPtr(new ParameterString(&gVars.s, 5, "Ids::STRING", value));
}
ParamPtr makeColor(ColorA<unsigned char> value)
{
    return ParamPtr(new ParameterColor(&gVars.c, 6, "Ids::COLOR", value));
}
ParamPtr makeCoord2i(Coord2d<int> value)
{
    return ParamPtr(new ParameterCoord2i(&gVars.ci, 7, "Ids::COORD2I", value));
}
ParamPtr makeCoord2f(Coord2d<float> value)
{
    return ParamPtr(new ParameterCoord2f(&gVars.cf, 8, "Ids::COORD2F", value));
}

// Goes through `operator<<`, which yields the whole per-type dump, or an empty string for a type
// tag outside the known set.
std::string dump(Parameter const& p)
{
    std::ostringstream os;
    os << p;
    return os.str();
}

// The qualified call skips virtual dispatch, so only the base part (id, name and type) is written,
// whatever the dynamic class.
std::string head(Parameter const& p)
{
    std::ostringstream os;
    p.Parameter::Print(os);
    return os.str();
}

// A parameter that implements nothing beyond the base, with any type tag.
class BareParameter : public Parameter
{
public:
    // Casting an int to the enum lets tests make tags outside the named ones, such as 8 or -1.
    explicit BareParameter(int type)
        : Parameter(ParameterType::Enum(type), 9, "Ids::BARE")
    {}
    // The clone keeps the type tag, so a clone of a tag-8 parameter still prints as unknown.
    Parameter* Clone() const override { return new BareParameter(GetType()); }
};

// A typed value without the bound layer.
class UnboundInt : public Parameter_Impl<UnboundInt, int, ParameterType::INT>
{
public:
    // Id 10 with initial value 0; with no derived layer, `Changed`, `UpdateTargetVar` and
    // `ResetOnChange` reach the `Parameter_Impl` versions, which throw.
    UnboundInt()
        : Parameter_Impl(10, "Ids::UNBOUND", 0)
    {}
};

// Records the announcements of both lists of an int parameter, in order.
struct IntAnnouncements
{
    // Both lambdas capture `this`, so the recorder must outlive every change made to `p` while
    // they are registered.
    explicit IntAnnouncements(ParameterInt& p)
    {
        p.GetCallbacks().Add(any_thread(), [this](Parameter* q) {
            // The untyped list passes a plain `Parameter*`; the cast holds because only
            // `ParameterInt` objects are passed to this constructor.
            heard.Record(QString("any:%1").arg(static_cast<ParameterInt*>(q)->GetValue()));
        });
        p.GetTypedCallbacks().Add(
            any_thread(), [this](ParameterInt* q) { heard.Record(QString("typed:%1").arg(q->GetValue())); });
    }
    // The values announced, each checked to reach both lists in order.
    QString Announced() const
    {
        // Walks the log two entries at a time. For "any:3,typed:3,any:4,typed:4" it returns "3,4".
        // A lone or mismatched typed entry returns the whole log after "bad order:", so the
        // failing comparison shows it. An empty log gives "".
        QStringList const log = heard.Values().toList();
        QStringList values;
        for (int i = 0; i < log.size(); i += 2) {
            if (i + 1 >= log.size() || !log[i].startsWith("any:") || log[i + 1] != "typed:" + log[i].mid(4))
                return "bad order: " + QStringList(log).join(",");
            values << log[i].mid(4);
        }
        return values.join(",");
    }
    Recorder<QString> heard;
};

// Writes numbers with a decimal comma and digit groups, as some process locales do.
struct CommaNumbers : std::numpunct<char>
{
    // Under this facet a stream using the global locale would write 0.25 as "0,25".
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // "\3" groups digits in threes, so such a stream would write 12345 as "12.345".
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

// Needed so `addColumn<ParamPtr>` and `QFETCH` can hold shared parameter pointers in table cells.
Q_DECLARE_METATYPE(ParamPtr)

class TestParameter : public QObject
{
    Q_OBJECT
private slots:
    void printHead_data()
    {
        QTest::addColumn<ParamPtr>("param");
        QTest::addColumn<QString>("expected");
        // Uses a distinct id and name to show that the head reflects the constructor arguments
        // rather than the helper defaults.
        QTest::newRow("INT") << ParamPtr(new ParameterInt(&gVars.i, 50, "KestraFieldsParameterIds::COUNT", 1,
                                                          30, 3))
                             << "id:50 name:KestraFieldsParameterIds::COUNT type:INT";
        QTest::newRow("FLOAT") << makeFloat(0.5f) << "id:2 name:Ids::FLOAT type:FLOAT";
        QTest::newRow("BOOL") << makeBool(true) << "id:3 name:Ids::BOOL type:BOOL";
        QTest::newRow("ENUM") << makeEnum(Direction::DOWN) << "id:4 name:Ids::ENUM type:ENUM";
        QTest::newRow("STRING") << makeString("x") << "id:5 name:Ids::STRING type:STRING";
        QTest::newRow("COLOR") << makeColor({}) << "id:6 name:Ids::COLOR type:COLOR";
        QTest::newRow("COORD2I") << makeCoord2i({}) << "id:7 name:Ids::COORD2I type:COORD2I";
        QTest::newRow("COORD2F") << makeCoord2f({}) << "id:8 name:Ids::COORD2F type:COORD2F";
        // The head prints the type tag given to the base constructor even though the object is not
        // a `ParameterBool`.
        QTest::newRow("base class") << ParamPtr(new BareParameter(ParameterType::BOOL))
                                    << "id:9 name:Ids::BARE type:BOOL";
    }
    void printHead()
    {
        QFETCH(ParamPtr, param);
        QFETCH(QString, expected);
        // Checks the base-only print first, then the full stream output.
        QCOMPARE(QString::fromStdString(head(*param)), expected);
        // The full dump of every known type opens with the head.
        QVERIFY2(QString::fromStdString(dump(*param)).startsWith(expected), dump(*param).c_str());
    }

    // The head marks tag 8 as unknown, while the full dump is empty for both 8 and -1 rather than
    // partial.
    void unknownTypeDumpsNothing()
    {
        BareParameter odd(8);
        QCOMPARE(head(odd), std::string("id:9 name:Ids::BARE type:!!!UNKNOWN_TYPE!!!"));
        QCOMPARE(dump(odd), std::string());
        BareParameter negative(-1);
        QCOMPARE(dump(negative), std::string());
    }

    // The whole diagnostic dump of each class, no line end.
    void dumps_data()
    {
        QTest::addColumn<ParamPtr>("param");
        QTest::addColumn<QString>("expected");
        // Colours pad each channel to width three; coordinates print in brackets with the shortest
        // float form.
        QTest::newRow("bool") << makeBool(true) << "id:3 name:Ids::BOOL type:BOOL val:1 target_var:1";
        QTest::newRow("string") << makeString("a b")
                                << "id:5 name:Ids::STRING type:STRING val:a b target_var:a b";
        QTest::newRow("color")
            << makeColor(ColorA<unsigned char>(255, 128, 0, 7))
            << "id:6 name:Ids::COLOR type:COLOR val:(255,128,  0,  7) target_var:(255,128,  0,  7)";
        QTest::newRow("coord2f") << makeCoord2f({1.5f, -2.0f})
                                 << "id:8 name:Ids::COORD2F type:COORD2F val:[1.5, -2] target_var:[1.5, -2]";
        // The int and float dumps go on to the range map and the last announced value
        // (`mValueOnChange`), and repeat `target_var`.
        QTest::newRow("int") << makeInt(7, 0, 10)
                             << "id:1 name:Ids::INT type:INT val:7 target_var:7 val_in:7 val_out:7 "
                                "RangeMap:in[0..10]->out[0..10] target_var:7 mValueOnChange:7";
        // A range of 0 to 100 as input maps to output 0 to 1; value 0.257 sits at input 25.7,
        // printed as `val_in:26`.
        QTest::newRow("float")
            << ParamPtr(new ParameterFloat(&gVars.f, 2, "Ids::FLOAT", 0, 100, 0, 1, 0.257f))
            << "id:2 name:Ids::FLOAT type:FLOAT val:0.257 target_var:0.257 val_in:26 val_out:0.257 "
               "RangeMap:in[0..100]->out[0..1] target_var:0.257 mValueOnChange:0.257";
    }
    void dumps()
    {
        QFETCH(ParamPtr, param);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(dump(*param)), expected);
    }

    // Eight operations throw in the base. `Parameter_Impl` still leaves three to derived classes.
    // `ParameterEnum` leaves `Clone`, `Changed`, `UpdateTargetVar` and `IsEnum`, and its
    // `ResetOnChange` reaches the `Parameter_Impl` version, hence that message.
    void operationsThatMustBeReplacedThrow_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        char const* const base[] = {"Changed",      "UpdateTargetVar", "CopyValueFrom", "ResetOnChange",
                                    "SetValueFrom", "HasSameValueAs",  "ValueToString", "ValueFromString"};
        for (char const* op : base)
            QTest::newRow(qPrintable(QString("Parameter::") + op))
                << "Parameter" << op
                << QString("Parameter::%1() should be overriden by a derived class!").arg(op);
        for (char const* op : {"Changed", "UpdateTargetVar", "ResetOnChange"})
            QTest::newRow(qPrintable(QString("Parameter_Impl::") + op))
                << "Parameter_Impl" << op
                << QString("Parameter_Impl::%1() should be overriden by a derived class!").arg(op);
        for (char const* op : {"Clone", "Changed", "UpdateTargetVar"})
            QTest::newRow(qPrintable(QString("ParameterEnum::") + op))
                << "ParameterEnum" << op
                << QString("ParameterEnum::%1() should be overriden by a derived class!").arg(op);
        QTest::newRow("ParameterEnum::IsEnum")
            << "ParameterEnum"
            << "IsEnum"
            << "ParameterEnum::IsEnum(e) should be overriden by a derived class!";
        QTest::newRow("ParameterEnum::ResetOnChange")
            << "ParameterEnum"
            << "ResetOnChange"
            << "Parameter_Impl::ResetOnChange() should be overriden by a derived class!";
    }
    // Picks one object per class name and runs the named operation through a table of lambdas.
    void operationsThatMustBeReplacedThrow()
    {
        QFETCH(QString, cls);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        BareParameter bare(ParameterType::INT);
        UnboundInt unbound;
        ParameterEnum bareEnum(11, "Ids::BARE_ENUM", 0, 0, 3);
        // The base is reached through `bare`, `Parameter_Impl` through `unbound`, and any other
        // class name through `bareEnum`.
        Parameter* p = cls == "Parameter"        ? static_cast<Parameter*>(&bare)
                       : cls == "Parameter_Impl" ? static_cast<Parameter*>(&unbound)
                                                 : static_cast<Parameter*>(&bareEnum);
        // `Clone` deletes any result in case the call returns. The arguments passed to the other
        // calls do not matter, since each call is expected to throw first. `IsEnum` is called on
        // `bareEnum` directly because it is not reached through `Parameter`.
        std::map<QString, std::function<void()>> const calls = {
            {"Clone", [&] { delete p->Clone(); }},
            {"Changed", [&] { p->Changed(); }},
            {"UpdateTargetVar", [&] { p->UpdateTargetVar(); }},
            {"CopyValueFrom", [&] { p->CopyValueFrom(p); }},
            {"ResetOnChange", [&] { p->ResetOnChange(); }},
            {"SetValueFrom", [&] { p->SetValueFrom(p); }},
            {"HasSameValueAs", [&] { p->HasSameValueAs(p); }},
            {"ValueToString", [&] { p->ValueToString(); }},
            {"ValueFromString", [&] { p->ValueFromString("1"); }},
            {"IsEnum", [&] { bareEnum.IsEnum(typeid(int)); }},
        };
        try {
            // An operation name missing from the map makes `at()` throw `std::out_of_range`, which
            // this handler does not catch.
            calls.at(operation)();
            QFAIL("no exception");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString(e.what()), message);
        }
    }

    void baseListOperations()
    {
        // Without a value the base announces every time it is asked, and blocks and clears its list.
        BareParameter bare(ParameterType::INT);
        int calls = 0;
        bare.GetCallbacks().Add(any_thread(), [&](Parameter* p) {
            QCOMPARE(p, &bare);
            ++calls;
        });
        bare.NotifyChanged();
        bare.NotifyChanged();
        QCOMPARE(calls, 2);
        bare.SetCallbacksBlocked(true);
        bare.NotifyChanged();
        QCOMPARE(calls, 2);
        // Unblocking before clearing shows that the final silence comes from the emptied list, not
        // from the block.
        bare.SetCallbacksBlocked(false);
        bare.ClearCallbacks();
        bare.NotifyChanged();
        QCOMPARE(calls, 2);
    }

    // Scripts of operations on an int parameter that starts at 0; the announced values in order.
    void notifyOnce_data()
    {
        // Steps are separated by ';'. Each step is "set N", "text T", "block", "unblock", "notify"
        // or "clear". The expected column lists the announced values, each of which must reach
        // both lists in turn.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("announced");
        QTest::newRow("same value twice") << "set 3; set 3"
                                          << "3";
        // Set 3 announces; 4 differs from 3 and announces; the second 4 is unchanged; 3 differs
        // from the last announced 4, so it is announced again.
        QTest::newRow("back to the last announced") << "set 3; set 4; set 4; set 3"
                                                    << "3,4,3";
        QTest::newRow("initial value is announced already") << "set 0"
                                                            << "";
        QTest::newRow("unblocking announces nothing") << "set 3; block; set 5; unblock"
                                                      << "3";
        // After unblocking, setting 5 again changes nothing in the value, yet it is announced
        // because it differs from the last announced 3.
        QTest::newRow("pending value announced when set again") << "set 3; block; set 5; unblock; set 5"
                                                                << "3,5";
        // The value returns to 3 while blocked, so the final set matches the last announced 3 and
        // nothing is heard.
        QTest::newRow("back to the announced value while blocked")
            << "set 3; block; set 5; set 3; unblock; set 3"
            << "3";
        QTest::newRow("explicit notify of a pending value") << "set 3; block; set 5; unblock; notify"
                                                            << "3,5";
        QTest::newRow("cleared lists hear nothing") << "set 3; clear; set 4"
                                                    << "3";
        QTest::newRow("from text") << "text 8; text 8; text x"
                                   << "8";
        // 150 clamps to 100 and is announced; 200 also clamps to 100, which is unchanged, so it is
        // silent.
        QTest::newRow("clamped to the range") << "set 150; set 200"
                                              << "100";
    }
    void notifyOnce()
    {
        QFETCH(QString, script);
        QFETCH(QString, announced);
        int v = 0;
        ParameterInt p(&v, 1, "Ids::X", -100, 100, 0);
        IntAnnouncements rec(p);
        // Empty steps are skipped, and unknown words do nothing; "set" and "text" read their
        // argument from the second word.
        for (QString const& step : script.split(";", Qt::SkipEmptyParts)) {
            QStringList const words = step.trimmed().split(" ");
            if (words[0] == "set")
                p.SetValue(words[1].toInt());
            else if (words[0] == "text")
                p.ValueFromString(words[1].toStdString());
            else if (words[0] == "block")
                p.SetCallbacksBlocked(true);
            else if (words[0] == "unblock")
                p.SetCallbacksBlocked(false);
            else if (words[0] == "notify")
                p.NotifyChanged();
            else if (words[0] == "clear")
                p.ClearCallbacks();
        }
        QCOMPARE(rec.Announced(), announced);
    }

    void blockingStopsBothListsAndTypedFlagIsOwn()
    {
        int v = 0;
        // Starts at 0 on a 0 to 10 range, so 0 is both the current and the last announced value.
        ParameterInt p(&v, 1, "Ids::X", 0, 10, 0);
        IntAnnouncements rec(p);
        p.SetCallbacksBlocked(true);
        QVERIFY(p.GetCallbacks().IsBlocked());
        QVERIFY(p.GetTypedCallbacks().IsBlocked());
        p.SetValue(2);
        QCOMPARE(rec.heard.Count(), 0);
        QCOMPARE(p.GetValueOnChange(), 0); // pending
        p.SetCallbacksBlocked(false);

        // Blocking only the typed list still announces (and records) the change to the other list.
        p.GetTypedCallbacks().SetBlocked(true);
        // Value 2 was never announced, so 4 differs from the last announced 0 regardless of the
        // pending 2.
        p.SetValue(4);
        QCOMPARE(rec.heard.Values(), QVector<QString>{"any:4"});
        QCOMPARE(p.GetValueOnChange(), 4);

        // One call empties both lists.
        p.ClearCallbacks();
        QCOMPARE(p.GetCallbacks().GetCount(), 0);
        QCOMPARE(p.GetTypedCallbacks().GetCount(), 0);
    }

    void callbackThatSetsAgainStartsANewAnnouncement()
    {
        int v = 0;
        ParameterInt p(&v, 1, "Ids::X", 0, 10, 0);
        QList<int> seen;
        // The callback reads the value at call time and sets a new one from inside the
        // announcement.
        p.GetCallbacks().Add(any_thread(), [&](Parameter*) {
            seen << p.GetValue();
            if (p.GetValue() == 3)
                p.SetValue(4);
        });
        p.SetValue(3);
        // The nested set announces 4 while handling 3, and no further announcement follows once
        // the outer call returns.
        QCOMPARE(seen, (QList<int>{3, 4}));
    }

    // Text written by ValueToString after ValueFromString; rejected texts keep the value.
    void textForms_data()
    {
        QTest::addColumn<ParamPtr>("param");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("after");

        // Int text skips a leading blank, takes a sign, and stops at the first non-digit. Text
        // with no digits, or whose digits do not fit in an int, is rejected; accepted values clamp
        // to the range.
        QTest::newRow("int plain") << makeInt(4) << "-12" << true << "-12";
        QTest::newRow("int letters") << makeInt(4) << "abc" << false << "4";
        QTest::newRow("int trailing garbage") << makeInt(4) << "12abc" << true << "12";
        QTest::newRow("int leading blank") << makeInt(4) << " 7" << true << "7";
        QTest::newRow("int plus sign") << makeInt(4) << "+9" << true << "9";
        QTest::newRow("int beyond int range") << makeInt(4) << "99999999999" << false << "4";
        QTest::newRow("int empty") << makeInt(4) << "" << false << "4";
        QTest::newRow("int fraction stops") << makeInt(4) << "2.9" << true << "2";
        QTest::newRow("int above range clamps") << makeInt(4, 0, 10) << "50" << true << "10";
        QTest::newRow("int below range clamps") << makeInt(4, 0, 10) << "-50" << true << "0";

        // Floats are written with at most six significant digits and no trailing zeros, so "1.0"
        // reads back as "1".
        QTest::newRow("float half") << makeFloat(0) << "0.5" << true << "0.5";
        QTest::newRow("float whole") << makeFloat(0) << "1.0" << true << "1";
        QTest::newRow("float six digits") << makeFloat(0) << "0.33333333" << true << "0.333333";
        QTest::newRow("float exponent") << makeFloat(0) << "-2.5e2" << true << "-250";
        QTest::newRow("float leading blanks, trailing garbage")
            << makeFloat(0) << "  1.25cm" << true << "1.25";
        QTest::newRow("float letters") << makeFloat(3) << "x1" << false << "3";
        // 1e60 does not fit in a float and is rejected, while 5000 fits and clamps to the range's
        // top.
        QTest::newRow("float too large") << makeFloat(3) << "1e60" << false << "3";
        QTest::newRow("float above range clamps") << makeFloat(3) << "5000" << true << "1000";

        // Only 0 and 1 are accepted; "2" and words are rejected and keep the old value.
        QTest::newRow("bool 1") << makeBool(false) << "1" << true << "1";
        QTest::newRow("bool 0") << makeBool(true) << "0" << true << "0";
        QTest::newRow("bool leading blank") << makeBool(false) << " 1" << true << "1";
        QTest::newRow("bool 2") << makeBool(true) << "2" << false << "1";
        QTest::newRow("bool word true") << makeBool(false) << "true" << false << "0";

        // DOWN is written as "1", so rejected rows read back as "1".
        QTest::newRow("enum") << makeEnum(Direction::DOWN) << "3" << true << "3";
        QTest::newRow("enum leading blank") << makeEnum(Direction::DOWN) << " 0" << true << "0";
        QTest::newRow("enum past the last") << makeEnum(Direction::DOWN) << "4" << false << "1";
        QTest::newRow("enum negative") << makeEnum(Direction::DOWN) << "-1" << false << "1";
        QTest::newRow("enum huge") << makeEnum(Direction::DOWN) << "2147483647" << false << "1";
        QTest::newRow("enum word") << makeEnum(Direction::DOWN) << "RIGHT" << false << "1";

        // Strings take the text exactly, with blanks, quotes and an empty text all kept.
        QTest::newRow("string whole text") << makeString("old") << " two  words " << true << " two  words ";
        QTest::newRow("string empty") << makeString("old") << "" << true << "";
        QTest::newRow("string same text") << makeString("old") << "old" << true << "old";
        QTest::newRow("string bar and quote") << makeString("old") << "a|b\"c" << true << "a|b\"c";

        // A colour needs '(' then four comma-separated channels from 0 to 255. Blanks, text before
        // '(' and text after the fourth channel are ignored.
        QTest::newRow("color round trip")
            << makeColor({}) << "(255,128,  0,255)" << true << "(255,128,  0,255)";
        QTest::newRow("color padded") << makeColor({}) << "(1,2,3,4)" << true << "(  1,  2,  3,  4)";
        QTest::newRow("color prefix and suffix")
            << makeColor({}) << "rgba( 9, 8,7 ,6) end" << true << "(  9,  8,  7,  6)";
        QTest::newRow("color no bracket")
            << makeColor({1, 2, 3, 4}) << "5,6,7,8" << false << "(  1,  2,  3,  4)";
        QTest::newRow("color three channels")
            << makeColor({1, 2, 3, 4}) << "(5,6,7)" << false << "(  1,  2,  3,  4)";
        QTest::newRow("color channel over 255")
            << makeColor({1, 2, 3, 4}) << "(5,6,256,8)" << false << "(  1,  2,  3,  4)";
        QTest::newRow("color negative channel")
            << makeColor({1, 2, 3, 4}) << "(-5,6,7,8)" << false << "(  1,  2,  3,  4)";

        // Two coordinates are read as whitespace-separated numbers, so the bracketed form the
        // parameter writes is not read back.
        QTest::newRow("coord2f numbers") << makeCoord2f({}) << "1.5 -2" << true << "[1.5, -2]";
        QTest::newRow("coord2f blanks and garbage") << makeCoord2f({}) << "  3\n4 x" << true << "[3, 4]";
        QTest::newRow("coord2f own written form") << makeCoord2f({1, 2}) << "[3, 4]" << false << "[1, 2]";
        QTest::newRow("coord2f comma") << makeCoord2f({1, 2}) << "3, 4" << false << "[1, 2]";
        QTest::newRow("coord2f one number") << makeCoord2f({1, 2}) << "3" << false << "[1, 2]";
        QTest::newRow("coord2i numbers") << makeCoord2i({}) << "-3 4" << true << "[-3, 4]";
    }
    void textForms()
    {
        QFETCH(ParamPtr, param);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, after);
        int announced = 0;
        // Each row's parameter is new, so this counter hears only this row's change.
        param->GetCallbacks().Add(any_thread(), [&](Parameter*) { ++announced; });
        std::string const before = param->ValueToString();
        QCOMPARE(param->ValueFromString(text.toStdString()), accepted);
        QCOMPARE(QString::fromStdString(param->ValueToString()), after);
        // One announcement exactly when the written text changed. "string same text" and rejected
        // rows announce nothing, while "1.0" on a value of 0 becomes "1" and announces once.
        QCOMPARE(announced, after.toStdString() != before ? 1 : 0);
    }

    void textFormsIgnoreTheProcessLocale()
    {
        // Files written under one locale must read back under another.
        std::locale const saved = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
        ParamPtr f = makeFloat(0.5f);
        ParamPtr i = makeInt(0, 0, 100000);
        i->ValueFromString("12345");
        bool const readDot = f->ValueFromString("0.25");
        std::string const floatText = f->ValueToString();
        std::string const intText = i->ValueToString();
        // The locale is restored before any check, because a failing `QVERIFY` or `QCOMPARE`
        // returns from the slot and would leave the global locale changed for later tests.
        std::locale::global(saved);
        QVERIFY(readDot);
        // Under the facet, a stream using the global locale would write "0,25" and "12.345", so
        // these results show that conversion uses a fixed locale.
        QCOMPARE(floatText, std::string("0.25"));
        QCOMPARE(intText, std::string("12345"));
    }

    void valuesOfAnotherParameter()
    {
        int a = 0, b = 0;
        ParameterInt target(&a, 1, "Ids::A", 0, 10, 2);
        ParameterInt source(&b, 1, "Ids::A", 0, 10, 6);
        int sourceCalls = 0, targetCalls = 0;
        source.GetCallbacks().Add(any_thread(), [&](Parameter*) { ++sourceCalls; });
        target.GetCallbacks().Add(any_thread(), [&](Parameter*) { ++targetCalls; });
        QVERIFY(!target.HasSameValueAs(&source));
        // Announces on the target only; the source's list stays silent.
        target.SetValueFrom(&source);
        QCOMPARE(target.GetValue(), 6);
        QCOMPARE(targetCalls, 1);
        QCOMPARE(sourceCalls, 0);
        QVERIFY(target.HasSameValueAs(&source));
        QCOMPARE(a, 2); // the bound variable waits for UpdateTargetVar

        ParameterString s(&gVars.s, 2, "Ids::S", "x");
        QVERIFY(!s.HasSameValueAs(&target)); // another kind never compares equal
        s.SetValueFrom(&target);             // and is not taken
        s.CopyValueFrom(&target);
        QCOMPARE(s.GetValue(), std::string("x"));

        // Only the value is taken: the source's blocked state and pending value stay its own.
        source.SetCallbacksBlocked(true);
        source.SetValue(9);
        // The current value 9 is taken, not the source's last announced 6, and the target
        // announces because 9 differs from its own 6.
        target.CopyValueFrom(&source);
        QCOMPARE(target.GetValue(), 9);
        QCOMPARE(targetCalls, 2);
        QCOMPARE(source.GetValueOnChange(), 6);

        ParameterColor c1(&gVars.c, 3, "Ids::C", {1, 2, 3, 4});
        ParameterColor c2(&gVars.c, 3, "Ids::C", {1, 2, 3, 5});
        // Only the alpha channel differs, and that is enough for the colours to compare unequal.
        QVERIFY(!c1.HasSameValueAs(&c2));
        c1.SetValueFrom(&c2);
        QVERIFY(c1.GetValue() == (ColorA<unsigned char>(1, 2, 3, 5)));

        float f1 = 0, f2 = 0;
        ParameterFloat n1(&f1, 4, "Ids::F", 0, 1, kNaN);
        ParameterFloat n2(&f2, 4, "Ids::F", 0, 1, 0.5f);
        QVERIFY(n1.HasSameValueAs(&n2)); // a NaN counts as equal
    }

    void sameInputValue_data()
    {
        QTest::addColumn<ParamPtr>("a");
        QTest::addColumn<ParamPtr>("b");
        QTest::addColumn<bool>("sameInput");
        QTest::addColumn<bool>("sameValue");

        // Values 3 and 4 shown on 0..10 for 0..100 both sit at input 0.
        auto coarse = [](int value) {
            ParamPtr p = makeInt(value, 0, 100);
            RangeMap* m = static_cast<ParameterInt*>(p.get())->GetRangeMap();
            m->mInMin = 0;
            m->mInMax = 10;
            return p;
        };
        QTest::newRow("ints on one stepped input") << coarse(3) << coarse(4) << true << false;
        QTest::newRow("ints on different inputs") << coarse(3) << coarse(7) << false << false;
        QTest::newRow("int and float") << makeInt(1) << makeFloat(1) << false << false;
        // Output 0 to 1 maps to input 0 to 100 with step 5: 0.56 and 0.54 become 56 and 54, both
        // nearest to 55, while 0.60 lands on 60.
        auto stepped = [](float value) {
            ParamPtr p(new ParameterFloat(&gVars.f, 2, "Ids::F", 0, 100, 0, 1, value));
            static_cast<ParameterFloat*>(p.get())->GetRangeMap()->mStep = 5;
            return p;
        };
        QTest::newRow("floats on one step") << stepped(0.56f) << stepped(0.54f) << true << false;
        QTest::newRow("floats on two steps") << stepped(0.56f) << stepped(0.60f) << false << false;
        QTest::newRow("bools") << makeBool(true) << makeBool(true) << true << true;
        QTest::newRow("bools differ") << makeBool(true) << makeBool(false) << false << false;
        QTest::newRow("enums") << makeEnum(Direction::LEFT) << makeEnum(Direction::LEFT) << true << true;
        // Strings compare by content, so equal length alone does not match.
        QTest::newRow("strings of one length") << makeString("abc") << makeString("abd") << false << false;
        QTest::newRow("strings") << makeString("abc") << makeString("abc") << true << true;
        QTest::newRow("colours differ in alpha")
            << makeColor({1, 2, 3, 4}) << makeColor({1, 2, 3, 5}) << false << false;
        QTest::newRow("colours") << makeColor({1, 2, 3, 4}) << makeColor({1, 2, 3, 4}) << true << true;
        QTest::newRow("coord2i") << makeCoord2i({1, 2}) << makeCoord2i({1, 3}) << false << false;
        // The NaN component counts as equal to 1, so both input and value match.
        QTest::newRow("coord2f with nan") << makeCoord2f({kNaN, 2}) << makeCoord2f({1, 2}) << true << true;
        QTest::newRow("coord2f") << makeCoord2f({1, 2}) << makeCoord2f({1, 2.5f}) << false << false;
        QTest::newRow("other type") << makeBool(false) << makeString("0") << false << false;
    }
    void sameInputValue()
    {
        QFETCH(ParamPtr, a);
        QFETCH(ParamPtr, b);
        QFETCH(bool, sameInput);
        QFETCH(bool, sameValue);
        // Checked both ways to show the comparison is symmetric, including across types.
        QCOMPARE(a->HasSameInputValueAs(b.get()), sameInput);
        QCOMPARE(b->HasSameInputValueAs(a.get()), sameInput);
        QCOMPARE(a->HasSameValueAs(b.get()), sameValue);
    }

    void cloneOfABoundParameterStartsAfresh()
    {
        int v = 0;
        ParameterInt p(&v, 12, "Ids::N", 0, 100, 5);
        // The step is changed only on the original, so the clone's map shows whether it was
        // copied.
        p.GetRangeMap()->mStep = 10;
        IntAnnouncements rec(p);
        p.SetCallbacksBlocked(true);
        // The value 42 is set while blocked, so it is not announced, and 5, the last announced
        // value, stays in the bound variable.
        p.SetValue(42); // pending: last announced is 5
        p.SetCallbacksBlocked(false);

        std::unique_ptr<Parameter> c(p.Clone());
        auto* clone = dynamic_cast<ParameterInt*>(c.get());
        QVERIFY(clone);
        QCOMPARE(clone->GetId(), 12);
        QCOMPARE(clone->GetName(), std::string("Ids::N"));
        QCOMPARE(clone->GetType(), ParameterType::INT);
        QCOMPARE(clone->GetValue(), 42);
        // The clone treats its current value as already announced, shares the bound variable,
        // starts with empty lists, and has its own range map with step 1 instead of 10.
        QCOMPARE(clone->GetValueOnChange(), 42);
        QCOMPARE(clone->GetTargetVar(), &v);
        QCOMPARE(v, 5); // not written by the clone
        QCOMPARE(clone->GetCallbacks().GetCount(), 0);
        QCOMPARE(clone->GetTypedCallbacks().GetCount(), 0);
        QVERIFY(clone->GetRangeMap() != p.GetRangeMap());
        QCOMPARE(clone->GetRangeMap()->mStep, 1.0f);
        QCOMPARE(clone->GetRangeMap()->mInMax, 100.0f);

        // The clone's change is heard by none of the original's callbacks, and `UpdateTargetVar`
        // succeeds, writing into the shared variable.
        clone->SetValue(43);
        QCOMPARE(rec.heard.Count(), 0);
        QVERIFY(clone->UpdateTargetVar());
        QCOMPARE(v, 43);
    }

    // Int is covered by the test above; the enum row checks that cloning keeps the
    // `ParameterEnumTarget` class rather than falling back to the throwing `ParameterEnum::Clone`.
    void cloneKeepsTheClassAndValueOfEveryType_data()
    {
        QTest::addColumn<ParamPtr>("param");
        QTest::newRow("float") << makeFloat(0.75f);
        QTest::newRow("bool") << makeBool(true);
        QTest::newRow("string") << makeString("s t");
        QTest::newRow("color") << makeColor({9, 8, 7, 6});
        QTest::newRow("coord2i") << makeCoord2i({-1, 2});
        QTest::newRow("coord2f") << makeCoord2f({0.5f, 2});
        QTest::newRow("enum") << makeEnum(Direction::RIGHT);
    }
    void cloneKeepsTheClassAndValueOfEveryType()
    {
        QFETCH(ParamPtr, param);
        std::unique_ptr<Parameter> clone(param->Clone());
        Parameter const& made = *clone;
        Parameter const& source = *param;
        // Comparing dynamic type names shows the clone has the same most-derived class as the
        // source.
        QCOMPARE(typeid(made).name(), typeid(source).name());
        QVERIFY(clone->HasSameValueAs(param.get()));
        QCOMPARE(clone->ValueToString(), param->ValueToString());
        QCOMPARE(clone->GetId(), param->GetId());
        QCOMPARE(clone->GetName(), param->GetName());
    }
};

// Runs every private slot without a GUI application; the moc include after it supplies the
// meta-object code for this class, which is declared in this source file.
QTEST_GUILESS_MAIN(TestParameter)
#include "test_parameter.moc"
