/*
 * Checks the light-field layer's bookkeeping: which of its three request flags (restart,
 * recompose, tint) each parameter change raises, how Update builds the tint image, and what Clear,
 * CopyFrom and ResizeArtwork keep or reset. Helpers at the top work through the layer's public
 * fields. parameter_of picks a parameter from one of three tables. clear_requests lowers the flags
 * so a test sees only what its own step raises. cache_a_frame puts one entry in the process-wide
 * frame cache, so a test can tell whether a change emptied it. init resets the shared margin image
 * to 40 by 20 before every test, the size the layers are built with.
 */
#include "common/painter/base/parameter.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_with_margin.h"
#include "common/painter/animation/animation.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "support/worker_thread.h"

#include <QPixmap>
#include <QSemaphore>
#include <QtTest>
#include <memory>

namespace
{
using Px = ColorAucPremultiplied;

// Selects which table parameter_of reads; the values travel as plain ints through the columns of
// requests_data.
enum Table
{
    SET = 0,   // the field set's render parameters
    BRUSH = 1, // the field brush's parameters
    FIELD = 2, // the parameters of the first field
};

// Returns the parameter with that id from the chosen table. Any value other than SET or BRUSH
// falls to the first field's table, so FIELD needs no case of its own. Field ids use the same enum
// type as the set's ids. mFields[0] is read without a bounds check, so the layer must own at least
// one field.
Parameter* parameter_of(LayerKestra& layer, int table, int id)
{
    KestraFields& fields = *layer.GetKestraFields();
    switch (table) {
    case SET:
        return fields.mpParameters->Get(KestraFieldsParameterIds::Enum(id));
    case BRUSH:
        return fields.mpBrushParameters->Get(KestraBrushParameterIds::Enum(id));
    default:
        return fields.mFields[0].mpParameters->Get(KestraFieldsParameterIds::Enum(id));
    }
}

// A new layer starts with all three flags raised, so tests lower them first and then see only what
// their own change raises.
void clear_requests(LayerKestra& layer)
{
    layer.mRestart = false;
    layer.mRecompose = false;
    layer.mTintChanged = false;
}

// Puts one 2 by 2 pixmap into the shared animation frame cache, so its count becomes one; a count
// of zero afterwards shows that a change dropped the frames. The cache outlives each test, which
// is why requests empties it at the end.
void cache_a_frame()
{
    Animation::Instance()->mFrameCache.Put(3, new QPixmap(2, 2),
                                           Animation::Instance()->mFrameCache.mIterations);
}

// Sets direction, strength and colour on the field set. The colour goes through ValueFromString in
// the same "(r,g,b,a)" text form the requests table uses for TINT_COLOR; ColorAuc(0,0,255,255)
// becomes "(0,0,255,255)".
void set_tint(LayerKestra& layer, int direction, float strength, ColorAuc colour)
{
    auto& p = *layer.GetKestraFields()->mpParameters;
    p.GetEnum(KestraFieldsParameterIds::TINT_DIRECTION)->SetValue(direction);
    p.GetFloat(KestraFieldsParameterIds::TINT_STRENGTH)->SetValue(strength);
    p.Get(KestraFieldsParameterIds::TINT_COLOR)
        ->ValueFromString(
            QString("(%1,%2,%3,%4)").arg(colour.r).arg(colour.g).arg(colour.b).arg(colour.a).toStdString());
}
} // namespace

class TestLayerKestra : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test. resizeRestartsAndRebuildsTheTint changes this shared size to 74 by
    // 44, so resetting it here keeps that change out of later tests.
    void init() { ImageWithMargin::Instance().Init(40, 20, 0); }

    void aNewLayerAsksForEverything()
    {
        LayerKestra layer(40, 20, 2);
        QCOMPARE(layer.GetType(), LayerType::KESTRA);
        // A new layer raises all three requests and has done no iterations. Its tint image already
        // has the layer's 40 by 20 size but stays transparent until an Update builds it.
        QVERIFY(layer.mRestart);
        QVERIFY(layer.mRecompose);
        QVERIFY(layer.mTintChanged);
        QCOMPARE(layer.mIterations.load(), 0);
        QCOMPARE(layer.GetTintImage()->GetWidth(), 40);
        QCOMPARE(layer.GetTintImage()->GetHeight(), 20);
        QVERIFY(layer.GetTintImage()->IsTransparent());

        // The first update builds the tint and clears its request.
        layer.Update();
        QVERIFY(!layer.mTintChanged);
        // The default tint parameters already give visible pixels, so a transparent tint here
        // would mean Update skipped the build.
        QVERIFY(!layer.GetTintImage()->IsTransparent());
    }

    // One row per parameter: the table and id that pick it, a text value that differs from its
    // default, and the three flags expected after the change. Render settings such as opacity,
    // glow and blur only recompose. The tint settings also rebuild the tint. COUNT and every brush
    // and field parameter restart. The two iteration targets raise nothing.
    void requests_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("recompose");
        QTest::addColumn<bool>("tint");

        using I = KestraFieldsParameterIds;
        using B = KestraBrushParameterIds;
        QTest::newRow("COUNT") << int(SET) << int(I::COUNT) << "7" << true << false << false;
        QTest::newRow("OPACITY") << int(SET) << int(I::OPACITY) << "0.9" << false << true << false;
        // The iteration targets raise no flag at all, so in these rows the cached frame is
        // expected to survive.
        QTest::newRow("TARGET_ITERATIONS")
            << int(SET) << int(I::TARGET_ITERATIONS) << "123" << false << false << false;
        QTest::newRow("TARGET_ITERATIONS_OVERRIDE")
            << int(SET) << int(I::TARGET_ITERATIONS_OVERRIDE) << "1" << false << false << false;
        QTest::newRow("DO_TINT") << int(SET) << int(I::DO_TINT) << "1" << false << true << true;
        QTest::newRow("DO_GLOW") << int(SET) << int(I::DO_GLOW) << "1" << false << true << false;
        QTest::newRow("DO_BLUR") << int(SET) << int(I::DO_BLUR) << "1" << false << true << false;
        QTest::newRow("TINT_STRENGTH") << int(SET) << int(I::TINT_STRENGTH) << "0.7" << false << true << true;
        QTest::newRow("TINT_DIRECTION") << int(SET) << int(I::TINT_DIRECTION) << "2" << false << true << true;
        QTest::newRow("TINT_COLOR") << int(SET) << int(I::TINT_COLOR) << "(1,2,3,255)" << false << true
                                    << true;
        QTest::newRow("GLOW_STRENGTH")
            << int(SET) << int(I::GLOW_STRENGTH) << "0.5" << false << true << false;
        QTest::newRow("GLOW_RADIUS") << int(SET) << int(I::GLOW_RADIUS) << "20" << false << true << false;
        QTest::newRow("BLUR_RADIUS") << int(SET) << int(I::BLUR_RADIUS) << "20" << false << true << false;
        QTest::newRow("VARIATIONS_TYPE")
            << int(BRUSH) << int(B::VARIATIONS_TYPE) << "1" << true << false << false;
        QTest::newRow("VARIATIONS_NUMBER")
            << int(BRUSH) << int(B::VARIATIONS_NUMBER) << "3" << true << false << false;
        QTest::newRow("VARIATIONS_SCALE")
            << int(BRUSH) << int(B::VARIATIONS_SCALE) << "3" << true << false << false;
        QTest::newRow("WAVE_TYPE") << int(BRUSH) << int(B::WAVE_TYPE) << "2" << true << false << false;
        QTest::newRow("WAVE_LENGTH") << int(BRUSH) << int(B::WAVE_LENGTH) << "7" << true << false << false;
        QTest::newRow("WAVE_AMPLITUDE")
            << int(BRUSH) << int(B::WAVE_AMPLITUDE) << "7" << true << false << false;
        // A field position is written as two numbers separated by a space.
        QTest::newRow("FIELD_POS") << int(FIELD) << int(I::FIELD_POS) << "3.5 4.5" << true << false << false;
        QTest::newRow("FIELD_MASS") << int(FIELD) << int(I::FIELD_MASS) << "0.125" << true << false << false;
        QTest::newRow("FIELD_DIST_Z")
            << int(FIELD) << int(I::FIELD_DIST_Z) << "0.25" << true << false << false;
        QTest::newRow("FIELD_DIST_LENGTH")
            << int(FIELD) << int(I::FIELD_DIST_LENGTH) << "0.5" << true << false << false;
    }

    // Each change asks for exactly what the picture needs; a request made by a set or brush
    // parameter drops the rendered animation frames.
    void requests()
    {
        QFETCH(int, table);
        QFETCH(int, id);
        QFETCH(QString, value);
        QFETCH(bool, restart);
        QFETCH(bool, recompose);
        QFETCH(bool, tint);

        LayerKestra layer(40, 20, 0);
        // A nonzero count, so the last check can show that no parameter change resets it.
        layer.mIterations = 17;
        // Without this, every row would see all three flags raised by construction.
        clear_requests(layer);
        cache_a_frame();

        Parameter* parameter = parameter_of(layer, table, id);
        QVERIFY(parameter);
        const std::string before = parameter->ValueToString();
        // The second check makes sure each row really changes the parameter. A row expecting no
        // flag therefore cannot pass just because the value stayed the same.
        QVERIFY(parameter->ValueFromString(value.toStdString()));
        QVERIFY(parameter->ValueToString() != before);

        QCOMPARE(bool(layer.mRestart), restart);
        QCOMPARE(bool(layer.mRecompose), recompose);
        QCOMPARE(bool(layer.mTintChanged), tint);
        // Field edits keep the frames: their keyframes say which frames change.
        const bool dropped = (restart || recompose) && table != FIELD;
        // COUNT (a restart from SET) empties the cache to 0. FIELD_MASS (a restart from FIELD)
        // leaves 1. TARGET_ITERATIONS raises nothing and leaves 1.
        QCOMPARE(Animation::Instance()->mFrameCache.GetCount(), dropped ? 0 : 1);
        // Only the driver's restart zeroes the iterations done, so a finished render can resume.
        QCOMPARE(layer.mIterations.load(), 17);
        // The cache is process-wide, so the next row must start with it empty.
        Animation::Instance()->mFrameCache.Clear();
    }

    // The field set's changes reach the layer's own listeners.
    void fieldChangesReachTheLayersListeners()
    {
        LayerKestra layer(40, 20, 0);
        QVector<int> heard;
        // The comparison follows the two SetValue calls with no wait. The callback must therefore
        // run before SetValue returns in this thread, and only these two ids may arrive, in the
        // order set.
        layer.AddParameterChangedCallback(
            any_thread(), [&heard](Parameter* p) { heard.append(p->GetId()); }, false);
        layer.GetKestraFields()->mpParameters->GetBool(KestraFieldsParameterIds::DO_GLOW)->SetValue(true);
        layer.GetKestraFields()
            ->mFields[0]
            .mpParameters->GetFloat(KestraFieldsParameterIds::FIELD_MASS)
            ->SetValue(0.375f);
        QCOMPARE(heard,
                 (QVector<int>{KestraFieldsParameterIds::DO_GLOW, KestraFieldsParameterIds::FIELD_MASS}));
    }

    // A change made in the GUI thread sets its request in the layer's thread, and none is lost.
    void changesFromAnotherThreadArriveInTheLayersThread()
    {
        LayerKestra layer(40, 20, 0);
        clear_requests(layer);
        WorkerThread worker;
        QSemaphore done;
        exec_in_thread(
            &worker.thread,
            [&layer, &done] {
                layer.GetKestraFields()
                    ->mpParameters->GetFloat(KestraFieldsParameterIds::OPACITY)
                    ->SetValue(0.75f);
                layer.GetKestraFields()->mpParameters->GetInt(KestraFieldsParameterIds::COUNT)->SetValue(9);
                // done is released only after both changes, so the ten-second tryAcquire fails
                // only if the worker never ran them.
                done.release();
            },
            false, "change");
        QVERIFY(done.tryAcquire(1, 10000));
        // Polled, not checked once: the flags are set in the layer's thread after the worker's
        // call, so they may still be down here. Per the requests table, OPACITY raises recompose
        // and COUNT raises restart.
        QTRY_VERIFY(layer.mRecompose && layer.mRestart);
        // Neither change is a tint parameter, so the tint flag must stay down.
        QVERIFY(!layer.mTintChanged);
    }

    // dx and dy point from the transparent edge towards the full-colour edge; in every row exactly
    // one of them is nonzero.
    void tintImage_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("dx"); // the step towards the full colour
        QTest::addColumn<int>("dy");
        QTest::newRow("UP") << int(ImageEffectsTintDirection::UP) << 0 << -1;
        QTest::newRow("DOWN") << int(ImageEffectsTintDirection::DOWN) << 0 << 1;
        QTest::newRow("LEFT") << int(ImageEffectsTintDirection::LEFT) << -1 << 0;
        QTest::newRow("RIGHT") << int(ImageEffectsTintDirection::RIGHT) << 1 << 0;
    }

    // A linear ramp from transparent to the tint colour at full strength, premultiplied, running
    // along the direction and constant across it.
    void tintImage()
    {
        QFETCH(int, direction);
        QFETCH(int, dx);
        QFETCH(int, dy);
        const int w = 40, h = 20;
        LayerKestra layer(w, h, 0);
        set_tint(layer, direction, 1.0f, ColorAuc(0, 0, 255, 255));
        // Update builds the tint and lowers its flag, but recompose stays raised for the
        // composition to pick up.
        layer.Update();
        QVERIFY(!layer.mTintChanged);
        QVERIFY(layer.mRecompose);
        Image const& tint = *layer.GetTintImage();

        // Along the direction: from the transparent edge to the full-colour edge.
        const int n = dx != 0 ? w : h;
        // Maps a step i, counted from the transparent edge, to a pixel. For RIGHT (dx 1), i is the
        // x itself. For LEFT (dx -1) it is mirrored to n-1-i, so i 0 reads x 39 of 40. across is
        // the other coordinate.
        auto at = [&](int i, int across) {
            const int along = (dx + dy) > 0 ? i : n - 1 - i;
            return dx != 0 ? tint.GetColor(along, across) : tint.GetColor(across, along);
        };
        // The ends are checked against a tolerance rather than exactly 0 and 255: alpha at most 8
        // at the start, at least 245 at the end, and never decreasing in between.
        QVERIFY2(at(0, 0).a <= 8, qPrintable(QString::number(at(0, 0).a)));
        QVERIFY2(at(n - 1, 0).a >= 245, qPrintable(QString::number(at(n - 1, 0).a)));
        for (int i = 1; i < n; ++i)
            QVERIFY(at(i, 0).a >= at(i - 1, 0).a);
        // Every line across the direction must equal its pixel at across 0. Pure blue
        // premultiplied by alpha a is (0,0,a,a), so blue equals alpha and red and green are zero.
        const int across = dx != 0 ? h : w;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < across; ++j) {
                const Px c = at(i, j);
                QCOMPARE(c.a, at(i, 0).a);
                QCOMPARE(c.b, c.a); // blue, premultiplied
                QCOMPARE(c.r, 0);
                QCOMPARE(c.g, 0);
            }
        }
    }

    void tintStrengthZeroIsTransparent()
    {
        LayerKestra layer(40, 20, 0);
        // Strength zero gives a fully transparent tint, even with an opaque white colour.
        set_tint(layer, ImageEffectsTintDirection::RIGHT, 0.0f, ColorAuc(255, 255, 255, 255));
        layer.Update();
        QVERIFY(layer.GetTintImage()->IsTransparent());
    }

    // Switching the tint off still rebuilds it; the composition decides whether to add it.
    void switchingTintOffRebuildsTheTintImage()
    {
        LayerKestra layer(40, 20, 0);
        layer.Update();
        set_tint(layer, ImageEffectsTintDirection::RIGHT, 0.0f, ColorAuc(255, 0, 0, 255));
        layer.Update();
        QVERIFY(layer.GetTintImage()->IsTransparent());
        auto& p = *layer.GetKestraFields()->mpParameters;
        // DO_TINT is first turned on, so that setting it false afterwards is a real change.
        p.GetBool(KestraFieldsParameterIds::DO_TINT)->SetValue(true);
        // Callbacks are blocked for the strength, so the switch of DO_TINT back off is the only
        // change left to raise the tint flag. The next Update still builds the tint from the new
        // strength of 1.
        p.GetFloat(KestraFieldsParameterIds::TINT_STRENGTH)->SetCallbacksBlocked(true);
        p.GetFloat(KestraFieldsParameterIds::TINT_STRENGTH)->SetValue(1.0f);
        p.GetBool(KestraFieldsParameterIds::DO_TINT)->SetValue(false);
        QVERIFY(layer.mTintChanged);
        layer.Update();
        QVERIFY(!layer.GetTintImage()->IsTransparent());
    }

    void clearKeepsTheFields()
    {
        LayerKestra layer(40, 20, 0);
        layer.GetImage()->Clear(Px(1, 2, 3, 4));
        layer.mIterations = 99;
        layer.mRestart = false;
        // A copy taken before Clear; the later equality check relies on KestraFields' copy
        // constructor and operator==.
        const KestraFields before(*layer.GetKestraFields());
        layer.Clear();
        QVERIFY(layer.GetImage()->IsTransparent());
        QCOMPARE(layer.mIterations.load(), 0);
        QVERIFY(layer.mRestart);
        QVERIFY(*layer.GetKestraFields() == before);
    }

    void copyFromTakesParametersAndPixelsButNotTheFields()
    {
        // The source gets a name, pixels with alpha 40 and a COUNT of 11. CopyFrom brings the name
        // and pixels across, checked at one pixel, but the target's fields must still compare
        // equal to their state before the copy.
        LayerKestra source(40, 20, 0), target(40, 20, 1);
        source.GetImage()->Clear(Px(10, 20, 30, 40));
        source.SetName("source");
        source.GetKestraFields()->mpParameters->GetInt(KestraFieldsParameterIds::COUNT)->SetValue(11);
        const KestraFields before(*target.GetKestraFields());
        target.CopyFrom(&source);
        QCOMPARE(target.GetName(), std::string("source"));
        QCOMPARE(target.GetImage()->GetColor(5, 5).a, 40);
        QVERIFY(*target.GetKestraFields() == before);
    }

    void resizeRestartsAndRebuildsTheTint()
    {
        LayerKestra layer(40, 20, 0);
        layer.Update();
        clear_requests(layer);
        // The new canvas: the artwork and a border of 7 on every side, which the layer covers too
        // (the composition reads it over the canvas's box).
        ImageWithMargin::Instance().Init(74, 44, 0);
        // The artwork grows to 60 by 30 with a border of 7, so the layer becomes 60 + 2*7 = 74 by
        // 30 + 2*7 = 44, matching the margin image set just above.
        layer.ResizeArtwork(60, 30, true, 5, 7);
        QVERIFY(layer.mRestart);
        QVERIFY(layer.mTintChanged);
        QCOMPARE(layer.GetImage()->GetWidth(), 74);
        QCOMPARE(layer.GetImage()->GetHeight(), 44);
        QCOMPARE(layer.GetTintImage()->GetWidth(), 74);
        QCOMPARE(layer.GetTintImage()->GetHeight(), 44);
        // After the resize the tint image has the new size but is still transparent; only the next
        // Update draws it.
        QVERIFY(layer.GetTintImage()->IsTransparent());
        layer.Update();
        QVERIFY(!layer.GetTintImage()->IsTransparent());
        // The field set's width follows the full 74, border included.
        QCOMPARE(layer.GetKestraFields()->mWidth, 74);
    }
};

QTEST_MAIN(TestLayerKestra)
#include "test_layer_kestra.moc"
