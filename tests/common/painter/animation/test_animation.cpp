/*
 * Tests the shared Animation instance: its starting range and tension, the in and out control
 * points SetKeyframe computes for each key, which cached frames a new key invalidates, and the
 * callbacks run when the range changes. init clears the instance before each test, since every
 * test reaches the same object through Animation::Instance.
 */
#include "common/painter/base/parameter_float.h"
#include "common/painter/animation/animation.h"

#include <QPixmap>
#include <QtTest>

class TestAnimation : public QObject
{
    Q_OBJECT
private slots:
    void init() { Animation::Instance()->Clear(); }

    void FreshState()
    {
        Animation* a = Animation::Instance();
        QCOMPARE(a->mMin, 1);
        QCOMPARE(a->mMax, 100);
        QCOMPARE(a->mTotalMin, 1);
        QCOMPARE(a->mTotalMax, 200);
        QCOMPARE(a->mTension, 0.45f);
    }

    void ControlPointsOfInsertedKeys()
    {
        Animation* a = Animation::Instance();
        float target = 0.0f;
        ParameterFloat p(&target, 0, "p", 0.0f, 100.0f, 0.0f);
        // 0, 5, 10 at frames 1, 11, 21: the middle key's tangent is limited by the nearer value.
        a->SetKeyframe(&p, Keyframe(21, {10.0f}), true);
        a->SetKeyframe(&p, Keyframe(1, {0.0f}), true);
        a->SetKeyframe(&p, Keyframe(11, {5.0f}), true);
        KeyframeTrack const& t = a->Track(&p);
        // 5 ∓ 2.25 is half the tension 0.45 times the chord of 10 from the key at frame 1 to the
        // key at frame 21. Keys go in out of order, so these points are computed when frame 11
        // lands between two existing keys.
        QCOMPARE(t.at(11)->mIn, std::vector<float>{2.75f});
        QCOMPARE(t.at(11)->mOut, std::vector<float>{7.25f});
        // The ends stay flat.
        QCOMPARE(t.at(1)->mOut, std::vector<float>{0.0f});
        QCOMPARE(t.at(21)->mIn, std::vector<float>{10.0f});

        // A local extreme gets flat points; an equal key changes nothing.
        a->SetKeyframe(&p, Keyframe(11, {20.0f}), true);
        QCOMPARE(t.at(11)->mIn, std::vector<float>{20.0f});
        // held keeps the stored pointer, so the next check shows that setting an equal key leaves
        // the same keyframe object in the track.
        auto const held = t.at(11);
        a->SetKeyframe(&p, Keyframe(11, {20.0f}), true);
        QCOMPARE(t.at(11), held);
    }

    // Which cached frames a new key drops: the span whose values it may change.
    void NewKeyDropsTheFramesItChanges_data()
    {
        QTest::addColumn<QVector<int>>("keys");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("firstDropped");
        QTest::addColumn<int>("lastDropped");
        QTest::newRow("only key") << QVector<int>{} << 10 << 9 << 10;
        QTest::newRow("first of two") << QVector<int>{20} << 10 << 9 << 19;
        QTest::newRow("first of three") << QVector<int>{20, 30} << 10 << 9 << 29;
        QTest::newRow("last of two") << QVector<int>{10} << 20 << 10 << 20;
        QTest::newRow("last of three") << QVector<int>{10, 15} << 20 << 10 << 20;
        QTest::newRow("between ends") << QVector<int>{10, 30} << 20 << 10 << 29;
        // Row inner: 20 between 10 and 30 also changes the control points of 10 and 30, whose
        // segments run back to 5 and on to 40, so frames 5 to 39 are expected dropped.
        QTest::newRow("inner") << QVector<int>{5, 10, 30, 40} << 20 << 5 << 39;
    }
    void NewKeyDropsTheFramesItChanges()
    {
        QFETCH(QVector<int>, keys);
        QFETCH(int, added);
        QFETCH(int, firstDropped);
        QFETCH(int, lastDropped);
        Animation* a = Animation::Instance();
        float target = 0.0f;
        ParameterFloat p(&target, 0, "p", 0.0f, 100.0f, 0.0f);
        // Earlier keys are set with false before the cache is filled, so only the added key's
        // effect on the cache is measured.
        for (int k : keys)
            a->SetKeyframe(&p, Keyframe(k, {float(k)}), false);
        // Every frame from 0 to 50 gets a picture stamped with the current iteration count, which
        // keeps it valid until something drops it.
        for (int f = 0; f <= 50; ++f)
            a->mFrameCache.Put(f, new QPixmap(1, 1), a->mFrameCache.mIterations);
        a->SetKeyframe(&p, Keyframe(added, {100.0f}), true);
        for (int f = 0; f <= 50; ++f)
            QCOMPARE(a->mFrameCache.IsValid(f), f < firstDropped || f > lastDropped);
        a->Clear();
        QCOMPARE(a->mFrameCache.GetCount(), 0);
    }

    void TwoComponentKeysFollowTheChord()
    {
        Animation* a = Animation::Instance();
        float target = 0.0f;
        ParameterFloat p(&target, 0, "p", 0.0f, 100.0f, 0.0f);
        a->SetKeyframe(&p, Keyframe(1, {0.0f, 0.0f}), true);
        a->SetKeyframe(&p, Keyframe(2, {3.0f, 4.0f}), true);
        a->SetKeyframe(&p, Keyframe(3, {6.0f, 8.0f}), true);
        Keyframe const& k = *a->Track(&p).at(2);
        // Equal distances on both sides: half the tension times the chord each way.
        QCOMPARE(k.mIn, (std::vector<float>{3.0f - 6.0f * 0.45f * 0.5f, 4.0f - 8.0f * 0.45f * 0.5f}));
        QCOMPARE(k.mOut, (std::vector<float>{3.0f + 6.0f * 0.45f * 0.5f, 4.0f + 8.0f * 0.45f * 0.5f}));
    }

    void RangeWritersRunTheirLists()
    {
        Animation* a = Animation::Instance();
        QList<int> heard;
        a->mTotalMinChangedCallbacks.Add(any_thread(), [&](int v) { heard << v * 1000; });
        a->mMinChangedCallbacks.Add(any_thread(), [&](int v) {
            // The min callback checks that mMin is already written when it runs.
            QCOMPARE(a->mMin, v);
            heard << v;
        });
        a->SetTotalMin(3);
        a->SetMin(7);
        QCOMPARE(heard, (QList<int>{3000, 7}));
        // Both are put back to 1, the values FreshState expects of the shared instance.
        a->SetTotalMin(1);
        a->SetMin(1);
    }
};

QTEST_MAIN(TestAnimation)
#include "test_animation.moc"
