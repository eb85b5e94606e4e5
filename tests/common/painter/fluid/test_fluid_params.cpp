/*
 * Checks the fluid parameter table and the members it writes: each id's name, type, range and
 * default, how keys in the "fluid" settings group feed construction, how the drying rates rescale,
 * and what a second Init keeps and resets. Each case builds its own FluidParams, or a Fluid that
 * owns one, after init has wiped the private settings store, so a key written by one case or data
 * row never reaches the next. Values are read both through the table's parameters and through the
 * plain members, and the two have to agree.
 */
#include "common/painter/app/settings.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_params.h"
#include "support/private_settings.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Id = FluidParameterIds;

class TestFluidParams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyId_data();
    void everyId();
    void settingsKeys_data();
    void settingsKeys();
    void dryingRates_data();
    void dryingRates();
    void secondInitKeepsObjectsAndCallbacks();
    void emptyPaperNameBecomesDefault();
    void bothResourceSpellingsLoad();
    void membersWithoutParameter();

private:
    QTemporaryDir mDir;
};

void TestFluidParams::initTestCase()
{
    QVERIFY(use_private_settings(mDir.path()));
}

void TestFluidParams::init()
{
    // Runs before each test function and before each data row, so settings written earlier never
    // leak into the next case.
    Settings().clear();
}

void TestFluidParams::everyId_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type"); // ParameterType, -1: no parameter
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");
    // Short names for the type codes used in the rows below.
    const int F = ParameterType::FLOAT, I = ParameterType::INT, B = ParameterType::BOOL;
    struct Row
    {
        int id;
        char const* name;
        int type;
        double min, max, value;
    };
    // One row for each id from 0 to 55; nine ids have no parameter, which leaves 56 - 9 = 47
    // entries, the count checked in everyId.
    const Row rows[] = {
        {0, "mPaperFilename", ParameterType::STRING, 0, 0, 0},
        {1, "mPaperTile", B, 0, 0, 1},
        {2, "mPaperVisible", B, 0, 0, 1},
        {3, "mPaperColor", ParameterType::COLOR, 0, 0, 0},
        {4, "mPaused", B, 0, 0, 0},
        {5, "dryme", F, 0, 0.001, 0.001},
        {6, "drymeSub", F, 0, 1, 0.995},
        {7, "drymeEdge", F, 0, 100, 25},
        {8, "drymeStruct", F, 0, 3, 2},
        {9, "wetme", F, 0, 0.0001, 0.0001},
        {10, "wetWater", F, 0, 100, 50},
        {11, "dryTotal", F, 0, 1, 0.3},
        {12, "force", F, 0, 1, 1},
        {13, "smoothCycles", F, 0, 1, 0},
        {14, "diffuseUV", F, 0, 4, 0.5},
        {15, "", -1, 0, 0, 0},
        {16, "", -1, 0, 0, 0},
        {17, "flowStart", F, 0, 1, 1},
        {18, "flowDry", F, 0, 1, 1},
        {19, "flowMax", I, 0, 255, 255},
        {20, "massMax", F, 0, 20, 8},
        {21, "projectCycles", I, 0, 1, 1},
        {22, "projectForce", F, 0, 1, 0.7},
        {23, "paperStruct", F, 0, 1, 0.2},
        {24, "", -1, 0, 0, 0},
        {25, "", -1, 0, 0, 0},
        {26, "paintStruct", F, 0, 0.01, 0},
        {27, "paintStructLimit", F, 0, 1, 0},
        {28, "", -1, 0, 0, 0},
        {29, "", -1, 0, 0, 0},
        {30, "plaster", B, 0, 0, 1},
        {31, "plasterBlendSpeed", F, 0, 0.001, 0.0005},
        {32, "plasterLimit", F, 0, 10000, 1000},
        {33, "plasterPaintLimit", F, 0, 10000, 2000},
        {34, "plasterFlowLimit", F, 0, 10000, 2000},
        {35, "plasterShiness", F, 0, 0.1, 0.008},
        {36, "plasterContrastLimit", F, 0, 100, 40},
        {37, "renderPaintContrast", F, 0, 100, 100},
        {38, "renderPaintLightness", F, 0, 100, 40},
        {39, "renderPaperContrast", F, 0, 100, 30},
        {40, "renderPaperLightness", F, 0, 100, 30},
        {41, "renderPaperMultiplier", F, 0, 1, 1},
        {42, "massLimit", F, 0, 1, 0.2},
        {43, "massLimit2", F, 0, 1, 0.05},
        {44, "maxDiffuseUV", F, 0, 1, 0.2},
        {45, "maxLimitUV", F, 0, 4, 0.6},
        {46, "paintStepMax", I, 1, 10, 1},
        {47, "structToBrush", F, 0, 1, 0.55},
        {48, "blendMidRatio", F, 0, 1, 0.4},
        {49, "", -1, 0, 0, 0},
        {50, "showWater", B, 0, 0, 0},
        {51, "", -1, 0, 0, 0},
        {52, "", -1, 0, 0, 0},
        {53, "tiltSpeedX", F, -0.005, 0.005, 0},
        {54, "tiltSpeedY", F, -0.005, 0.005, 0},
        {55, "waterSpeed", F, 1, 5, 1.5},
    };
    // Row names such as "5 dryme" give each failure its id and name.
    for (Row const& r : rows)
        QTest::addRow("%d %s", r.id, r.name) << r.id << QString(r.name) << r.type << r.min << r.max << r.value;
}

void TestFluidParams::everyId()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, value);
    Fluid front; // the owner's second Init included
    auto& table = front.mParams.GetParameters();
    QCOMPARE(table.GetCount(), 47);
    // Id::Enum(id) turns the plain int from the row back into an id; ids without a parameter give
    // null here.
    Parameter* p = table.Get(Id::Enum(id));
    if (type < 0) {
        QVERIFY(!p);
        // A typed look-up still answers, with a stand-in that is not in the table.
        QVERIFY(table.GetFloat(Id::Enum(id)) != nullptr);
        QVERIFY(!table.Get(Id::Enum(id)));
        return;
    }
    QVERIFY(p);
    // Parameter names carry the enum's scope, so id 5 is expected as "FluidParameterIds::dryme".
    QCOMPARE(QString::fromStdString(p->GetName()), "FluidParameterIds::" + name);
    QCOMPARE(int(p->GetType()), type);
    if (type == ParameterType::FLOAT) {
        auto* f = static_cast<ParameterFloat*>(p);
        // Both the input and the output ends of the range map equal the row's min and max, so
        // values pass through unscaled; for drymeEdge that is 0 to 100 on both sides.
        QCOMPARE(f->GetRangeMap()->mOutMin, float(min));
        QCOMPARE(f->GetRangeMap()->mOutMax, float(max));
        QCOMPARE(f->GetRangeMap()->mInMin, float(min));
        QCOMPARE(f->GetRangeMap()->mInMax, float(max));
        QCOMPARE(f->GetValue(), float(value));
        // The target variable is the member the parameter writes, so it must hold the same default
        // as the parameter.
        QCOMPARE(*f->GetTargetVar(), float(value));
    } else if (type == ParameterType::INT) {
        auto* i = static_cast<ParameterInt*>(p);
        // Integer parameters are checked on the output range only.
        QCOMPARE(i->GetRangeMap()->mOutMin, float(min));
        QCOMPARE(i->GetRangeMap()->mOutMax, float(max));
        QCOMPARE(i->GetValue(), int(value));
    } else if (type == ParameterType::BOOL) {
        // String and colour rows stop after the name and type checks.
        QCOMPARE(static_cast<ParameterBool*>(p)->GetValue(), value != 0);
    }
}

void TestFluidParams::settingsKeys_data()
{
    QTest::addColumn<QVariant>("strength");
    QTest::addColumn<float>("created");  // the value made by construction
    QTest::addColumn<float>("front");    // after the owner's second Init
    QTest::addColumn<QVariant>("colour");
    QTest::addColumn<QColor>("expectedColour");
    // Absent keys give the defaults: multiplier 1 and white paper.
    QTest::newRow("all three keys absent") << QVariant() << 1.0f << 1.0f << QVariant() << QColor(255, 255, 255);
    // The stored strength is divided by 100, so "55" gives 0.55; the colour text is parsed as a
    // colour name, "#102030" giving 16, 32, 48.
    QTest::newRow("55") << QVariant("55") << 0.55f << 0.55f << QVariant("#102030") << QColor(16, 32, 48);
    // The setting is read within the parameter's range: a value outside it never reaches the table.
    QTest::newRow("300") << QVariant("300") << 1.0f << 1.0f << QVariant("red") << QColor(255, 0, 0);
    // Text that is not a number ends at 0.
    QTest::newRow("not a number") << QVariant("much") << 0.0f << 0.0f << QVariant() << QColor(255, 255, 255);
    // NaN also ends at 0.
    QTest::newRow("nan") << QVariant("nan") << 0.0f << 0.0f << QVariant() << QColor(255, 255, 255);
    // Infinity ends at 1, the top of the range.
    QTest::newRow("inf") << QVariant("inf") << 1.0f << 1.0f << QVariant() << QColor(255, 255, 255);
    // 1e39 ends at 1 as well.
    QTest::newRow("1e39") << QVariant("1e39") << 1.0f << 1.0f << QVariant() << QColor(255, 255, 255);
    // A negative strength ends at 0, the bottom of the range.
    QTest::newRow("-1") << QVariant("-1") << 0.0f << 0.0f << QVariant() << QColor(255, 255, 255);
}

void TestFluidParams::settingsKeys()
{
    QFETCH(QVariant, strength);
    QFETCH(float, created);
    QFETCH(float, front);
    QFETCH(QVariant, colour);
    QFETCH(QColor, expectedColour);
    {
        // Scoped so the object is destroyed, and its writes flushed, before FluidParams reads the
        // store.
        Settings s;
        s.beginGroup("fluid");
        if (strength.isValid())
            s.setValue("bg_paper_texture_strength", strength);
        if (colour.isValid())
            s.setValue("bg_paper_color", colour);
        s.endGroup();
    }
    FluidParams params;
    QCOMPARE(params.GetParameters().GetFloat(Id::renderPaperMultiplier)->GetValue(), created);
    // Right after construction the plain member holds the same value as the parameter.
    QCOMPARE(params.renderPaperMultiplier, created);
    const ColorAuc c = params.mPaperColor;
    QCOMPARE(QColor(c.r, c.g, c.b, c.a), expectedColour);
    // The member follows at the engine's next copy; the parameter holds the default at once.
    QCOMPARE(QString::fromStdString(params.GetParameters().GetString(Id::mPaperFilename)->GetValue()),
             QString(FluidParams::kDefaultPaper));

    // A Fluid initialises its parameters a second time; the front column equals created in every
    // row, so the second pass reads the same settings to the same result.
    Fluid owner;
    QCOMPARE(owner.mParams.GetParameters().GetFloat(Id::renderPaperMultiplier)->GetValue(), front);
    // Reading never writes the store.
    Settings s;
    s.beginGroup("fluid");
    QCOMPARE(s.contains("bg_paper_filename"), false);
}

void TestFluidParams::dryingRates_data()
{
    QTest::addColumn<float>("largest");
    QTest::addColumn<float>("interval");
    QTest::addColumn<float>("dryme");
    QTest::addColumn<float>("wetme");
    // Below 0.5 the defaults stand: interval 4, dryme 0.001 and wetme 0.0001.
    QTest::newRow("0.49") << 0.49f << 4.0f << 0.001f << 0.0001f;
    // From 0.5 up the interval drops to 1 and both rates are scaled by 1/4: 0.001 / 4 = 0.00025
    // and 0.0001 / 4 = 0.000025; a largest value of 2 gives the same.
    QTest::newRow("0.5") << 0.5f << 1.0f << 0.00025f << 0.000025f;
    QTest::newRow("2") << 2.0f << 1.0f << 0.00025f << 0.000025f;
}

void TestFluidParams::dryingRates()
{
    QFETCH(float, largest);
    QFETCH(float, interval);
    QFETCH(float, dryme);
    QFETCH(float, wetme);
    Fluid front;
    QCOMPARE(front.mParams.mDryingInterval, 4.0f);
    QCOMPARE(front.mParams.dryme, 0.001f);
    QCOMPARE(front.mParams.wetme, 0.0001f);
    front.mParams.UpdateDryingRates(largest);
    QCOMPARE(front.mParams.mDryingInterval, interval);
    // The new rates show in the table's parameters, not only in the members.
    QCOMPARE(front.mParams.GetParameters().GetFloat(Id::dryme)->GetValue(), dryme);
    QCOMPARE(front.mParams.GetParameters().GetFloat(Id::wetme)->GetValue(), wetme);
}

void TestFluidParams::secondInitKeepsObjectsAndCallbacks()
{
    FluidParams params;
    auto& table = params.GetParameters();
    std::vector<Parameter*> before;
    // Snapshots the object behind every id, null for ids without a parameter, to compare after
    // Init.
    for (int id = 0; id <= 55; ++id)
        before.push_back(table.Get(Id::Enum(id)));
    ParameterFloat* edge = table.GetFloat(Id::drymeEdge);
    int heard = 0;
    // The listener is registered for the current thread and is counted right after SetValue below,
    // with no event loop run.
    edge->GetTypedCallbacks().Add(QThread::currentThread(), [&heard](ParameterFloat*) { ++heard; });
    edge->SetValue(70.0f);
    // showWater is changed so the check below also covers a boolean going back to its default.
    table.GetBool(Id::showWater)->SetValue(true);
    QCOMPARE(heard, 1);
    // Running Init again has to reuse each parameter object, reset the values to their defaults
    // and keep the registered callbacks.
    params.Init();
    for (int id = 0; id <= 55; ++id)
        QCOMPARE(table.Get(Id::Enum(id)), before[size_t(id)]);
    // 25 is drymeEdge's default from the id table.
    QCOMPARE(edge->GetValue(), 25.0f);
    QCOMPARE(heard, 2); // the reset is announced to the same listener
    QCOMPARE(table.GetBool(Id::showWater)->GetValue(), false);
}

void TestFluidParams::emptyPaperNameBecomesDefault()
{
    {
        Settings s;
        s.beginGroup("fluid");
        // Written under the fluid group; the store is flushed when s leaves its scope.
        s.setValue("bg_paper_filename", "/some/paper.png");
    }
    FluidParams params;
    ParameterString* name = params.GetParameters().GetString(Id::mPaperFilename);
    QCOMPARE(QString::fromStdString(name->GetValue()), QString("/some/paper.png"));
    // An empty name is replaced by kDefaultPaper when set, while any other name is kept as given.
    name->SetValue("");
    QCOMPARE(QString::fromStdString(name->GetValue()), QString(FluidParams::kDefaultPaper));
    name->SetValue("other.png");
    QCOMPARE(QString::fromStdString(name->GetValue()), QString("other.png"));
}

void TestFluidParams::bothResourceSpellingsLoad()
{
    FluidParams params; // registers the embedded pictures
    // The resource path is tried with and without a slash after the colon, and both must open a
    // non-empty image.
    for (QString path : {QString(":images/morvain/paper_1.png"), QString(":/images/morvain/paper_1.png")}) {
        QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QVERIFY(image.width() > 0);
    }
}

void TestFluidParams::membersWithoutParameter()
{
    FluidParams params;
    // These members have no parameter in the table, so they are checked directly for their
    // constructed values.
    QCOMPARE(params.mNoiseAmplitude, 0.0f);
    QCOMPARE(params.mNoiseOffset, 0.0f);
    QCOMPARE(params.mForceDrying, false);
    QCOMPARE(params.mEvaporation, true);
    QCOMPARE(params.mBrushFlag, true);
    QCOMPARE(params.mPaperHeightScale, 1.0f);
    QCOMPARE(params.mVelocityInterval, 4.0f);
}

QTEST_GUILESS_MAIN(TestFluidParams)
#include "test_fluid_params.moc"
