/*
 * Checks the final render settings helpers: the two-way mapping between a quality from 1 to 100
 * and a rate factor, frame file names built from a pattern, and how Load screens what it reads
 * from the settings store. Each case that loads first writes its values with Store into a private
 * store, which initTestCase sets up in a temporary folder. Store empties the final_render group
 * before writing, so one row's values never reach the next.
 */
#include "common/painter/animation/final_render_settings.h"
#include "common/painter/app/settings.h"
#include "support/private_settings.h"

#include <QTemporaryDir>
#include <QtTest>

class TestFinalRenderSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir mStore;

    // Replaces the whole final_render group. remove drops every key left by an earlier row, then
    // each pair of the map is written inside the group, so Load sees only these pairs.
    void Store(QVariantMap const& values)
    {
        Settings settings;
        settings.remove("final_render");
        settings.beginGroup("final_render");
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
    }

private slots:
    // If the store cannot be moved to the temporary folder, the whole case stops here, before any
    // test writes.
    void initTestCase() { QVERIFY(use_private_settings(mStore.path())); }

    void QualityAgainstRateFactor_data()
    {
        // The mapping is linear between the two ends: quality 100 gives 16 and quality 1 gives 30,
        // so each quality step is 14/99 of a rate-factor unit. Quality 51 lies 50 steps above 1,
        // giving about 22.929.
        QTest::addColumn<int>("quality");
        QTest::addColumn<float>("crf");
        QTest::newRow("100") << 100 << 16.0f;
        QTest::newRow("1") << 1 << 30.0f;
        QTest::newRow("51") << 51 << float(30.0 - 50.0 * 14.0 / 99.0);
    }
    void QualityAgainstRateFactor()
    {
        QFETCH(int, quality);
        QFETCH(float, crf);
        // Both directions run on the same row, so each quality must survive a trip through its
        // rate factor.
        QCOMPARE(FinalRenderSettings::CrfFromQuality(quality), crf);
        QCOMPARE(FinalRenderSettings::QualityFromCrf(crf), quality);
    }

    void RateFactorSettlesAfterOneSave()
    {
        // 23 shows as 51 (50.5 rounded away from zero); saved back it becomes 51's value and stays.
        QCOMPARE(FinalRenderSettings::QualityFromCrf(23.0), 51);
        // 23 lies between two quality steps; converting to quality and back lands on quality 51's
        // own value, 30 - 50*14/99.
        float const saved = FinalRenderSettings::CrfFromQuality(FinalRenderSettings::QualityFromCrf(23.0));
        QVERIFY(qAbs(saved - 22.929f) < 0.001f);
        // A second round trip leaves the saved value unchanged, so repeated saves cannot drift.
        QCOMPARE(FinalRenderSettings::CrfFromQuality(FinalRenderSettings::QualityFromCrf(saved)), saved);
        // Rate factors outside 16 to 30 clamp: 1000 would give a quality below 1 and -5 one of
        // 248.5, which end as 1 and 100.
        QCOMPARE(FinalRenderSettings::QualityFromCrf(1000.0), 1);
        QCOMPARE(FinalRenderSettings::QualityFromCrf(-5.0), 100);
    }

    void FrameFileNames_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("name");
        // In each pattern, "name" becomes the base name, "#" the frame number and "format" the
        // extension, in the order the pattern gives.
        QTest::newRow("name.#.format") << "name.#.format" << 5 << 1 << "anim.00001.png";
        QTest::newRow("#.name.format") << "#.name.format" << 5 << 1 << "00001.anim.png";
        QTest::newRow("name.format.#") << "name.format.#" << 5 << 1 << "anim.png.00001";
        // Padding is a minimum width: 1234 needs four digits and keeps them, and padding 0 adds no
        // zeros.
        QTest::newRow("padding 2 keeps 1234") << "name.#.format" << 2 << 1234 << "anim.1234.png";
        QTest::newRow("padding 0") << "name.#.format" << 0 << 7 << "anim.7.png";
    }
    void FrameFileNames()
    {
        QFETCH(QString, pattern);
        QFETCH(int, padding);
        QFETCH(int, frame);
        QFETCH(QString, name);
        QCOMPARE(FinalRenderSettings::FrameFileName(pattern, "png", padding, "anim", frame), name);
    }

    // Whatever the store holds, only offered texts and numbers in range come out, or the render
    // is refused.
    void HostileStoredValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        // A name made of blanks, quotes, ';' or '$(...)' is accepted as plain text; one containing
        // '..' or '/', or starting with '-', is refused.
        QTest::newRow("name with blanks and quotes") << "filename" << QVariant("my \"anim\" 1") << true;
        QTest::newRow("name with ;") << "filename" << QVariant("a;rm -rf") << true;
        QTest::newRow("name with $(...)") << "filename" << QVariant("$(touch x)") << true;
        QTest::newRow("name with ..") << "filename" << QVariant("../up") << false;
        QTest::newRow("name with /") << "filename" << QVariant("sub/anim") << false;
        QTest::newRow("name as an option") << "filename" << QVariant("-y") << false;
        // Format, codec, profile and level must each equal one of the offered texts, so a known
        // word with anything added is refused.
        QTest::newRow("format not offered") << "format" << QVariant("mov -f null") << false;
        QTest::newRow("codec not offered") << "codec" << QVariant("h264 -vf x") << false;
        QTest::newRow("profile not offered") << "profile_h264" << QVariant("high;ls") << false;
        QTest::newRow("level not offered") << "level_h264" << QVariant("5.1 -y") << false;
        // An empty or zero frame rate is refused; a fractional one such as 29.97 is kept.
        QTest::newRow("unfinished frame rate") << "fps" << QVariant("") << false;
        QTest::newRow("frame rate 0") << "fps" << QVariant("0") << false;
        QTest::newRow("frame rate 29.97") << "fps" << QVariant("29.97") << true;
    }
    void HostileStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        // A valid path and the mov format are stored so that the row's key alone decides the
        // result. The row's pair comes last in the map, so in the format row it replaces mov.
        Store({{"path", mStore.path()}, {"format", "mov"}, {key, value}});
        FinalRenderValues values;
        QString error;
        QCOMPARE(FinalRenderSettings::Load(values, &error), accepted);
        // An error text appears exactly when Load refuses, and stays empty on success.
        QCOMPARE(error.isEmpty(), accepted);
        // An accepted name reaches mFileName unchanged, quotes and ';' included.
        if (accepted && key == "filename")
            QCOMPARE(values.mFileName, value.toString());
    }

    // Each stored number is bad in its own way. crf "nan" falls back to 23, bitrate 999 comes down
    // to 60, and a bitrate_max of -4 ends at 60 too. Padding 40 comes down to 10, keyframes "x"
    // gives 0, and a bitrate_type of "CBR" leaves mType at "video". No path is stored, yet Load
    // succeeds with a null error pointer.
    void NumbersAreClamped()
    {
        Store({{"format", "mkv"}, {"crf", "nan"}, {"bitrate", 999}, {"bitrate_max", -4}, {"keyframes", "x"},
               {"padding", 40}, {"bitrate_type", "CBR"}});
        FinalRenderValues v;
        QVERIFY(FinalRenderSettings::Load(v, nullptr));
        QCOMPARE(v.mCrf, 23.0);
        QCOMPARE(v.mBitrate, 60);
        QCOMPARE(v.mBitrateMax, 60);
        QCOMPARE(v.mPadding, 10);
        QCOMPARE(v.mKeyframes, 0);
        QCOMPARE(v.mType, QString("video"));
    }
};

QTEST_GUILESS_MAIN(TestFinalRenderSettings)
#include "test_final_render_settings.moc"
