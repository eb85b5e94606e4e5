/*
 * Runs real H.264 encodes of generated frames through the system's FFmpeg and reads the results
 * back with ffprobe. initTestCase finds both programs, skips the whole class when either is
 * missing, and writes kFrames PNG frames under the names that EncoderCommand expects. Each Encodes
 * row builds a command, runs it with VideoEncoder and probes the target for codec, frame count,
 * rate, pixel format, profile and level. FullDiskFails wraps FFmpeg in a size-limited shell script
 * to force a write failure.
 */
#include "common/qt/timeline/encoder_command.h"
#include "common/qt/timeline/video_encoder.h"
#include "support/watchdog.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// The frame count written, passed to Build, and expected both from the probe and from the last
// Progress report.
constexpr int kFrames = 8;

// A small glowing field that moves from frame to frame.
QImage light_field_frame(int n)
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // The glow's centre moves 6 pixels per frame, from x = 14 at frame 1 to x = 56 at frame 8, so
    // it stays inside the 64-pixel width and the frames differ.
    QRadialGradient glow(QPointF(8 + 6 * n, 24), 20);
    glow.setColorAt(0, QColor(255, 230, 160));
    glow.setColorAt(0.5, QColor(200, 80, 255));
    glow.setColorAt(1, Qt::black);
    painter.fillRect(image.rect(), glow);
    return image;
}

// Decodes the first video stream to count its frames. A timeout or a file without streams gives an
// empty object, so every later field comparison fails instead of crashing.
QJsonObject probe(QString const& file)
{
    QProcess ffprobe;
    ffprobe.start(QStandardPaths::findExecutable("ffprobe"),
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,pix_fmt,profile,level,nb_read_frames,r_frame_rate", "-of", "json", file});
    if (!ffprobe.waitForFinished(30000))
        return {};
    QJsonArray const streams = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object()["streams"].toArray();
    return streams.isEmpty() ? QJsonObject() : streams.first().toObject();
}
} // namespace

// Real encodes through the system's encoder, checked with its probe.
class TestVideoEncoderFfmpeg : public QObject
{
    Q_OBJECT
    QTemporaryDir mFrames;
    QString mFfmpeg;

private slots:
    void initTestCase()
    {
        // FindEncoder gives an empty string when no encoder is found, which skips every test here
        // rather than failing it.
        mFfmpeg = EncoderCommand::FindEncoder();
        if (mFfmpeg.isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffmpeg and ffprobe are not installed (scripts/setup.sh installs them)");
        for (int n = 1; n <= kFrames; ++n)
            QVERIFY(light_field_frame(n).save(EncoderCommand::FramePath(mFrames.path(), "anim", n)));
    }

    void Encodes_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("basic");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("cbr");
        QTest::addColumn<bool>("twoPass");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("pixels");
        QTest::addColumn<QString>("shownProfile");
        QTest::addColumn<int>("shownLevel");
        QTest::addColumn<QString>("rate");
        // An empty pixel format or profile, or a level of 0, means that field is not checked for
        // that row.
        QTest::newRow("basic mov") << "mov" << true << "high" << "4.2" << false << false << 25.0 << "yuv420p" << ""
                                   << 0 << "25/1";
        QTest::newRow("basic mkv") << "mkv" << true << "high" << "4.2" << false << false << 25.0 << "" << "" << 0
                                   << "25/1";
        QTest::newRow("advanced high444 5.1 CBR 20M one pass")
            << "mov" << false << "high444" << "5.1" << true << false << 25.0 << "yuv444p"
            << "High 4:4:4 Predictive" << 51 << "25/1";
        QTest::newRow("advanced VBR two pass mkv")
            << "mkv" << false << "high" << "4.2" << false << true << 25.0 << "yuv420p" << "High" << 42 << "25/1";
        QTest::newRow("29.97 fps") << "mov" << true << "high" << "4.2" << false << false << 29.97 << "yuv420p"
                                   << "" << 0 << "2997/100";
    }
    void Encodes()
    {
        QFETCH(QString, format);
        QFETCH(bool, basic);
        QFETCH(QString, profile);
        QFETCH(QString, level);
        QFETCH(bool, cbr);
        QFETCH(bool, twoPass);
        QFETCH(double, fps);
        QFETCH(QString, pixels);
        QFETCH(QString, shownProfile);
        QFETCH(int, shownLevel);
        QFETCH(QString, rate);
        Watchdog watchdog("real encode", 120);
        QTemporaryDir out;
        FinalRenderValues v;
        v.mPath = out.path();
        v.mFormat = format;
        v.mType = "video";
        v.mBasic = basic;
        v.mProfile = profile;
        v.mLevel = level;
        v.mBitrate = 20;
        v.mBitrateMax = 20;
        v.mConstantBitrate = cbr;
        v.mTwoPass = twoPass;
        v.mFps = fps;
        QString const partial = out.filePath(".anim.part." + format);
        EncoderCommand c;
        QString error;
        QVERIFY2(EncoderCommand::Build(v, 1, kFrames, mFrames.path(), mFfmpeg, partial, c, &error), qPrintable(error));
        VideoEncoder encoder;
        QSignalSpy finished(&encoder, &VideoEncoder::Finished);
        QSignalSpy progress(&encoder, &VideoEncoder::Progress);
        QVERIFY(encoder.Start(c));
        QVERIFY(finished.wait(60000));
        // The failure message is printed only if the encode did not succeed.
        QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
        QCOMPARE(progress.last().at(0).toInt(), kFrames);
        // The second Progress argument is the pass number, so a two-pass encode must end on pass
        // 2.
        QCOMPARE(progress.last().at(1).toInt(), twoPass ? 2 : 1);
        QVERIFY(!QFile::exists(partial));
        QJsonObject const stream = probe(out.filePath("anim." + format));
        QCOMPARE(stream["codec_name"].toString(), QString("h264"));
        // ffprobe's JSON gives the frame count as a string, hence the conversion before comparing.
        QCOMPARE(stream["nb_read_frames"].toString().toInt(), kFrames);
        QCOMPARE(stream["r_frame_rate"].toString(), rate);
        if (!pixels.isEmpty())
            QCOMPARE(stream["pix_fmt"].toString(), pixels);
        if (!shownProfile.isEmpty())
            QCOMPARE(stream["profile"].toString(), shownProfile);
        if (shownLevel)
            QCOMPARE(stream["level"].toInt(), shownLevel);
    }

    // A full disk: the encoder under a file-size limit fails to write the video. The failure is
    // seen, and the earlier video at the target survives.
    void FullDiskFails()
    {
        Watchdog watchdog("full disk encode", 120);
        QTemporaryDir out;
        QString const limited = out.filePath("limited.sh");
        QFile script(limited);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script ignores SIGXFSZ, so an oversized write fails with an error the encoder sees
        // instead of killing it. It caps the file size with ulimit and then execs FFmpeg with all
        // of its arguments unchanged.
        script.write(("#!/bin/sh\ntrap '' XFSZ\nulimit -f 1\nexec '" + mFfmpeg + "' \"$@\"\n").toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        QFile old(out.filePath("anim.mov"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old video");
        old.close();
        FinalRenderValues v;
        v.mPath = out.path();
        v.mFormat = "mov";
        v.mType = "video";
        v.mCrf = 16;
        EncoderCommand c;
        QString const partial = out.filePath(".anim.part.mov");
        QVERIFY(EncoderCommand::Build(v, 1, kFrames, mFrames.path(), limited, partial, c, nullptr));
        VideoEncoder encoder;
        QSignalSpy finished(&encoder, &VideoEncoder::Finished);
        encoder.Start(c);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY2(finished.at(0).at(1).toString().startsWith("Encoding failed"),
                 qPrintable(finished.at(0).at(1).toString()));
        // Reopening the same path proves that the failed encode left the earlier video untouched.
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old video"));
        QVERIFY(!QFile::exists(partial));
    }
};

QTEST_GUILESS_MAIN(TestVideoEncoderFfmpeg)
#include "test_video_encoder_ffmpeg.moc"
