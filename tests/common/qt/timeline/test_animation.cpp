/*
 * Checks the Animation singleton's defaults, the control points it derives for keyframes as they
 * are inserted, and the callback lists its range setters run. init clears the shared instance
 * before every test, so each test starts from the state FreshState checks. Keys go to a
 * ParameterFloat that writes into a local float, and are read back through Track.
 */
#include "common/painter/base/parameter_float.h"
#include "common/qt/timeline/animation.h"

#include <QtTest>

class TestAnimation : public QObject
{
    Q_OBJECT
private slots:
    // Animation is reached only through Instance(), so its keys would carry over from test to test
    // unless cleared here.
    void init() { Animation::Instance()->Clear(); }

    void FreshState()
    {
        Animation* a = Animation::Instance();
        // The test expects these values once Clear has run: a visible range of 1 to 100 inside a
        // total range of 1 to 200, and tension 0.45, which the control-point sums below use.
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
        // Keys are inserted out of frame order; the checks below hold for the result all the same.
        a->SetKeyframe(&p, Keyframe(1, {0.0f}), true);
        a->SetKeyframe(&p, Keyframe(11, {5.0f}), true);
        KeyframeTrack const& t = a->Track(&p);
        // Worked: both neighbours are 10 frames away and the chord from 0 to 10 is 10, so the
        // offset is 0.45 × 0.5 × 10 = 2.25, giving 5 − 2.25 and 5 + 2.25.
        QCOMPARE(t.at(11)->mIn, std::vector<float>{2.75f});
        QCOMPARE(t.at(11)->mOut, std::vector<float>{7.25f});
        // The ends stay flat.
        QCOMPARE(t.at(1)->mOut, std::vector<float>{0.0f});
        QCOMPARE(t.at(21)->mIn, std::vector<float>{10.0f});

        // A local extreme gets flat points; an equal key changes nothing.
        a->SetKeyframe(&p, Keyframe(11, {20.0f}), true);
        // At 20, above both neighbours, the in point equals the key's own value.
        QCOMPARE(t.at(11)->mIn, std::vector<float>{20.0f});
        auto const held = t.at(11);
        a->SetKeyframe(&p, Keyframe(11, {20.0f}), true);
        // Comparing what at() returned before and after shows the stored keyframe was not replaced
        // by an identical one.
        QCOMPARE(t.at(11), held);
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
        // Each list is called with the new value; multiplying by 1000 tells total-min calls from
        // min calls in the one list.
        a->mTotalMinChangedCallbacks.Add(any_thread(), [&](int v) { heard << v * 1000; });
        a->mMinChangedCallbacks.Add(any_thread(), [&](int v) {
            // mMin must already hold the new value when its callbacks run.
            QCOMPARE(a->mMin, v);
            heard << v;
        });
        a->SetTotalMin(3);
        a->SetMin(7);
        QCOMPARE(heard, (QList<int>{3000, 7}));
        // Puts the range back to the values FreshState expects, since the instance outlives this
        // test.
        a->SetTotalMin(1);
        a->SetMin(1);
    }
};

// No application object is created for these tests.
QTEST_APPLESS_MAIN(TestAnimation)
#include "test_animation.moc"
