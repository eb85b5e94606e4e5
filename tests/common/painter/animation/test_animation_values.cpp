/*
 * Tests how the shared Animation instance turns keyframes into values: interpolation for plain,
 * range-mapped, integer and 2D parameters, control points that do not depend on insertion order,
 * the spans reported when a key is removed, range queries over several tracks, and the frame cache
 * with its stamps. init resets the current frame, playback range and cache stamps of the single
 * instance before each test. Keys are set through SetKeyframe. Values are read either from the
 * track or, after ApplyCurrentFrame, from the parameter itself.
 */
#include "common/painter/animation/animation.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/range_map.h"

#include <QPixmap>
#include <QPointF>
#include <QtTest>
#include <algorithm>

namespace
{

// The value of a track between its keys without a range map, read from the segment holding frame.
std::vector<float> plain_value(KeyframeTrack const& track, int frame)
{
    // An exact key returns its own value; otherwise the keys before and after frame are
    // interpolated with no range map. frame must lie between the first and last key, or std::prev
    // or the dereference of next would leave the track.
    auto const next = track.upper_bound(frame);
    auto const at = track.find(frame);
    if (at != track.end())
        return at->second->mValue;
    return Animation::Instance()->Interpolate(nullptr, *std::prev(next)->second, *next->second, frame);
}

} // namespace

class TestAnimationValues : public QObject
{
    Q_OBJECT
private slots:
    // Animation::Instance is one object for all tests, so each test starts from frame 1, range 1
    // to 100 and cache stamps 5000 and 1.0, which cached pictures are compared against.
    void init()
    {
        Animation* a = Animation::Instance();
        a->Clear();
        a->mCurrentFrame = 1;
        a->mMin = 1;
        a->mMax = 100;
        a->mFrameCache.mIterations = 5000;
        a->mFrameCache.mSampleFactor = 1.0f;
    }

    void FreshFlags()
    {
        Animation* a = Animation::Instance();
        QVERIFY(a->mAutoKeyframe.load());
        QVERIFY(a->mAllFields.load());
        QVERIFY(!a->mRenderMode.load());
        QCOMPARE(a->mFrameCache.mIterations.load(), 5000);
        QCOMPARE(a->mFrameCache.mSampleFactor.load(), 1.0f);
    }

    // kind: "plain" (no map), "point" (a 2D point parameter), "mapped" (float, inputs 0..100 onto
    // 0..1, step 1), "int". One-component values use x only.
    void InterpolatedValues_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVector<int>>("frames");
        QTest::addColumn<QList<QPointF>>("values");
        QTest::addColumn<QVector<int>>("order");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QPointF>("expected");
        QVector<int> const f3{1, 11, 21};
        QList<QPointF> const rising{{0, 0}, {5, 0}, {10, 0}};
        QList<QPointF> const peak{{0, 0}, {10, 0}, {0, 0}};
        QList<QPointF> const corner{{0, 0}, {10, 0}, {10, 10}};
        // At frame 6, halfway between keys 0 and 5, the end key is flat and the middle key's in
        // point is 2.75, so (0 + 3·0 + 3·2.75 + 5) / 8 = 1.65625, the cubic Bézier value at half.
        // Frame 16 gives (5 + 3·7.25 + 3·10 + 10) / 8 = 8.34375.
        QTest::newRow("rising 6") << "plain" << f3 << rising << QVector<int>{0, 1, 2} << 6 << QPointF(1.65625, 0);
        QTest::newRow("rising 16") << "plain" << f3 << rising << QVector<int>{2, 0, 1} << 16 << QPointF(8.34375, 0);
        // The peak key 10 is a local extreme with flat points, so frame 6 gives (0 + 0 + 3·10 +
        // 10) / 8 = 5.
        QTest::newRow("peak 6") << "plain" << f3 << peak << QVector<int>{1, 2, 0} << 6 << QPointF(5, 0);
        QTest::newRow("peak 16") << "plain" << f3 << peak << QVector<int>{0, 1, 2} << 16 << QPointF(5, 0);
        // The corner key's in point is (7.75, −2.25), so x = (3·7.75 + 10) / 8 = 4.15625 and y =
        // 3·(−2.25) / 8 = −0.84375.
        QTest::newRow("corner 6") << "point" << f3 << corner << QVector<int>{0, 1, 2} << 6
                                  << QPointF(4.15625, -0.84375);
        QTest::newRow("corner 16") << "point" << f3 << corner << QVector<int>{2, 1, 0} << 16
                                   << QPointF(10.84375, 5.84375);
        // Frames before the first key or after the last take that end key's value.
        QTest::newRow("corner before") << "point" << f3 << corner << QVector<int>{1, 0, 2} << -4 << QPointF(0, 0);
        QTest::newRow("corner after") << "point" << f3 << corner << QVector<int>{1, 0, 2} << 40 << QPointF(10, 10);
        QVector<int> const f2{1, 11};
        // Two flat ends give the midpoint, which is 0.302 for plain values, yet 0.3 is expected
        // here, while frame 1 still reads the key's own 0.104.
        QTest::newRow("mapped 6") << "mapped" << f2 << QList<QPointF>{{0.104, 0}, {0.5, 0}} << QVector<int>{0, 1} << 6
                                  << QPointF(0.3f, 0);
        QTest::newRow("mapped at key") << "mapped" << f2 << QList<QPointF>{{0.104, 0}, {0.5, 0}}
                                       << QVector<int>{1, 0} << 1 << QPointF(0.104f, 0);
        // Midpoints 2.5 and −2.5 are expected as 3 and −3, so integer halves round away from zero.
        QTest::newRow("int up") << "int" << f2 << QList<QPointF>{{0, 0}, {5, 0}} << QVector<int>{0, 1} << 6
                                << QPointF(3, 0);
        QTest::newRow("int down") << "int" << f2 << QList<QPointF>{{0, 0}, {-5, 0}} << QVector<int>{1, 0} << 6
                                  << QPointF(-3, 0);
        // A single key at 30 gives its value at frame 6 as well.
        QTest::newRow("one key") << "int" << QVector<int>{30} << QList<QPointF>{{4, 0}} << QVector<int>{0} << 6
                                 << QPointF(4, 0);
    }
    void InterpolatedValues()
    {
        QFETCH(QString, kind);
        QFETCH(QVector<int>, frames);
        QFETCH(QList<QPointF>, values);
        QFETCH(QVector<int>, order);
        QFETCH(int, frame);
        QFETCH(QPointF, expected);
        Animation* a = Animation::Instance();
        float f = 0.0f;
        int i = 0;
        Coord2d<float> c;
        ParameterFloat plain(&f, 1, "plain", -100.0f, 100.0f, 0.0f);
        ParameterFloat mapped(&f, 2, "mapped", std::make_unique<RangeMapLinear>(0.0f, 100.0f, 0.0f, 1.0f), 0.0f);
        ParameterInt integer(&i, 3, "int", -10, 10, 0);
        ParameterCoord2f point(&c, 4, "point", Coord2d<float>(0.0f, 0.0f));
        // Only the parameter chosen by kind gets keys; the others stay without a track.
        Parameter* p = kind == "point" ? static_cast<Parameter*>(&point)
                     : kind == "mapped" ? static_cast<Parameter*>(&mapped)
                     : kind == "int" ? static_cast<Parameter*>(&integer)
                                     : static_cast<Parameter*>(&plain);
        // Keys are inserted in the row's order, so a right result also shows that the values do
        // not depend on the insertion order.
        for (int k : order) {
            std::vector<float> v{float(values[k].x())};
            if (kind == "point")
                v.push_back(float(values[k].y()));
            a->SetKeyframe(p, Keyframe(frames[k], v), true);
        }
        if (kind == "plain") {
            QCOMPARE(plain_value(a->Track(p), frame), std::vector<float>{float(expected.x())});
            // Nothing overshoots the keyed values.
            for (int g = frames.first(); g <= frames.last(); ++g) {
                float const v = plain_value(a->Track(p), g)[0];
                QVERIFY(v >= 0.0f && v <= 10.0f);
            }
            return;
        }
        // The other kinds are checked on the parameter after applying the frame, so range mapping
        // and integer conversion are part of the result.
        a->mCurrentFrame = frame;
        a->ApplyCurrentFrame();
        if (kind == "point") {
            QCOMPARE(point.GetValue().x, float(expected.x()));
            QCOMPARE(point.GetValue().y, float(expected.y()));
        } else if (kind == "int") {
            QCOMPARE(integer.GetValue(), int(expected.x()));
        } else {
            QCOMPARE(mapped.GetValue(), float(expected.x()));
        }
    }

    // Whatever the order of insertion, inner keys get computed points and the ends flat ones.
    void ControlPointsDoNotDependOnOrder_data()
    {
        QTest::addColumn<QVector<int>>("order");
        QVector<int> order{0, 1, 2};
        // Starting from the sorted order, std::next_permutation yields all six orders, each named
        // by its digits, for example 201.
        do {
            QTest::newRow(QString("%1%2%3").arg(order[0]).arg(order[1]).arg(order[2]).toLatin1().constData()) << order;
        } while (std::next_permutation(order.begin(), order.end()));
    }
    void ControlPointsDoNotDependOnOrder()
    {
        QFETCH(QVector<int>, order);
        Animation* a = Animation::Instance();
        Coord2d<float> c;
        ParameterCoord2f point(&c, 4, "point", Coord2d<float>(0.0f, 0.0f));
        std::vector<float> const values[3] = {{0.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 10.0f}};
        for (int k : order)
            a->SetKeyframe(&point, Keyframe(1 + 10 * k, values[k]), true);
        KeyframeTrack const& t = a->Track(&point);
        // (10, 0) ∓ 0.225·(10, 10), the chord from the first key to the last times half the
        // tension 0.45, gives (7.75, −2.25) and (12.25, 2.25).
        QCOMPARE(t.at(11)->mIn, (std::vector<float>{7.75f, -2.25f}));
        QCOMPARE(t.at(11)->mOut, (std::vector<float>{12.25f, 2.25f}));
        QCOMPARE(t.at(1)->mOut, values[0]);
        QCOMPARE(t.at(21)->mIn, values[2]);
    }

    void ApplyingAFrameTwiceNotifiesOnce()
    {
        Animation* a = Animation::Instance();
        float f = 0.0f;
        Coord2d<float> c;
        ParameterFloat plain(&f, 1, "plain", 0.0f, 100.0f, 0.0f);
        ParameterCoord2f point(&c, 4, "point", Coord2d<float>(0.0f, 0.0f));
        int heard = 0;
        plain.GetCallbacks().Add(any_thread(), [&](Parameter*) { ++heard; });
        point.GetCallbacks().Add(any_thread(), [&](Parameter*) { ++heard; });
        a->SetKeyframe(&plain, Keyframe(1, {0.0f}), true);
        a->SetKeyframe(&plain, Keyframe(11, {50.0f}), true);
        a->SetKeyframe(&point, Keyframe(1, {0.0f, 0.0f}), true);
        a->SetKeyframe(&point, Keyframe(11, {4.0f, 8.0f}), true);
        a->mCurrentFrame = 6;
        a->ApplyCurrentFrame();
        // heard is 2 after the first apply and still 2 after the second, since frame 6 yields the
        // same values again.
        QCOMPARE(heard, 2);
        a->ApplyCurrentFrame();
        QCOMPARE(heard, 2);
    }

    // A new artwork's clear reaches the GUI thread after the painter dropped the old fields: their
    // tracks are left alone until then (the address sanitizer sees any touch of a freed one).
    void TracksOfGoneParametersAreNotApplied()
    {
        Animation* a = Animation::Instance();
        float f = 0.0f;
        auto gone = std::make_unique<ParameterFloat>(&f, 1, "gone", 0.0f, 100.0f, 0.0f);
        ParameterFloat kept(&f, 2, "kept", 0.0f, 100.0f, 0.0f);
        for (Parameter* p : {static_cast<Parameter*>(gone.get()), static_cast<Parameter*>(&kept)}) {
            a->SetKeyframe(p, Keyframe(1, {10.0f}), false);
            a->SetKeyframe(p, Keyframe(11, {20.0f}), false);
        }
        gone.reset();
        a->mCurrentFrame = 6;
        a->ApplyCurrentFrame();
        // 15 is the midpoint of 10 and 20 between two flat end keys.
        QCOMPARE(kept.GetValue(), 15.0f);
    }

    void AddingFromAParameterKeysItsValue()
    {
        Animation* a = Animation::Instance();
        Coord2d<float> c(3.0f, 4.0f);
        ParameterCoord2f point(&c, 4, "point", Coord2d<float>(3.0f, 4.0f));
        a->mCurrentFrame = 12;
        // Keys the parameter's current value (3, 4) at the current frame 12. A lone key's in point
        // equals its value, and no key is found at frame 11.
        a->AddKeyframeFromParameter(&point);
        std::shared_ptr<Keyframe> k = a->GetKeyframe(&point);
        QVERIFY(k);
        QCOMPARE(k->mFrame, 12);
        QCOMPARE(k->mValue, (std::vector<float>{3.0f, 4.0f}));
        QCOMPARE(k->mIn, k->mValue);
        QVERIFY(!a->GetKeyframe(&point, 11));
    }

    // Removing a key: the span whose values may change, and the neighbour that becomes an end
    // loses its outer control point.
    void RemovedKeySpans_data()
    {
        QTest::addColumn<QVector<int>>("keys");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("start");
        QTest::newRow("only") << QVector<int>{10} << 10 << 1 << 10;
        QTest::newRow("first of two") << QVector<int>{10, 20} << 10 << 10 << 10;
        QTest::newRow("first of three") << QVector<int>{10, 20, 30} << 10 << 20 << 10;
        QTest::newRow("last of two") << QVector<int>{10, 20} << 20 << 11 << 10;
        QTest::newRow("last of three") << QVector<int>{10, 20, 30} << 30 << 21 << 10;
        QTest::newRow("middle of three") << QVector<int>{10, 20, 30} << 20 << 20 << 10;
        // Removing 20 here changes the segments from 5 to 40, reported as 35 frames starting at 5.
        // A removal with no key at the frame reports (0, 0) and leaves the track's size alone.
        QTest::newRow("middle of five") << QVector<int>{5, 10, 20, 30, 40} << 20 << 35 << 5;
        QTest::newRow("no key there") << QVector<int>{10, 20} << 15 << 0 << 0;
    }
    void RemovedKeySpans()
    {
        QFETCH(QVector<int>, keys);
        QFETCH(int, removed);
        QFETCH(int, count);
        QFETCH(int, start);
        Animation* a = Animation::Instance();
        float f = 0.0f;
        ParameterFloat p(&f, 1, "p", 0.0f, 100.0f, 0.0f);
        // Values k²/10 keep rising at a growing rate, so inner keys are no local extremes and
        // carry control points apart from their values, and the end checks below test real
        // flattening.
        for (int k : keys)
            a->SetKeyframe(&p, Keyframe(k, {float(k) * float(k) / 10.0f}), false);
        QCOMPARE(a->RemoveKeyframe(&p, removed), std::make_pair(count, start));
        KeyframeTrack const& t = a->Track(&p);
        QCOMPARE(int(t.size()), keys.size() - (count ? 1 : 0));
        // When the first or last key went, the new end key must have its outer control point equal
        // to its value.
        if (t.size() >= 2 && removed == keys.first())
            QCOMPARE(t.begin()->second->mOut, t.begin()->second->mValue);
        if (t.size() >= 2 && removed == keys.last())
            QCOMPARE(std::prev(t.end())->second->mIn, std::prev(t.end())->second->mValue);
    }

    // Range queries over two tracks; next and previous ask about the first one.
    void RangeQueries_data()
    {
        QTest::addColumn<QVector<int>>("track0");
        QTest::addColumn<QVector<int>>("track1");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("first");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<int>("render");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        QTest::newRow("no keys") << QVector<int>{} << QVector<int>{} << 7 << 1 << 100 << 0 << 0 << false << 0 << 7 << 7;
        QTest::newRow("inside") << QVector<int>{10, 20, 30} << QVector<int>{} << 15 << 1 << 100 << 30 << 10 << true
                                << 15 << 20 << 10;
        // At the last key next wraps to the first, and at the first key previous wraps to the
        // last.
        QTest::newRow("at last wraps on") << QVector<int>{10, 20, 30} << QVector<int>{} << 30 << 1 << 100 << 30 << 10
                                          << true << 30 << 10 << 20;
        QTest::newRow("at first wraps back") << QVector<int>{10, 20, 30} << QVector<int>{} << 10 << 1 << 100 << 30
                                             << 10 << true << 10 << 20 << 30;
        QTest::newRow("after the keys") << QVector<int>{10, 20, 30} << QVector<int>{} << 40 << 1 << 100 << 30 << 10
                                        << false << 30 << 10 << 30;
        // A key outside mMin..mMax is skipped by next and previous and clamped by first and last:
        // key 5 under min 10 reads as first 10, and in row last capped key 120 reads as last 100.
        QTest::newRow("key before min") << QVector<int>{5, 50} << QVector<int>{} << 20 << 10 << 100 << 50 << 10
                                        << true << 20 << 50 << 50;
        // With every key beyond max there is no render frame (0), and next and previous stay at
        // the current frame.
        QTest::newRow("all beyond max") << QVector<int>{150, 160} << QVector<int>{} << 20 << 1 << 100 << 100 << 150
                                        << false << 0 << 20 << 20;
        QTest::newRow("single key elsewhere") << QVector<int>{10, 20} << QVector<int>{5} << 15 << 1 << 100 << 20 << 5
                                              << true << 5 << 20 << 10;
        QTest::newRow("last capped") << QVector<int>{10, 120} << QVector<int>{} << 50 << 1 << 100 << 100 << 10 << true
                                     << 50 << 10 << 10;
    }
    void RangeQueries()
    {
        QFETCH(QVector<int>, track0);
        QFETCH(QVector<int>, track1);
        QFETCH(int, current);
        QFETCH(int, min);
        QFETCH(int, max);
        Animation* a = Animation::Instance();
        float f0 = 0.0f, f1 = 0.0f;
        ParameterFloat p0(&f0, 1, "p0", 0.0f, 100.0f, 0.0f);
        ParameterFloat p1(&f1, 2, "p1", 0.0f, 100.0f, 0.0f);
        for (int k : track0)
            a->SetKeyframe(&p0, Keyframe(k, {float(k)}), false);
        for (int k : track1)
            a->SetKeyframe(&p1, Keyframe(k, {float(k)}), false);
        a->Track(&p1); // an empty track counts for nothing
        a->mCurrentFrame = current;
        a->mMin = min;
        a->mMax = max;
        QTEST(a->LastKeyframeFrame(), "last");
        QTEST(a->FirstKeyframeFrame(), "first");
        QTEST(a->HasAnimation(), "animated");
        QTEST(a->FirstRenderFrame(), "render");
        QTEST(a->NextKeyframeFrame(&p0), "next");
        QTEST(a->PreviousKeyframeFrame(&p0), "previous");
    }

    // Frames outside the keyed span share the picture of the boundary key.
    void CachedFrameLookupsClamp_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("shown");
        // Keys sit at 10 and 20 and pictures at 10, 15 and 20: frame 3 shows the picture of 10,
        // frame 60 that of 20, and frame 12 has none (−1).
        QTest::newRow("before") << 3 << 10;
        QTest::newRow("first") << 10 << 10;
        QTest::newRow("inside cached") << 15 << 15;
        QTest::newRow("inside missing") << 12 << -1;
        QTest::newRow("after") << 60 << 20;
    }
    void CachedFrameLookupsClamp()
    {
        QFETCH(int, frame);
        QFETCH(int, shown);
        Animation* a = Animation::Instance();
        float f = 0.0f;
        ParameterFloat p(&f, 1, "p", 0.0f, 100.0f, 0.0f);
        a->SetKeyframe(&p, Keyframe(10, {0.0f}), false);
        a->SetKeyframe(&p, Keyframe(20, {1.0f}), false);
        std::map<int, QPixmap*> images;
        for (int g : {10, 15, 20}) {
            images[g] = new QPixmap(1, 1);
            a->mFrameCache.Put(g, images[g], 5000);
        }
        // Both the overload taking a frame and the one using the current frame are checked.
        QCOMPARE(a->IsFrameCached(frame), shown > 0);
        a->mCurrentFrame = frame;
        QCOMPARE(a->IsFrameCached(), shown > 0);
        QCOMPARE(a->GetCachedFrame(), shown > 0 ? images[shown] : nullptr);
    }

    void AStampChangeHidesEveryFrameUntilItComesBack()
    {
        Animation* a = Animation::Instance();
        AnimationFrameCache& cache = a->mFrameCache;
        for (int g = 1; g <= 5; ++g)
            cache.Put(g, new QPixmap(1, 1), 5000);
        auto valid = [&] {
            int n = 0;
            for (int g = 1; g <= 5; ++g)
                n += cache.IsValid(g);
            return n;
        };
        QCOMPARE(valid(), 5);
        // Changing the iteration count hides every picture, and setting it back makes them valid
        // again; GetCount staying at 5 shows that stamps are compared and no picture is dropped.
        cache.mIterations = 6000;
        QCOMPARE(valid(), 0);
        cache.mIterations = 5000;
        QCOMPARE(valid(), 5);
        cache.mSampleFactor = 0.5f;
        QCOMPARE(valid(), 0);
        QCOMPARE(cache.GetCount(), 5);
        cache.mSampleFactor = 1.0f;
        QCOMPARE(valid(), 5);
        // Remove(3, 0) drops nothing, while Remove(3, 2) drops two frames, leaving three valid.
        QCOMPARE(cache.Remove(3, 0), 3);
        QCOMPARE(cache.Remove(3, 2), 5);
        QCOMPARE(valid(), 3);
        // A cache without pictures keeps its stamps on Clear.
        cache.Clear();
        cache.mStamps[7] = {1, 1.0f};
        cache.Clear();
        QCOMPARE(int(cache.mStamps.size()), 1);
        // Cleared by hand so the stamp put in for this check does not stay in the shared instance.
        cache.mStamps.clear();
    }
};

QTEST_MAIN(TestAnimationValues)
#include "test_animation_values.moc"
