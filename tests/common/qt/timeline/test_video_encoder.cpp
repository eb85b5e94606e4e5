/*
 * Checks both how EncoderCommand turns render settings into encoder arguments and how VideoEncoder
 * runs those arguments. The table-driven tests compare whole argument lists, refused settings and
 * progress parsing without starting any process. The process tests instead run a recording shell
 * script as the encoder, steered through environment variables set just before Start. Each process
 * test watches the Finished and Progress signals through spies, then checks what the script
 * recorded and which files remain in the output folder. EncoderFoundOnceAsAnAbsolutePath changes
 * PATH and resets the cached encoder lookup, and it restores both before returning.
 */
#include "common/qt/timeline/encoder_command.h"
#include "common/qt/timeline/video_encoder.h"
#include "support/drain_queues.h"
#include "support/watchdog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// The fake encoder lives in the test sources, so its absolute path comes from the compile-time
// tests folder.
QString recording_encoder()
{
    return QStringLiteral(HALVANE_TESTS_DIR "/support/recording_encoder.sh");
}

// Gives video settings named by default, which lead to a target of "<folder>/anim.<format>", with
// the frames kept in a "frames" subfolder.
FinalRenderValues video(QString const& folder, QString const& format = "mov")
{
    FinalRenderValues v;
    v.mPath = folder;
    v.mFormat = format;
    v.mType = "video";
    v.mTmpDir = "frames";
    return v;
}

// Returns an empty string when the file cannot be opened, so a missing record or target compares
// as empty instead of failing here.
QString read_all(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

// mDir is only used as an existing absolute output folder for the argument checks; nothing is
// written into it.
class TestVideoEncoder : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void ArgumentLists_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("basic");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<bool>("cbr");
        QTest::addColumn<bool>("twoPass");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<QStringList>("firstPassTail");

        // "OUT" is the output argument handed to Build, and it must come back as the final
        // argument of the last pass.
        QString const out = "OUT";
        QTest::newRow("basic mov") << "mov" << true << "high" << "4.2" << 8 << false << false << 25.0
                                   << QStringList{"-pix_fmt", "yuv420p", "-crf", "23", out} << QStringList();
        // Basic mode ignores twoPass, so this row still gives one pass, and for mkv it carries no
        // pixel format, only the rate factor.
        QTest::newRow("basic mkv") << "mkv" << true << "high" << "4.2" << 8 << false << true << 25.0
                                   << QStringList{"-crf", "23", out} << QStringList();
        // With constant bitrate the minimum, maximum and buffer sizes all take the 20M bitrate,
        // and the maximum of 12 set below is ignored.
        QTest::newRow("advanced high444 5.1 CBR 20M one pass")
            << "mov" << false << "high444" << "5.1" << 20 << true << false << 25.0
            << QStringList{"-pix_fmt", "yuv444p", "-profile:v", "high444", "-level", "5.1", "-b:v", "20M",
                           "-minrate", "20M", "-maxrate", "20M", "-bufsize", "20M", out}
            << QStringList();
        // Without constant bitrate the maximum and buffer come from mBitrateMax (12 → "12M"). The
        // first pass writes matroska to /dev/null, and only the second pass names the output.
        QTest::newRow("advanced VBR two pass mkv")
            << "mkv" << false << "high" << "4.2" << 8 << false << true << 25.0
            << QStringList{"-pix_fmt", "yuv420p", "-profile:v", "high", "-level", "4.2", "-b:v", "8M",
                           "-maxrate", "12M", "-bufsize", "12M", "-pass", "2", out}
            << QStringList{"-pix_fmt", "yuv420p", "-profile:v", "high", "-level", "4.2", "-b:v", "8M",
                           "-maxrate", "12M", "-bufsize", "12M", "-pass", "1", "-f", "matroska", "/dev/null"};
        QTest::newRow("29.97 fps") << "mov" << true << "high" << "4.2" << 8 << false << false << 29.97
                                   << QStringList{"-pix_fmt", "yuv420p", "-crf", "23", out} << QStringList();
    }
    void ArgumentLists()
    {
        QFETCH(QString, format);
        QFETCH(bool, basic);
        QFETCH(QString, profile);
        QFETCH(QString, level);
        QFETCH(int, bitrate);
        QFETCH(bool, cbr);
        QFETCH(bool, twoPass);
        QFETCH(double, fps);
        QFETCH(QStringList, tail);
        QFETCH(QStringList, firstPassTail);
        FinalRenderValues v = video(mDir.path(), format);
        v.mBasic = basic;
        v.mProfile = profile;
        v.mLevel = level;
        v.mBitrate = bitrate;
        v.mBitrateMax = 12;
        v.mConstantBitrate = cbr;
        v.mTwoPass = twoPass;
        v.mFps = fps;
        EncoderCommand c;
        QString error;
        // The start frame 10 and frame count 91 must reappear as "-start_number 10" and "-vframes
        // 91". The frame folder "/f" becomes both the working folder and the input pattern's
        // prefix.
        QVERIFY2(EncoderCommand::Build(v, 10, 91, "/f", "/usr/bin/ffmpeg", "OUT", c, &error), qPrintable(error));
        // Every pass begins with this shared head. The fps goes in through QString::number, so
        // 29.97 becomes "29.97".
        QStringList const head{"-hide_banner", "-xerror", "-y", "-f", "image2", "-start_number", "10",
                               "-framerate", QString::number(fps), "-i", "/f/anim.%010d.png", "-vframes", "91",
                               "-c:v", "h264"};
        QCOMPARE(c.mProgram, QString("/usr/bin/ffmpeg"));
        // The target is built from the settings' folder and format and is independent of the "OUT"
        // argument, which is where the encoder actually writes.
        QCOMPARE(c.mOutput, mDir.path() + "/anim." + format);
        QCOMPARE(c.mWorkingFolder, QString("/f"));
        QCOMPARE(c.mPasses.size(), firstPassTail.isEmpty() ? 1 : 2);
        QCOMPARE(c.mPasses.last(), head + tail);
        if (!firstPassTail.isEmpty())
            QCOMPARE(c.mPasses.first(), head + firstPassTail);
        // A rate factor would switch the bitrate settings off.
        if (!basic)
            for (QStringList const& pass : c.mPasses)
                QVERIFY(!pass.contains("-crf"));
    }

    void RefusedBeforeTheRun_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("program");
        QTest::newRow("missing folder") << "/no/such/folder" << "anim" << "/usr/bin/ffmpeg";
        QTest::newRow("relative folder") << "." << "anim" << "/usr/bin/ffmpeg";
        // An empty folder here stands for the temporary folder, so only the name is at fault in
        // these rows.
        QTest::newRow("name climbs") << "" << "../anim" << "/usr/bin/ffmpeg";
        QTest::newRow("name is an option") << "" << "-anim" << "/usr/bin/ffmpeg";
        QTest::newRow("no encoder") << "" << "anim" << "";
        QTest::newRow("relative encoder") << "" << "anim" << "ffmpeg";
    }
    void RefusedBeforeTheRun()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, program);
        FinalRenderValues v = video(folder.isEmpty() ? mDir.path() : folder);
        v.mFileName = name;
        EncoderCommand c;
        QString error;
        // Each refusal must come with a non-empty error, which the caller can show without running
        // anything.
        QVERIFY(!EncoderCommand::Build(v, 1, 8, "/f", program, "OUT", c, &error));
        QVERIFY(!error.isEmpty());
    }

    void ProgressTakesTheLastReport_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("frame");
        QTest::newRow("one") << QByteArray("frame=    7 fps=0.0 q=0.0") << 7;
        // Reports separated by carriage returns arrive in one read. The last one, 12, wins over 7.
        QTest::newRow("several at once") << QByteArray("frame=    7 fps=1\rframe=   12 fps=1\r") << 12;
        QTest::newRow("five digits, no blank") << QByteArray("frame=12345 fps=1") << 12345;
        QTest::newRow("after other text") << QByteArray("Input #0, image2\nframe=  100 fps=25") << 100;
        QTest::newRow("none") << QByteArray("Output #0, mov") << -1;
        // The last report does not fit in an int, so the parser falls back to the earlier report,
        // 3, rather than giving -1 or a wrapped value.
        QTest::newRow("number too large") << QByteArray("frame=    3 x\rframe=99999999999 fps=1") << 3;
        // NUL and high bytes around and inside the reports must not stop the scan. The "frame="
        // directly followed by a NUL is skipped, and "frame=  6" is taken.
        QByteArray binary("\0\xff\x80", 3);
        binary += "frame=";
        binary += '\0';
        binary += " 5 frame=  6";
        binary += '\xfe';
        QTest::newRow("binary bytes") << binary << 6;
    }
    void ProgressTakesTheLastReport()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, frame);
        QCOMPARE(VideoEncoder::LastReportedFrame(text), frame);
    }

    // Each failure gives its message, leaves the earlier video at the target and no partial one.
    void Failures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QString const fake = recording_encoder();
        QTest::newRow("complete") << fake << 8 << "0" << true << "";
        QTest::newRow("exit 1 after the last frame")
            << fake << 8 << "1" << false << "Encoding failed (FFmpeg ended with code 1: Error writing trailer";
        QTest::newRow("crash") << fake << 8 << "crash" << false << "Encoding failed (FFmpeg crashed)";
        QTest::newRow("no program") << "/no/such/ffmpeg" << 8 << "0" << false << "Failed to run FFmpeg";
        QTest::newRow("too few frames") << fake << 7 << "0" << false << "Encoding failed (7 of 8 frames were encoded)";
    }
    void Failures()
    {
        QFETCH(QString, program);
        QFETCH(int, frames);
        QFETCH(QString, end);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        Watchdog watchdog("encoder failure row");
        QTemporaryDir out;
        FinalRenderValues v = video(out.path());
        QString const target = out.filePath("anim.mov");
        QString const partial = out.filePath(".anim.part.mov");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old video");
        old.close();
        // An empty partial file is made up front, so the final check proves the encoder removes it
        // on success and on failure alike.
        QFile(partial).open(QIODevice::WriteOnly);
        EncoderCommand c;
        QVERIFY(EncoderCommand::Build(v, 1, 8, out.path(), program, partial, c, nullptr));
        // The recording script reads these variables: how many frames to report, how to end, and
        // where to write its record.
        qputenv("ENCODER_FRAMES", QByteArray::number(frames));
        qputenv("ENCODER_END", end.toUtf8());
        qputenv("ENCODER_RECORD", out.filePath("record").toUtf8());
        VideoEncoder encoder;
        QSignalSpy finished(&encoder, &VideoEncoder::Finished);
        encoder.Start(c);
        // Finished may already have been emitted inside Start (as when the program cannot be run),
        // and waiting then would only time out.
        QVERIFY(finished.count() == 1 || finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), ok);
        QString const shown = finished.at(0).at(1).toString();
        // Only the start of the message is fixed, because the exit-code row goes on with the
        // encoder's own error text.
        QVERIFY2(message.isEmpty() ? shown.isEmpty() : shown.startsWith(message), qPrintable(shown));
        // On success the script's output has replaced the target. Every failure leaves the earlier
        // content in place.
        QCOMPARE(read_all(target), ok ? QString("new video") : QString("old video"));
        QVERIFY(!QFile::exists(partial));
    }

    // Cancel kills the running pass; the second pass never starts and the target stays.
    void CancelStopsTheEncoder()
    {
        Watchdog watchdog("encoder cancel", 30);
        QTemporaryDir out;
        FinalRenderValues v = video(out.path(), "mkv");
        // Two passes are needed so that the test can show the second one never starts after the
        // first is cancelled.
        v.mBasic = false;
        v.mTwoPass = true;
        QString const partial = out.filePath(".anim.part.mkv");
        QFile(partial).open(QIODevice::WriteOnly);
        EncoderCommand c;
        QVERIFY(EncoderCommand::Build(v, 1, 8, out.path(), recording_encoder(), partial, c, nullptr));
        qputenv("ENCODER_FRAMES", "3");
        qputenv("ENCODER_END", "hang");
        qputenv("ENCODER_RECORD", out.filePath("record").toUtf8());
        VideoEncoder encoder;
        QSignalSpy progress(&encoder, &VideoEncoder::Progress);
        QSignalSpy finished(&encoder, &VideoEncoder::Finished);
        QVERIFY(encoder.Start(c));
        // The script reports 3 frames and then hangs, so waiting for frame 3 makes sure Cancel
        // hits a live first pass.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() == 3, 10000);
        encoder.Cancel();
        // Cancel emits Finished before it returns, with false and an empty message, because a
        // cancel is not reported as an error.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(finished.at(0).at(1).toString().isEmpty());
        QVERIFY(!encoder.IsRunning());
        // The second pass does not start, neither at once nor from what the cancel posted.
        drain_gui_queue();
        QVERIFY(!encoder.IsRunning());
        QCOMPARE(finished.count(), 1);
        // The record has a single pass separator, as the test counts it, so the second pass left
        // no trace.
        QCOMPARE(read_all(out.filePath("record")).count("\n--\n"), 1);
        QVERIFY(!QFile::exists(partial));
        QVERIFY(!QFile::exists(out.filePath("anim.mkv")));
    }

    // The program runs in the frame folder with exactly the built arguments, blanks and quotes
    // and all, each one argument.
    void ArgumentsReachTheEncoderWhole()
    {
        Watchdog watchdog("encoder arguments");
        QTemporaryDir out;
        // Quotes, a semicolon and a command substitution in the folder would run "touch x" in the
        // current folder if any shell parsed the arguments, which the last check rules out.
        QString const folder = out.filePath("my \"renders\"; $(touch x)");
        QVERIFY(QDir().mkpath(folder));
        FinalRenderValues v = video(folder);
        v.mFileName = "an 'anim' $(id);x";
        QString const partial = folder + "/.part.mov";
        EncoderCommand c;
        QVERIFY(EncoderCommand::Build(v, 1, 8, folder, recording_encoder(), partial, c, nullptr));
        qputenv("ENCODER_FRAMES", "8");
        qputenv("ENCODER_END", "0");
        qputenv("ENCODER_RECORD", out.filePath("record").toUtf8());
        VideoEncoder encoder;
        QSignalSpy finished(&encoder, &VideoEncoder::Finished);
        encoder.Start(c);
        QVERIFY(finished.wait(20000));
        QStringList const lines = read_all(out.filePath("record")).split('\n');
        // The script writes its working folder on the first line and then one argument per line,
        // so a split argument would show up as extra lines.
        QCOMPARE(lines.mid(1, c.mPasses.first().size()), c.mPasses.first());
        QCOMPARE(lines.first(), folder);
        QVERIFY(lines.contains(folder + "/an 'anim' $(id);x.%010d.png"));
        QVERIFY(QFile::exists(folder + "/an 'anim' $(id);x.mov"));
        QVERIFY(!QFile::exists(QDir::current().filePath("x")));
    }

    void EncoderFoundOnceAsAnAbsolutePath()
    {
        QTemporaryDir bin;
        // A link named ffmpeg makes the fake script findable through PATH under the usual name.
        QVERIFY(QFile::link(recording_encoder(), bin.filePath("ffmpeg")));
        QByteArray const path = qgetenv("PATH");
        // The relative entry comes first and must be skipped, since the result has to be an
        // absolute path.
        qputenv("PATH", "relative/bin:" + bin.path().toUtf8() + ":/usr/bin");
        EncoderCommand::ResetEncoder();
        QString const found = EncoderCommand::FindEncoder();
        // Once the encoder has been found, a PATH without it must not change the answer, because
        // the lookup is cached until ResetEncoder.
        qputenv("PATH", "/usr/bin");
        QCOMPARE(EncoderCommand::FindEncoder(), found);
        qputenv("PATH", path);
        // Clears the cache again so that later tests search the restored PATH.
        EncoderCommand::ResetEncoder();
        QCOMPARE(found, bin.filePath("ffmpeg"));
    }
};

QTEST_GUILESS_MAIN(TestVideoEncoder)
#include "test_video_encoder.moc"
