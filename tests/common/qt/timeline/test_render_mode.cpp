/*
 * Checks RenderMode, FrameStore, PainterRenderHost and the encoder command through final renders,
 * cache renders, memory budgeting and clean-up of frame folders. FakeHost plays the renderer: each
 * frame asked for is answered with queued repaint-started and repaint-finished calls, and each
 * copied picture's red channel holds the current frame number. The encoder is a recording script
 * linked as ffmpeg on a private PATH; ENCODER_* environment variables steer it and it writes the
 * arguments it got to the file in ENCODER_RECORD. A final render has ended by the time StartRender
 * returns, so its results are checked right after, while cache renders are waited for with QTRY.
 * Settings live in a temporary store, and init resets the shared Animation, its 1 to 12 range and
 * FrameStore's record of folders made.
 */
#include "common/painter/animation/animation.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/parameter_float.h"
#include "common/qt/dialogs/dialog_processing.h"
#include "common/qt/timeline/encoder_command.h"
#include "common/qt/timeline/frame_store.h"
#include "common/qt/timeline/painter_render_host.h"
#include "common/painter/image/image.h"
#include "common/painter/view/canvas.h"
#include "support/drain_queues.h"
#include "support/fake_painter.h"
#include "common/qt/timeline/render_mode.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace
{
// The light-field layer as render mode sees it: each frame's render starts and finishes soon after
// the animation is put on it, the two signals queued in order as the renderer's thread sends them,
// also when a newer frame was asked for meanwhile; the picture's colour tells the frame.
class FakeHost : public RenderHost
{
public:
    // Set by each test to the mode under test; GoToFrame posts its calls to it.
    RenderMode* mpMode = nullptr;
    // Frames whose finish arrived while they were still the current frame, in order.
    QVector<int> mRendered;
    QVector<int> mCopied;
    // Frames copied while another frame's repaint was reported finished.
    QVector<int> mCopiedForOthers;
    // The frame whose repaint-finished call is running, -1 otherwise; CopyFrame compares against
    // it.
    int mFinishing = -1;
    // Nothing is rendered before the first frame is asked for.
    int mDone = 0;
    // The artworkOnly argument of each CopyFrame call, in order.
    QVector<bool> mArtworkOnly;
    bool HasLightField() override { return true; }
    // Equals the mDone a finished frame reports, so each finished frame counts as complete.
    int TargetIterations() override { return 50; }
    int IterationsDone() override { return mDone; }
    void GoToFrame(int frame) override
    {
        // A new frame restarts at zero iterations until its finished call runs.
        mDone = 0;
        RenderMode* mode = mpMode;
        // Both calls are queued, so they run only when control returns to the event loop, started
        // before finished.
        QMetaObject::invokeMethod(mode, [mode] { mode->OnRepaintStarted(); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            mode,
            [this, mode, frame] {
                // A frame asked for and then replaced by a newer one still gets its finish, but is
                // left out of mRendered.
                if (Animation::Instance()->mCurrentFrame.load() == frame)
                    mRendered.append(frame);
                // mFinishing brackets OnRepaintFinished so a copy made during it can be matched to
                // this frame.
                mFinishing = frame;
                mDone = 50;
                mode->OnRepaintFinished(true, false, false);
                mFinishing = -1;
            },
            Qt::QueuedConnection);
    }
    void ContinueFrame(int) override {}
    // The canvas is 16 x 12 with a margin of 1 round the artwork.
    QImage CopyFrame(bool artworkOnly) override
    {
        // The copy is of whatever frame Animation is on, which may differ from the frame
        // finishing.
        int const frame = Animation::Instance()->mCurrentFrame.load();
        mCopied.append(frame);
        mArtworkOnly.append(artworkOnly);
        if (frame != mFinishing)
            mCopiedForOthers.append(frame);
        // Artwork-only drops the 1-pixel margin on each side: 16 − 2 = 14 by 12 − 2 = 10.
        QImage image(artworkOnly ? 14 : 16, artworkOnly ? 10 : 12, QImage::Format_ARGB32);
        // Red = frame mod 256 lets the written files be traced to frames: frame 8 is red 8.
        image.fill(QColor(frame % 256, 40, 90));
        return image;
    }
    QSize CanvasSize() override { return QSize(16, 12); }
};

QString read_all(QString const& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so missing and empty look alike.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void write_file(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    // QVERIFY here returns from this helper only; the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class TestRenderMode : public QObject
{
    Q_OBJECT
    QTemporaryDir mStore;
    // Holds the ffmpeg link that initTestCase puts first on PATH.
    QTemporaryDir mBin;
    float mValue = 0.0f;
    // Every keyframe in these tests belongs to this parameter, which writes into mValue.
    ParameterFloat mParameter{&mValue, 0, "p", 0.0f, 100.0f, 0.0f};

    void Keys(std::initializer_list<int> frames)
    {
        Animation* a = Animation::Instance();
        a->Clear();
        float v = 0.0f;
        // Clears first, so only these keys exist; the values are 10, 20, 30 and so on, one per
        // listed frame in order.
        for (int f : frames)
            a->SetKeyframe(&mParameter, Keyframe(f, {v += 10.0f}), false);
    }

    void FinalSettings(QString const& folder, QString const& format, QString const& tmpDir = "frames")
    {
        Settings settings;
        // Removing the group first leaves every key not written here at its default.
        settings.remove("final_render");
        settings.beginGroup("final_render");
        settings.setValue("path", folder);
        settings.setValue("format", format);
        settings.setValue("tmp_dir", tmpDir);
        settings.setValue("fps", "25");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_settings(mStore.path()));
        // The encoder found by name is the recording script, so no real encoder runs.
        QVERIFY(QFile::link(QStringLiteral(HALVANE_TESTS_DIR "/support/recording_encoder.sh"),
                            mBin.filePath("ffmpeg")));
        // Only mBin and the system folders are searched.
        qputenv("PATH", mBin.path().toUtf8() + ":/usr/bin:/bin");
        // Called after changing PATH so the encoder is looked for again.
        EncoderCommand::ResetEncoder();
    }

    void init()
    {
        Animation* a = Animation::Instance();
        a->Clear();
        // Forced off: the final-render tests switch it on, and it would stay on for the
        // cache-render tests.
        a->mFinalRenderRunning = false;
        a->mCurrentFrame = 1;
        a->SetMin(1);
        // The range's 12 frames match ENCODER_FRAMES below; the "too few frames" row lowers that
        // to 11.
        a->SetMax(12);
        // Folders recorded by earlier tests must not be removed by this one.
        FrameStore::ForgetCreatedFolder();
        // The script's defaults for these tests; rows needing a failure, crash, hang or fewer
        // frames override them.
        qputenv("ENCODER_END", "0");
        qputenv("ENCODER_FRAMES", "12");
    }

    // Every frame of the range lands in the emptied frame folder, also those outside the keyed
    // span (copies of the boundary picture); stale frames are gone and the user's files stay.
    void FinalRenderWritesEveryFrame()
    {
        Watchdog watchdog("final render");
        QTemporaryDir out;
        FinalSettings(out.path(), "mov");
        QVERIFY(QDir(out.path()).mkdir("frames"));
        // One stale frame inside the range and one outside: the first is overwritten, as the loop
        // below checks, the second must be gone.
        write_file(out.filePath("frames/anim.0000000005.png"), "stale");
        write_file(out.filePath("frames/anim.0000000050.png"), "stale");
        write_file(out.filePath("frames/notes.txt"), "mine");
        qputenv("ENCODER_RECORD", out.filePath("record").toUtf8());
        Keys({4, 8});
        RenderMode mode(nullptr);
        FakeHost host;
        host.mpMode = &mode;
        mode.SetHost(&host);
        QSignalSpy finished(&mode, &RenderMode::FinalRenderFinished);
        QSignalSpy changed(&mode, &RenderMode::RenderModeChanged);
        QSignalSpy shown(&mode, &RenderMode::ShowFrame);
        Animation::Instance()->mFinalRenderRunning = true;
        // Past the last key: the final render still starts at the range's first frame.
        Animation::Instance()->mCurrentFrame = 10;
        // For a final render StartRender returns only when render and encode are over, so the
        // checks follow directly.
        mode.StartRender(true);
        QCOMPARE(finished.count(), 1);
        // Render mode is switched on, then off again: two changes.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!mode.IsRenderMode());
        // Keys at 4 and 8: frame 1 is rendered for the range start, frames 2 to 4 hold the same
        // values, so only 5 to 8 follow; nothing past the last key is rendered.
        QCOMPARE(host.mRendered, (QVector<int>{1, 5, 6, 7, 8}));
        // No copy was taken while a different frame's finish was running.
        QVERIFY(host.mCopiedForOthers.isEmpty());
        // The timeline shows each frame as its render begins, and the current frame once the
        // progress box opens.
        QVector<int> frames;
        for (QList<QVariant> const& signal : shown)
            frames << signal.at(0).toInt();
        QCOMPARE(frames, (QVector<int>{1, -1, 5, 6, 7, 8}));
        // The files hold the artwork without the canvas's margin.
        QVERIFY(!host.mArtworkOnly.contains(false));
        for (int f = 1; f <= 12; ++f) {
            QImage const frame(EncoderCommand::FramePath(out.filePath("frames"), "anim", f));
            QVERIFY2(!frame.isNull(), qPrintable(QString::number(f)));
            QCOMPARE(frame.size(), QSize(14, 10));
            // Worked: frames 1 to 4 are copies of frame 1 (red 1), 5 to 8 are their own, 9 to 12
            // are copies of frame 8 (red 8).
            QCOMPARE(frame.pixelColor(0, 0).red(), f <= 4 ? 1 : (f <= 8 ? f : 8));
        }
        // Frame 50, outside the range, was removed; notes.txt is not a frame file and is kept.
        QVERIFY(!QFile::exists(out.filePath("frames/anim.0000000050.png")));
        QCOMPARE(read_all(out.filePath("frames/notes.txt")), QString("mine"));
        QStringList const args = read_all(out.filePath("record")).split('\n');
        // The encoder is told to start at frame 1 and take 12 frames, the whole range, not just
        // the keyed span.
        QCOMPARE(args.at(args.indexOf("-start_number") + 1), QString("1"));
        QCOMPARE(args.at(args.indexOf("-vframes") + 1), QString("12"));
        // The video holds what the recording script writes, so the encoder ran to its end.
        QCOMPARE(read_all(out.filePath("anim.mov")), QString("new video"));
    }

    // Nothing to render from where the render begins: render mode stays off; a final render ends
    // at once and says why, having written nothing.
    void NothingToRender_data()
    {
        QTest::addColumn<QVector<int>>("keys");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("final");
        // Final rows: no keys, or keys only past the 12-frame range; cache rows: no keys, or
        // current frame 6 after the last key at 5.
        QTest::newRow("final render, no keys") << QVector<int>{} << 1 << true;
        QTest::newRow("final render, keys after the range") << QVector<int>{20, 30} << 1 << true;
        QTest::newRow("cache render, no keys") << QVector<int>{} << 1 << false;
        QTest::newRow("cache render, past the last key") << QVector<int>{2, 5} << 6 << false;
    }
    void NothingToRender()
    {
        QFETCH(QVector<int>, keys);
        QFETCH(int, current);
        QFETCH(bool, final);
        Watchdog watchdog("nothing to render");
        QTemporaryDir out;
        FinalSettings(out.path(), "mov");
        qputenv("ENCODER_RECORD", out.filePath("record").toUtf8());
        Animation* a = Animation::Instance();
        a->Clear();
        float v = 0.0f;
        for (int f : keys)
            a->SetKeyframe(&mParameter, Keyframe(f, {v += 10.0f}), false);
        a->mCurrentFrame = current;
        MessageBoxRecorder boxes;
        RenderMode mode(nullptr);
        FakeHost host;
        host.mpMode = &mode;
        mode.SetHost(&host);
        QSignalSpy finished(&mode, &RenderMode::FinalRenderFinished);
        QSignalSpy changed(&mode, &RenderMode::RenderModeChanged);
        a->mFinalRenderRunning = final;
        mode.StartRender(true);
        // Flushes any queued repaint calls, so a render that had started would show up below.
        QCoreApplication::processEvents();
        QVERIFY(!mode.IsRenderMode());
        QCOMPARE(changed.count(), 0);
        QVERIFY(host.mRendered.isEmpty());
        QVERIFY(host.mCopied.isEmpty());
        // Only a final render reports finishing and explains with a box; a cache render ends
        // silently.
        QCOMPARE(finished.count(), final ? 1 : 0);
        QCOMPARE(int(boxes.boxes.size()), final ? 1 : 0);
        if (final) {
            QCOMPARE(boxes.boxes[0].text,
                     QString("Nothing was rendered: no keyframe lies between the start and end frames."));
            // No frame folder, no encoder run and no video.
            QVERIFY(!QFileInfo::exists(out.filePath("frames")));
            QVERIFY(!QFileInfo::exists(out.filePath("record")));
            QVERIFY(!QFileInfo::exists(out.filePath("anim.mov")));
        }
    }

    void ImageSequenceNamesItsFiles()
    {
        Watchdog watchdog("image sequence");
        QTemporaryDir out;
        FinalSettings(out.path(), "png");
        Animation::Instance()->SetMax(3);
        Keys({1, 3});
        RenderMode mode(nullptr);
        FakeHost host;
        host.mpMode = &mode;
        mode.SetHost(&host);
        Animation::Instance()->mFinalRenderRunning = true;
        mode.StartRender(true);
        // Image sequences are written straight into the render folder with five-digit numbers,
        // unlike the ten-digit names inside a video's frame folder.
        for (QString name : {"anim.00001.png", "anim.00002.png", "anim.00003.png"})
            QVERIFY2(!QImage(out.filePath(name)).isNull(), qPrintable(name));
        // No frame folder is made for an image sequence, so none is recorded for removal.
        QVERIFY(FrameStore::CreatedFolder().isEmpty());
    }

    // Names that would be options, shell words or escapes stay one argument, or are refused.
    void HostileNames_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tmpDir");
        QTest::addColumn<bool>("renders");
        // Rows that must render keep blanks, quotes, ; and $() as literal text; the rest must be
        // refused: .. or a leading - in the name, and an empty, .. or slashed frame folder name.
        QTest::newRow("blanks and quotes") << "my \"renders\" 'x'" << "an anim" << "frames" << true;
        QTest::newRow("; and $()") << "a;b $(touch pwned)" << "$(id);rm" << "frames" << true;
        QTest::newRow(".. in the name") << "out" << "../anim" << "frames" << false;
        QTest::newRow("name as an option") << "out" << "-y" << "frames" << false;
        QTest::newRow("empty frame folder name") << "out" << "anim" << "" << false;
        QTest::newRow(".. as frame folder") << "out" << "anim" << ".." << false;
        QTest::newRow("frame folder with /") << "out" << "anim" << "a/b" << false;
    }
    void HostileNames()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, tmpDir);
        QFETCH(bool, renders);
        Watchdog watchdog("hostile names");
        QTemporaryDir out;
        QString const path = out.filePath(folder);
        // keep.txt checks that neither rendering nor refusing deletes files already in the folder.
        QVERIFY(QDir().mkpath(path));
        write_file(path + "/keep.txt", "mine");
        FinalSettings(path, "mov", tmpDir);
        Settings().setValue("final_render/filename", name);
        qputenv("ENCODER_RECORD", out.filePath("record").toUtf8());
        Keys({1, 12});
        MessageBoxRecorder boxes;
        RenderMode mode(nullptr);
        FakeHost host;
        host.mpMode = &mode;
        mode.SetHost(&host);
        QSignalSpy finished(&mode, &RenderMode::FinalRenderFinished);
        Animation::Instance()->mFinalRenderRunning = true;
        mode.StartRender(true);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(boxes.boxes.empty(), renders);
        QCOMPARE(QFile::exists(path + "/" + name + ".mov"), renders);
        QCOMPARE(read_all(path + "/keep.txt"), QString("mine"));
        // Had $(touch pwned) reached a shell it would have made this file.
        QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
        if (renders) {
            QStringList const args = read_all(out.filePath("record")).split('\n');
            // Each argument is one line of the record, so the frame pattern arrives whole, blanks
            // and all.
            QVERIFY(args.contains(path + "/frames/" + name + ".%010d.png"));
        } else {
            QVERIFY(host.mRendered.isEmpty());
        }
        // Removes any frame folder this row made, so the next row starts clean.
        FrameStore::RemoveCreatedFolder(nullptr);
    }

    // A failed encode ends render mode, then tells why; an earlier video stays.
    void EncoderFailureEndsTheRender_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<QByteArray>("frames");
        QTest::addColumn<QString>("message");
        // ENCODER_END picks how the script ends; an ENCODER_FRAMES below 12 has it report fewer
        // frames than the range holds.
        QTest::newRow("exit 1 after the last frame") << QByteArray("1") << QByteArray("12") << "Encoding failed";
        QTest::newRow("crash") << QByteArray("crash") << QByteArray("12") << "Encoding failed (FFmpeg crashed)";
        QTest::newRow("too few frames") << QByteArray("0") << QByteArray("11") << "Encoding failed (11 of 12";
    }
    void EncoderFailureEndsTheRender()
    {
        QFETCH(QByteArray, end);
        QFETCH(QByteArray, frames);
        QFETCH(QString, message);
        Watchdog watchdog("encoder failure");
        QTemporaryDir out;
        FinalSettings(out.path(), "mov");
        write_file(out.filePath("anim.mov"), "old video");
        qputenv("ENCODER_END", end);
        qputenv("ENCODER_FRAMES", frames);
        Keys({1, 12});
        RenderMode mode(nullptr);
        bool renderingAtMessage = true;
        MessageBoxRecorder boxes;
        // The hook set here also records whether render mode was still on when the box appeared.
        set_message_box_hook([&](QMessageBox& box) {
            renderingAtMessage = mode.IsRenderMode();
            boxes.boxes.push_back({box.icon(), box.windowTitle(), box.text(), box.textFormat(), {}, nullptr, nullptr});
        });
        FakeHost host;
        host.mpMode = &mode;
        mode.SetHost(&host);
        QSignalSpy finished(&mode, &RenderMode::FinalRenderFinished);
        Animation::Instance()->mFinalRenderRunning = true;
        mode.StartRender(true);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(int(boxes.boxes.size()), 1);
        QVERIFY2(boxes.boxes[0].text.startsWith(message), qPrintable(boxes.boxes[0].text));
        QVERIFY(!renderingAtMessage);
        // The earlier video is left as it was when encoding fails.
        QCOMPARE(read_all(out.filePath("anim.mov")), QString("old video"));
    }

    void NoEncoderEndsTheRender()
    {
        QTemporaryDir out;
        FinalSettings(out.path(), "mov");
        Keys({1, 12});
        // No folder on PATH holds an encoder, so starting it fails.
        qputenv("PATH", "/nonexistent");
        EncoderCommand::ResetEncoder();
        MessageBoxRecorder boxes;
        RenderMode mode(nullptr);
        FakeHost host;
        host.mpMode = &mode;
        mode.SetHost(&host);
        QSignalSpy finished(&mode, &RenderMode::FinalRenderFinished);
        Animation::Instance()->mFinalRenderRunning = true;
        mode.StartRender(true);
        // PATH and the encoder are restored before any check, since a failing QCOMPARE returns at
        // once and would leave later tests without the script.
        qputenv("PATH", mBin.path().toUtf8() + ":/usr/bin:/bin");
        EncoderCommand::ResetEncoder();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!mode.IsRenderMode());
        QCOMPARE(int(boxes.boxes.size()), 1);
        QVERIFY(boxes.boxes[0].text.startsWith("Failed to run FFmpeg"));
    }

    // Cancel while encoding kills the encoder; no second pass follows.
    void CancelWhileEncoding()
    {
        Watchdog watchdog("cancel while encoding");
        QTemporaryDir out;
        FinalSettings(out.path(), "mkv");
        Settings settings;
        // Advanced settings with two passes, so a second encoder run would follow a successful
        // first one.
        settings.setValue("final_render/basic", false);
        settings.setValue("final_render/two-pass", "true");
        // Writes the settings out before RenderMode reads them.
        settings.sync();
        // The script hangs, so the encode lasts until it is cancelled.
        qputenv("ENCODER_END", "hang");
        qputenv("ENCODER_FRAMES", "3");
        qputenv("ENCODER_RECORD", out.filePath("record").toUtf8());
        Keys({1, 12});
        RenderMode mode(nullptr);
        FakeHost host;
        host.mpMode = &mode;
        mode.SetHost(&host);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &mode, [&] {
            // Cancels only once encoding has begun, the progress dialog shows and the record holds
            // the "--" the script writes, so the cancel lands during the first pass.
            if (mode.IsEncoding() && mode.GetDialog()->isVisible() && read_all(out.filePath("record")).contains("--"))
                emit mode.GetDialog()->Canceled();
        });
        poll.start(20);
        Animation::Instance()->mFinalRenderRunning = true;
        mode.StartRender(true);
        poll.stop();
        QVERIFY(!mode.IsRenderMode());
        QVERIFY(!mode.IsEncoding());
        // Nor does what the cancel posted start the encoder again.
        drain_gui_queue();
        QVERIFY(!mode.IsEncoding());
        // One "--" line in the record: the encoder ran once, with no second pass.
        QCOMPARE(read_all(out.filePath("record")).count("\n--\n"), 1);
        QVERIFY(!QFile::exists(out.filePath("anim.mkv")));
    }

    // Frames already cached with the current stamp are skipped as their repaints start.
    void CacheRenderSkipsCachedFrames()
    {
        Watchdog watchdog("cache render");
        Animation* a = Animation::Instance();
        a->SetMax(100);
        Keys({1, 100});
        // Cached frames count as current when their stamp equals mIterations, here the host's
        // target of 50.
        a->mFrameCache.mIterations = 50;
        for (int f = 1; f <= 40; ++f)
            a->mFrameCache.Put(f, new QPixmap(4, 4), 50);
        // A large budget, so no frame is evicted and all 100 fit.
        Settings().setValue("animation/memory", "1000000000");
        RenderMode mode(nullptr);
        FakeHost host;
        host.mpMode = &mode;
        mode.SetHost(&host);
        mode.StartRender(true);
        // A cache render runs on after StartRender returns; the test waits up to 20 s for it to
        // end.
        QTRY_VERIFY_WITH_TIMEOUT(!mode.IsRenderMode(), 20000);
        QVector<int> expected;
        for (int f = 41; f <= 100; ++f)
            expected.append(f);
        // Each frame is copied once, when its own repaint finishes, whole: the canvas paints it.
        QCOMPARE(host.mCopied, expected);
        QVERIFY(host.mCopiedForOthers.isEmpty());
        QVERIFY(!host.mArtworkOnly.contains(true));
        // The 40 frames put in advance plus the 60 rendered.
        QCOMPARE(a->mFrameCache.GetCount(), 100);
        // Cached frames keep the whole 16 × 12 canvas, margin included.
        QCOMPARE(a->mFrameCache.Get(100)->size(), QSize(16, 12));
    }

    void Eviction_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("evicted");
        QTest::newRow("after the cached span") << 8 << 5;
        QTest::newRow("inside") << 6 << 7;
        QTest::newRow("before") << 1 << 7;
    }
    void Eviction()
    {
        QFETCH(int, current);
        QFETCH(int, evicted);
        AnimationFrameCache cache;
        // Three frames, 5, 6 and 7, all with the same stamp.
        for (int f : {5, 6, 7})
            cache.Put(f, new QPixmap(2, 2), 5000);
        // Each call evicts one frame: with 8, after the span, frame 5 goes; with 6 inside or 1
        // before, frame 7 goes.
        QVERIFY(RenderMode::Evict(cache, current));
        QCOMPARE(cache.GetCount(), 2);
        QVERIFY(!cache.mImages.count(evicted));
        AnimationFrameCache empty;
        // Evict returns false when the cache holds nothing to evict.
        QVERIFY(!RenderMode::Evict(empty, current));
    }

    void Budget_data()
    {
        QTest::addColumn<qulonglong>("budget");
        QTest::addColumn<qulonglong>("used");
        QTest::addColumn<qulonglong>("available");
        QTest::addColumn<qulonglong>("free");
        // Worked: 1000 − 16 = 984; when used exceeds the budget the answer is 0, not an unsigned
        // wrap; 8 GiB needs 64-bit sums; a small available figure caps the answer below budget −
        // used.
        QTest::newRow("room") << 1000ull << 16ull << (1ull << 40) << 984ull;
        QTest::newRow("used above the budget: none, no wrap") << 10ull << 16ull << (1ull << 40) << 0ull;
        QTest::newRow("above 4 GiB") << (8ull << 30) << 16ull << (1ull << 40) << (8ull << 30) - 16;
        QTest::newRow("capped by physical memory") << (1ull << 40) << 16ull << 1000ull << 900ull;
    }
    void Budget()
    {
        QFETCH(qulonglong, budget);
        QFETCH(qulonglong, used);
        QFETCH(qulonglong, available);
        QFETCH(qulonglong, free);
        QCOMPARE(qulonglong(RenderMode::FreeBytes(budget, used, available)), free);
    }

    void BudgetSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qulonglong>("budget");
        // Unreadable text yields 100 × 1048576 = 104857600 bytes; the 8 GiB row checks that values
        // past 32 bits survive.
        QTest::newRow("unreadable counts as the default") << "lots" << 104857600ull;
        QTest::newRow("8 GiB") << "8589934592" << 8589934592ull;
    }
    void BudgetSetting()
    {
        QFETCH(QString, stored);
        QFETCH(qulonglong, budget);
        Settings().setValue("animation/memory", stored);
        QCOMPARE(qulonglong(RenderMode::ReadBudget()), budget);
    }

    void RoomEvictsWhenLittleIsLeft()
    {
        AnimationFrameCache cache;
        // 16 x 12 canvas: 768 bytes a frame while the cache is empty.
        QVERIFY(RenderMode::HasRoom(cache, 1, 768, 2000, 1ull << 40));
        QVERIFY(!RenderMode::HasRoom(cache, 1, 768, 700, 1ull << 40));
        cache.Put(1, new QPixmap(16, 12), 5000);
        cache.Put(2, new QPixmap(16, 12), 5000);
        // Two frames use 16 + 2 x (768 + 24); what is left is no more than twice a frame: one goes.
        QVERIFY(RenderMode::HasRoom(cache, 3, 0, 16 + 2 * 792 + 1000, 1ull << 40));
        QCOMPARE(cache.GetCount(), 1);
        QVERIFY(!cache.mImages.count(1));
    }

    void NotEnoughMemoryAfterRenderModeEnded()
    {
        Watchdog watchdog("memory");
        Keys({1, 12});
        // A 100-byte budget cannot hold even one 768-byte frame.
        Settings().setValue("animation/memory", "100");
        RenderMode mode(nullptr);
        bool renderingAtMessage = true;
        QString text;
        MessageBoxRecorder boxes;
        // The hook records whether render mode was still on when the box appeared.
        set_message_box_hook([&](QMessageBox& box) {
            renderingAtMessage = mode.IsRenderMode();
            text = box.text();
        });
        FakeHost host;
        host.mpMode = &mode;
        mode.SetHost(&host);
        mode.StartRender(true);
        // The box comes after StartRender returns, so the test waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 10000);
        QCOMPARE(text, QString("Not enough memory for animation."));
        QVERIFY(!renderingAtMessage);
        // Puts back the default budget, since the settings store is shared by later tests.
        Settings().setValue("animation/memory", "104857600");
    }

    // At exit only the frame folder this run made goes, and only with the files a render writes.
    void RemovalAtExit_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("removed");
        QTest::newRow("made by this run") << "" << true;
        QTest::newRow("user file inside") << "file" << false;
        QTest::newRow("folder inside") << "folder" << false;
        QTest::newRow("replaced by a link") << "link" << false;
    }
    void RemovalAtExit()
    {
        QFETCH(QString, change);
        QFETCH(bool, removed);
        QTemporaryDir out;
        QTemporaryDir elsewhere;
        write_file(elsewhere.filePath("precious.txt"), "mine");
        FinalRenderValues v;
        v.mPath = out.path();
        v.mFormat = "mov";
        v.mType = "video";
        v.mTmpDir = "frames";
        FrameStore store;
        // Prepare makes the frames folder and records it as made by this run.
        QVERIFY(store.Prepare(v, nullptr));
        QCOMPARE(FrameStore::CreatedFolder(), out.filePath("frames"));
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        // Write puts a frame file in the folder, the kind of file removal accepts.
        QVERIFY(store.Write(1, image, nullptr));
        if (change == "file")
            write_file(out.filePath("frames/notes.txt"), "mine");
        if (change == "folder")
            QVERIFY(QDir(out.filePath("frames")).mkdir("sub"));
        // The made folder is swapped for a link to another folder holding a user file.
        if (change == "link") {
            QVERIFY(QDir(out.filePath("frames")).removeRecursively());
            QVERIFY(QFile::link(elsewhere.path(), out.filePath("frames")));
        }
        QString error;
        // Removal succeeds only for the untouched folder; otherwise it returns false, keeps the
        // folder and sets the error text.
        QCOMPARE(FrameStore::RemoveCreatedFolder(&error), removed);
        QCOMPARE(QFileInfo::exists(out.filePath("frames")), !removed);
        QCOMPARE(error.startsWith("Can't remove temporary directory "), !removed);
        // precious.txt survives in every row, the linked one included.
        QCOMPARE(read_all(elsewhere.filePath("precious.txt")), QString("mine"));
        if (change == "file")
            QCOMPARE(read_all(out.filePath("frames/notes.txt")), QString("mine"));
        // Forgets the refused folder so later tests do not try it again.
        FrameStore::ForgetCreatedFolder();
    }

    // The canvas is copied while the painter waits: what the copy shows is the paused picture.
    void FrameCopiedWhilePaused()
    {
        struct PausingPainter : FakePainter
        {
            void Pause() override
            {
                FakePainter::Pause();
                // Blue is painted on pause and green on resume, so the colour of the copy tells
                // when it was taken.
                mpCanvas->GetImage()->Clear(Image::Color{0, 0, 255, 255});
            }
            void Resume() override
            {
                mpCanvas->GetImage()->Clear(Image::Color{0, 255, 0, 255});
                FakePainter::Resume();
            }
        } painter;
        Canvas canvas(8, 6, "canvas");
        painter.mpCanvas = &canvas;
        PainterRenderHost host(&painter);
        QImage const picture = host.CopyFrame(false);
        QCOMPARE(painter.mPauses.load(), 1);
        QCOMPARE(painter.mResumes.load(), 1);
        QCOMPARE(picture.size(), QSize(8, 6));
        // Blue: the copy was taken after Pause and before Resume.
        QCOMPARE(picture.pixelColor(3, 3), QColor(0, 0, 255));
        QCOMPARE(host.CanvasSize(), QSize(8, 6));
    }

    // A final render's frame is the artwork: the canvas's margin round it is left out, as an
    // export leaves it, at the render quality the canvas has; the cache keeps the whole canvas.
    void ArtworkWithoutTheMargin_data()
    {
        QTest::addColumn<int>("factor");
        QTest::newRow("factor 1") << 1;
        QTest::newRow("factor 2") << 2;
        QTest::newRow("factor 4") << 4;
    }
    void ArtworkWithoutTheMargin()
    {
        QFETCH(int, factor);
        FakePainter painter;
        // A 16 x 8 artwork inside a band of 4.
        Canvas canvas(24, 16, "canvas");
        canvas.SetSafeMargin(4);
        canvas.SetSampleFactor(float(factor));
        // The test treats the canvas image as scaled down by the factor: margin 4/f, artwork 16/f
        // by 8/f. Worked for factor 2: image 12 × 8, margin 2, blue box from (2,2) to (9,5).
        int const m = 4 / factor;
        QSize const artwork(16 / factor, 8 / factor);
        canvas.GetImage()->Clear(Image::Color{255, 0, 0, 255});
        canvas.GetImage()->Clear(BoundingBox<int>(m, m, m + artwork.width() - 1, m + artwork.height() - 1),
                                 Image::Color{0, 0, 255, 255});
        painter.mpCanvas = &canvas;
        PainterRenderHost host(&painter);
        // Only the blue artwork is copied; a red pixel would mean the margin leaked in.
        QImage const frame = host.CopyFrame(true);
        QCOMPARE(frame.size(), artwork);
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                QCOMPARE(frame.pixelColor(x, y), QColor(0, 0, 255));
        // The whole copy keeps the red margin at the same scaled size.
        QImage const whole = host.CopyFrame(false);
        QCOMPARE(whole.size(), QSize(24 / factor, 16 / factor));
        QCOMPARE(whole.pixelColor(0, 0), QColor(255, 0, 0));
    }

    // Renders into two folders in one run: both frame folders go.
    void RemovalOfEveryFolderMade()
    {
        QTemporaryDir first, second;
        for (QTemporaryDir* out : {&first, &second}) {
            FinalRenderValues v;
            v.mPath = out->path();
            v.mFormat = "mkv";
            v.mType = "video";
            v.mTmpDir = "frames";
            FrameStore store;
            // Each store goes out of scope here, yet the folder it made stays recorded.
            QVERIFY(store.Prepare(v, nullptr));
        }
        // One call removes the frame folders of both renders.
        QVERIFY(FrameStore::RemoveCreatedFolder(nullptr));
        QVERIFY(!QFileInfo::exists(first.filePath("frames")));
        QVERIFY(!QFileInfo::exists(second.filePath("frames")));
    }

    // A folder this run did not make is never removed, nor is the render folder itself.
    void NothingMadeNothingRemoved()
    {
        QTemporaryDir out;
        // A folder made by the test, not by FrameStore, so removal leaves it whatever its name.
        QVERIFY(QDir(out.path()).mkdir("temp-halvane-c86f16ad3"));
        write_file(out.filePath("anim.mov"), "a video");
        QString error;
        // With nothing recorded, removal reports success and no error.
        QVERIFY(FrameStore::RemoveCreatedFolder(&error));
        QVERIFY(error.isEmpty());
        QVERIFY(QFileInfo::exists(out.filePath("temp-halvane-c86f16ad3")));
        QCOMPARE(read_all(out.filePath("anim.mov")), QString("a video"));
    }
};

// QTEST_MAIN builds a GUI application, which the images, pixmaps and message boxes here need.
QTEST_MAIN(TestRenderMode)
#include "test_render_mode.moc"
