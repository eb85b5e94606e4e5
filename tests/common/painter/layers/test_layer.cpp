/*
 * Exercises the Layer base through PlainLayer, a subclass whose drawing overrides do nothing and
 * which shows the layer's mirror fields as text. Each layer holds a table of six parameters.
 * Setters and table writes change that table at once and notify listeners, while the mirror fields
 * copy it only when UpdateParameters runs, which returns whether anything was pending. The helpers
 * values and change read and write the table directly, as outside code would. Later slots cover
 * listener order, run-now registration, CopyFrom and use from two threads, where the table's mutex
 * must guard reads and writes and be released before listeners run.
 */
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_string.h"
#include "common/painter/layers/layer.h"
#include "support/recorder.h"

#include <QSemaphore>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// The base with nothing of its own, and its mirrors in view.
class PlainLayer : public Layer
{
public:
    // Layer takes the type before the id; the default EDITABLE is what defaultsOfTheSixParameters
    // expects from GetType.
    explicit PlainLayer(int id, LayerType::Enum type = LayerType::EDITABLE)
        : Layer(type, id)
    {}
    // The four overrides are empty, so only the base class's own behaviour is under test.
    void ResizeArtwork(int, int, bool, int, int) override {}
    void MergeLayer(Layer const*) override {}
    void SetDirty() override {}
    void SetDirty(int, int, int, int) override {}

    // The mirrors as text, in table order.
    QStringList Mirrors() const
    {
        // The list follows LayerParameterIds from OPACITY to IS_REFERENTIAL, so Mirrors()[id] is
        // the mirror of parameter id; bools print as 1 or 0 and the blending mode as its number.
        return {QString::number(mOpacity),     QString::number(mVisible),
                QString::number(mLocked),      QString::number(mBlendingMode),
                QString::fromStdString(mName), QString::number(mIsReferential)};
    }
};

QStringList values(Layer const& layer)
{
    QStringList result;
    // Walks the ids from OPACITY to IS_REFERENTIAL, which must be consecutive, and reads each
    // value from the table, not from the mirrors.
    for (int id = LayerParameterIds::OPACITY; id <= LayerParameterIds::IS_REFERENTIAL; ++id)
        result << QString::fromStdString(
            layer.GetParameters().Get(LayerParameterIds::Enum(id))->ValueToString());
    return result;
}

// Changes one parameter to another value through the table, as undo and bound widgets do.
void change(Layer& layer, LayerParameterIds::Enum id)
{
    auto& table = layer.GetParameters();
    // Every value written differs from the default, so each handled case changes the table and
    // notifies listeners; an id with no case here changes nothing.
    switch (id) {
    case LayerParameterIds::OPACITY:
        table.GetFloat(id)->SetValue(0.25f);
        break;
    case LayerParameterIds::VISIBLE:
        table.GetBool(id)->SetValue(false);
        break;
    case LayerParameterIds::LOCKED:
    case LayerParameterIds::IS_REFERENTIAL:
        table.GetBool(id)->SetValue(true);
        break;
    case LayerParameterIds::BLENDING_MODE:
        // SCREEN is the mode whose mirror reads 7 in the data of mirrorsFollowOnlyOnUpdate.
        table.GetEnum(id)->SetValue(ColorMixMode::SCREEN);
        break;
    case LayerParameterIds::NAME:
        table.GetString(id)->SetValue("Sky");
        break;
    }
}
} // namespace

class TestLayer : public QObject
{
    Q_OBJECT
private slots:
    void defaultNames_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        // The default name is "Layer " followed by id + 1: id 9 gives "Layer 10" and id 4711 gives
        // "Layer 4712".
        QTest::newRow("first") << 0 << "Layer 1";
        QTest::newRow("tenth") << 9 << "Layer 10";
        QTest::newRow("large id") << 4711 << "Layer 4712";
    }
    void defaultNames()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        PlainLayer layer(id);
        QCOMPARE(layer.GetId(), id);
        QCOMPARE(QString::fromStdString(layer.GetName()), name);
    }

    void defaultsOfTheSixParameters()
    {
        PlainLayer layer(0);
        QCOMPARE(layer.GetOpacity(), 1.0f);
        QCOMPARE(layer.IsVisible(), true);
        QCOMPARE(layer.IsLocked(), false);
        QCOMPARE(layer.GetBlendingMode(), ColorMixMode::NORMAL);
        QCOMPARE(layer.GetParameters().GetBool(LayerParameterIds::IS_REFERENTIAL)->GetValue(), false);
        // Exactly six parameters; the loop below checks ids 0 to 5.
        QCOMPARE(layer.GetParameters().GetCount(), 6);
        QCOMPARE(layer.Mirrors(), (QStringList{"1", "1", "0", "0", "Layer 1", "0"}));
        // Nothing has been written since construction, so there is nothing to copy into the
        // mirrors.
        QCOMPARE(layer.UpdateParameters(), false);
        QVERIFY(layer.IsDrawnOnCanvas());
        QCOMPARE(layer.GetType(), LayerType::EDITABLE);

        // Each parameter's name is the spelling of its enumerator, indexed by id.
        const char* const names[] = {"LayerParameterIds::OPACITY", "LayerParameterIds::VISIBLE",
                                     "LayerParameterIds::LOCKED",  "LayerParameterIds::BLENDING_MODE",
                                     "LayerParameterIds::NAME",    "LayerParameterIds::IS_REFERENTIAL"};
        const ParameterType::Enum types[] = {ParameterType::FLOAT,  ParameterType::BOOL,
                                             ParameterType::BOOL,   ParameterType::ENUM,
                                             ParameterType::STRING, ParameterType::BOOL};
        for (int id = 0; id < 6; ++id) {
            Parameter* parameter = layer.GetParameters().Get(LayerParameterIds::Enum(id));
            QVERIFY(parameter);
            QCOMPARE(parameter->GetId(), id);
            QCOMPARE(QString::fromStdString(parameter->GetName()), QString(names[id]));
            QCOMPARE(parameter->GetType(), types[id]);
        }
        // Every one of the 23 modes and none other.
        ParameterEnum* mode = layer.GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE);
        QVERIFY(mode->SetValue(ColorMixMode::LUMINOSITY));
        // SetValue reports whether the value was taken: COUNT and -1 lie outside 0 to COUNT - 1
        // and are refused.
        QVERIFY(!mode->SetValue(ColorMixMode::COUNT));
        QVERIFY(!mode->SetValue(-1));
    }

    void opacityInputIsAPercentage_data()
    {
        // SetValueIn takes a percentage. It divides by 100 and clamps to 0..1, so 150 stores 1 and
        // -10 stores 0, and GetValueIn multiplies back by 100.
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("value");
        QTest::newRow("0") << 0.0f << 0.0f;
        QTest::newRow("50") << 50.0f << 0.5f;
        QTest::newRow("25") << 25.0f << 0.25f;
        QTest::newRow("100") << 100.0f << 1.0f;
        QTest::newRow("above") << 150.0f << 1.0f;
        QTest::newRow("below") << -10.0f << 0.0f;
    }
    void opacityInputIsAPercentage()
    {
        QFETCH(float, input);
        QFETCH(float, value);
        PlainLayer layer(0);
        ParameterFloat* opacity = layer.GetParameters().GetFloat(LayerParameterIds::OPACITY);
        opacity->SetValueIn(input);
        QCOMPARE(layer.GetOpacity(), value);
        QCOMPARE(opacity->GetValueIn(), value * 100.0f);
    }

    void setOpacityClamps_data()
    {
        QTest::addColumn<float>("given");
        QTest::addColumn<float>("stored");
        QTest::newRow("above") << 1.5f << 1.0f;
        QTest::newRow("below") << -0.2f << 0.0f;
        QTest::newRow("inside") << 0.3f << 0.3f;
        // Not a number stores 0 and infinity stores 1, so the opacity stays within 0..1.
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 1.0f;
    }
    void setOpacityClamps()
    {
        QFETCH(float, given);
        QFETCH(float, stored);
        PlainLayer layer(0);
        // Starting at 0.6 makes every stored value in the rows differ from the current one, so
        // each row produces exactly one notification; the listener is added afterwards so this
        // first set is not counted.
        layer.SetOpacity(0.6f);
        Recorder<Parameter*> heard;
        // The last argument false registers without calling the listener for the current values.
        layer.AddParameterChangedCallback(any_thread(), heard.Listener(), false);
        layer.SetOpacity(given);
        QCOMPARE(layer.GetOpacity(), stored);
        QCOMPARE(heard.Count(), 1);
    }

    // The mirrors follow their parameters only on UpdateParameters, whoever made the change.
    void mirrorsFollowOnlyOnUpdate_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("mirror");
        QTest::newRow("opacity") << int(LayerParameterIds::OPACITY) << "0.25";
        QTest::newRow("visible") << int(LayerParameterIds::VISIBLE) << "0";
        QTest::newRow("locked") << int(LayerParameterIds::LOCKED) << "1";
        QTest::newRow("blending mode") << int(LayerParameterIds::BLENDING_MODE) << "7";
        QTest::newRow("name") << int(LayerParameterIds::NAME) << "Sky";
        QTest::newRow("referential") << int(LayerParameterIds::IS_REFERENTIAL) << "1";
    }
    void mirrorsFollowOnlyOnUpdate()
    {
        QFETCH(int, id);
        QFETCH(QString, mirror);
        PlainLayer layer(0);
        const QStringList before = layer.Mirrors();
        change(layer, LayerParameterIds::Enum(id));
        // Right after the table write the mirrors still hold the defaults, while the table already
        // differs from them.
        QCOMPARE(layer.Mirrors(), before);
        QVERIFY(values(layer) != before);
        // The first update copies the pending change and reports true; the second one finds
        // nothing pending and returns false.
        QCOMPARE(layer.UpdateParameters(), true);
        QCOMPARE(layer.Mirrors()[id], mirror);
        QCOMPARE(layer.UpdateParameters(), false);
    }

    void settersChangeTheParametersAtOnce()
    {
        PlainLayer layer(0);
        layer.SetVisible(false);
        layer.SetLocked(true);
        layer.SetName("Ground");
        layer.SetOpacity(0.5f);
        QCOMPARE(layer.IsVisible(), false);
        QCOMPARE(layer.IsLocked(), true);
        QCOMPARE(layer.GetName(), std::string("Ground"));
        QCOMPARE(layer.GetOpacity(), 0.5f);
        // The setters wrote the table at once, yet the mirrors keep the defaults until
        // UpdateParameters; after it, opacity 0.5 prints as 0.5, and visible and locked print as 0
        // and 1.
        QCOMPARE(layer.Mirrors(), (QStringList{"1", "1", "0", "0", "Layer 1", "0"}));
        QVERIFY(layer.UpdateParameters());
        QCOMPARE(layer.Mirrors(), (QStringList{"0.5", "0", "1", "0", "Ground", "0"}));
    }

    void aChangeReachesEachListOnce()
    {
        PlainLayer layer(0);
        Recorder<QString> order;
        Recorder<Parameter*> parameters;
        layer.AddParameterChangedCallback(any_thread(), parameters.Listener(), false);
        layer.AddParameterChangedCallback(
            any_thread(), [&order](Parameter*) { order.Record("parameter"); }, false);
        layer.AddChangedCallback(
            any_thread(), [&order] { order.Record("layer"); }, false);

        layer.SetName("Sky");
        QCOMPARE(parameters.Count(), 1);
        // The listener receives the changed parameter itself, the NAME entry of the table.
        QCOMPARE(parameters[0], layer.GetParameters().Get(LayerParameterIds::NAME));
        // The layer's own listener list was registered first, so it is processed first.
        QCOMPARE(order.Values(), (QVector<QString>{"layer", "parameter"}));

        // The value a parameter already has runs nothing.
        layer.SetName("Sky");
        layer.SetVisible(true);
        // SetVisible(true) also repeats the default, so the counts stay at one parameter report
        // and two recorded entries.
        QCOMPARE(parameters.Count(), 1);
        QCOMPARE(order.Count(), 2);
    }

    void registeringWithRunNow()
    {
        PlainLayer layer(0);
        Recorder<Parameter*> heard;
        // With run-now true the listener is called at once for each of the six parameters, in id
        // order.
        layer.AddParameterChangedCallback(any_thread(), heard.Listener(), true);
        QCOMPARE(heard.Count(), 6);
        for (int id = 0; id < 6; ++id)
            QCOMPARE(heard[id]->GetId(), id);

        int changed = 0;
        layer.AddChangedCallback(
            any_thread(), [&changed] { ++changed; }, true);
        // A layer listener registered with run-now runs once at registration; one registered with
        // false does not run, so the count stays 1.
        QCOMPARE(changed, 1);
        layer.AddChangedCallback(
            any_thread(), [&changed] { ++changed; }, false);
        QCOMPARE(changed, 1);
    }

    void copyFromTakesEveryValue()
    {
        PlainLayer source(4);
        for (int id = 0; id < 6; ++id)
            change(source, LayerParameterIds::Enum(id));
        PlainLayer copy(0);
        Recorder<Parameter*> heard;
        copy.AddParameterChangedCallback(any_thread(), heard.Listener(), false);

        // CopyFrom writes all six table values, each one differing, so the listener hears six
        // changes; the mirrors still lag until UpdateParameters, and the copy keeps its own id 0,
        // not the source's 4.
        copy.CopyFrom(&source);
        QCOMPARE(values(copy), values(source));
        QCOMPARE(copy.GetName(), std::string("Sky"));
        QCOMPARE(heard.Count(), 6);
        QCOMPARE(copy.Mirrors(), (QStringList{"1", "1", "0", "0", "Layer 1", "0"}));
        QVERIFY(copy.UpdateParameters());
        QCOMPARE(copy.Mirrors(), (QStringList{"0.25", "0", "1", "7", "Sky", "1"}));
        QCOMPARE(copy.GetId(), 0);

        // Copying a layer onto itself changes nothing.
        copy.CopyFrom(&copy);
        // No value differs, so no further notification.
        QCOMPARE(heard.Count(), 6);
    }

    void copiesBetweenTwoLayersInBothDirectionsDoNotDeadlock()
    {
        PlainLayer a(0), b(1);
        std::atomic<bool> stop{false};
        // The other thread copies a into b while this one copies b into a, with each call touching
        // both layers in opposite roles; a deadlock shows as a hang, and 2000 rounds give the
        // threads room to interleave.
        std::thread other([&] {
            while (!stop.load())
                b.CopyFrom(&a);
        });
        for (int i = 0; i < 2000; ++i)
            a.CopyFrom(&b);
        stop = true;
        other.join();
    }

    void drawOnCanvasFlag()
    {
        PlainLayer layer(0);
        // Starts true; each call sets the flag as given.
        layer.SetDrawOnCanvas(false);
        QVERIFY(!layer.IsDrawnOnCanvas());
        layer.SetDrawOnCanvas(true);
        QVERIFY(layer.IsDrawnOnCanvas());
    }

    // A listener may wait for a lock whose holder waits for the layer's parameters (the layer
    // manager's update): the layer must have let go of them before it calls its listeners.
    void listenersRunAfterTheLayerLetsGo()
    {
        PlainLayer layer(0);
        QSemaphore inListener, mayLeave;
        layer.AddParameterChangedCallback(
            any_thread(),
            [&](Parameter*) {
                // The listener signals that it is running and then blocks until the main thread
                // lets it go, which keeps the writer thread inside the notification.
                inListener.release();
                mayLeave.acquire();
            },
            false);
        std::thread writer([&] { layer.SetName("from another thread"); });
        // Waits up to 10 s for the writer to reach the listener.
        QVERIFY(inListener.tryAcquire(1, 10000));
        QMutex* table = layer.GetParameters().GetMutex().GetMutex();
        // Taking the table's mutex within 2 s succeeds only if the writer's SetName no longer
        // holds it while its listener waits.
        const bool free = table->tryLock(2000);
        if (free) {
            layer.UpdateParameters();
            table->unlock();
        }
        // The listener is released before the check so that the writer can finish and be joined
        // even when the check fails.
        mayLeave.release();
        writer.join();
        QVERIFY(free);
    }

    // Getters, setters and updates from two threads at once: values are read and written under
    // the table's mutex (the thread sanitizer build checks this).
    void settersGettersAndUpdatesFromTwoThreads()
    {
        PlainLayer layer(0);
        std::atomic<int> heard{0};
        layer.AddParameterChangedCallback(
            any_thread(), [&heard](Parameter*) { ++heard; }, false);
        std::atomic<bool> stop{false};
        std::atomic<bool> torn{false};
        std::atomic<int> rounds{0};
        std::thread gui([&] {
            // The name alternates between "b" and a string of over 20 characters; a read that
            // yields neither shows a torn write.
            for (int i = 0; !stop.load(); i = ++rounds) {
                layer.SetName(i % 2 ? "a rather long name that does not fit a short string" : "b");
                layer.SetOpacity(i % 2 ? 0.25f : 0.75f);
                layer.SetVisible(i % 2);
                const std::string name = layer.GetName();
                if (name != "b" && name.size() <= 20)
                    torn = true;
            }
        });
        bool wrong = false;
        // Runs at least 2000 times and until the other thread has finished 2000 rounds, so both
        // loops overlap however the threads are scheduled.
        for (int i = 0; i < 2000 || rounds.load() < 2000; ++i) {
            layer.UpdateParameters();
            const std::string name = layer.GetName();
            const float opacity = layer.GetOpacity();
            // Besides the written values, the defaults "Layer 1" and opacity 1.0 are accepted for
            // reads made before the first set.
            if (!(name == "b" || name == "Layer 1" || name.size() > 20) ||
                !(opacity == 0.25f || opacity == 0.75f || opacity == 1.0f))
                wrong = true;
        }
        stop = true;
        gui.join();
        QVERIFY(!wrong);
        QVERIFY(!torn.load());
        QVERIFY(heard.load() > 0);
        // With the writer stopped, a last update must leave the name mirror equal to the table's
        // value.
        layer.UpdateParameters();
        QCOMPARE(layer.Mirrors()[LayerParameterIds::NAME], QString::fromStdString(layer.GetName()));
    }
};

QTEST_GUILESS_MAIN(TestLayer)
#include "test_layer.moc"
