/*
 * Tests the mouse recorder's text format and the painter's record and replay flow built on it.
 * Read takes a header line, then one line of eight numbers per mouse state. The header holds the
 * width, the height and then the numbers of the view transform. Write prints the same text back,
 * and Load reads a file but keeps the earlier contents if the file is refused. The painter tests
 * call RecordMouse_Process and ReplayMouse_Process on a BarePainter; MessageBoxRecorder collects
 * reported errors, and MainLoop uses up one recorded state per pass.
 */
#include "common/painter/core/mouse_recorder.h"
#include "common/painter/core/painter.h"
#include "support/bare_painter.h"
#include "support/file_bytes.h"
#include "support/message_box_recorder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sstream>

class TestMouseRecorder : public QObject
{
    Q_OBJECT

private slots:
    void readsRecords();
    void damagedFiles_data();
    void damagedFiles();
    void unreadableReplayIsRefusedAndReported();
    void failedWriteIsReported();
    void replayTakesOnePassAState();
    void liveButtonWinsOverTheRecording_data();
    void liveButtonWinsOverTheRecording();
    void replayWhileRecordingDiscardsTheRecording();

private:
    // One temporary directory is shared by every test for the files they write; QTemporaryDir
    // removes it with the test object.
    QTemporaryDir mDir;
};

void TestMouseRecorder::readsRecords()
{
    // The input is a header, two complete records, and a last line that has only three of the
    // eight fields.
    std::istringstream in("640 480 0 0 1 1 1 1 0 0\n1 2 3 4 5 6 1 1\n12.5 1e+06 0 0 0 0 0 2\n7 8 9");
    MouseRecorder recorder;
    QVERIFY(recorder.Read(in));
    QCOMPARE(recorder.mWidth, 640);
    QCOMPARE(recorder.mHeight, 480);
    // The eight header numbers after the size, "0 0 1 1 1 1 0 0" here, read back as the identity
    // transform.
    QVERIFY(recorder.mViewTransform == Transform2D::Identity());
    // The last line lacks fields: the states end with the line before.
    QCOMPARE(int(recorder.mEvents.size()), 2);
    Mouse const& m = recorder.mEvents[0];
    // In a record the first two fields are the position, the seventh is the moved flag and the
    // eighth is the button.
    QCOMPARE(m.mX, 1.0f);
    QCOMPARE(m.mPressY, 6.0f);
    QVERIFY(m.mMoved);
    QCOMPARE(m.mButton, 1);
    // Fields that a record does not carry keep their defaults: the release position stays 0 and
    // the history matches a fresh Mouse.
    QCOMPARE(m.mReleaseX, 0.0f);
    QCOMPARE(m.mHistory, Mouse().mHistory);
    QCOMPARE(recorder.mEvents[1].mY, 1e6f);
    std::ostringstream out;
    // Write prints the header and the complete records in the same number format, so "12.5" and
    // "1e+06" come back as they were read; the partial line is dropped.
    recorder.Write(out);
    QCOMPARE(QString::fromStdString(out.str()),
             QString("640 480 0 0 1 1 1 1 0 0\n1 2 3 4 5 6 1 1\n12.5 1e+06 0 0 0 0 0 2\n"));
}

void TestMouseRecorder::damagedFiles_data()
{
    // Each row gives the file bytes, whether Load succeeds, and how many states are held
    // afterwards.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("states");
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("truncated first line") << QByteArray("640") << false << 0;
    QTest::newRow("zero size") << QByteArray("0 0\n1 2 3 4 5 6 1 1\n") << false << 0;
    QTest::newRow("truncated view") << QByteArray("640 480 0 0 1 1") << false << 0;
    QTest::newRow("negative size") << QByteArray("-640 480 0 0 1 1 1 1 0 0\n") << false << 0;
    QTest::newRow("garbage") << QByteArray("\x7f\x45\x4c\x46\x02\x01", 6) << false << 0;
    QTest::newRow("size past int") << QByteArray("99999999999999999999 480\n") << false << 0;
    // Records are read up to the first bad one and the earlier ones are kept: the "q" in the
    // second record leaves one state.
    QTest::newRow("bit-flipped digit in a record")
        << QByteArray("640 480 0 0 1 1 1 1 0 0\n1 2 3 4 5 6 1 1\n1 2 3 4 5 6 q 1\n") << true << 1;
    // A moved field of 7 ends the records at the first one, yet the header still loads, so the
    // load succeeds with zero states.
    QTest::newRow("moved flag not 0 or 1")
        << QByteArray("640 480 0 0 1 1 1 1 0 0\n1 2 3 4 5 6 7 1\n") << true << 0;
    QTest::newRow("truncated record") << QByteArray("640 480 0 0 1 1 1 1 0 0\n1 2 3 4 5") << true << 0;
    // Twenty thousand records check that a long file loads every one of them.
    QByteArray big("640 480 0 0 1 1 1 1 0 0\n");
    for (int i = 0; i < 20000; ++i)
        big += "1 2 3 4 5 6 0 1\n";
    QTest::newRow("long file") << big << true << 20000;
}

void TestMouseRecorder::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    QFETCH(int, states);
    QString const path = mDir.filePath("damaged.dat");
    QVERIFY(WriteFileBytes(path, bytes));
    MouseRecorder recorder;
    // These values are set beforehand so that a refused load can be seen to leave width, height
    // and the three states untouched.
    recorder.mWidth = 11;
    recorder.mHeight = 12;
    recorder.mEvents.resize(3);
    QCOMPARE(recorder.Load(path), loads);
    if (loads) {
        QCOMPARE(recorder.mWidth, 640);
        QCOMPARE(int(recorder.mEvents.size()), states);
    } else {
        QCOMPARE(recorder.mWidth, 11);
        QCOMPARE(recorder.mHeight, 12);
        QCOMPARE(int(recorder.mEvents.size()), 3);
    }
}

void TestMouseRecorder::unreadableReplayIsRefusedAndReported()
{
    MessageBoxRecorder boxes;
    BarePainter painter;
    painter.SetCoreInitialized(true);
    // A missing file and a zero-sized header are both refused, and each refusal is reported in its
    // own message box.
    QVERIFY(!painter.ReplayMouse_Process(mDir.filePath("missing.dat")));
    QString const damaged = mDir.filePath("zero.dat");
    QVERIFY(WriteFileBytes(damaged, "0 0\n"));
    QVERIFY(!painter.ReplayMouse_Process(damaged));
    // A refused replay leaves the recorder idle and asks for no new artwork.
    QVERIFY(!painter.GetMouseRecorder()->IsReplaying());
    QVERIFY(painter.mNewArtworks.empty());
    // QTRY waits because the boxes may arrive after the call has returned.
    QTRY_COMPARE(boxes.count.load(), 2);
    QVERIFY(boxes.boxes[0].text.contains("missing.dat"));
}

void TestMouseRecorder::failedWriteIsReported()
{
    MessageBoxRecorder boxes;
    BarePainter painter;
    // The folders do not exist, so writing the recording at the end must fail.
    QString const path = mDir.filePath("no/such/folder/rec.dat");
    // The first call starts recording; the second stops it and writes the file, and that write
    // fails.
    painter.RecordMouse_Process(path);
    QVERIFY(painter.GetMouseRecorder()->IsRecording());
    painter.RecordMouse_Process(path);
    QVERIFY(!painter.GetMouseRecorder()->IsRecording());
    QTRY_COMPARE(boxes.count.load(), 1);
    QVERIFY(boxes.boxes[0].text.contains("rec.dat"));
    QVERIFY(!QFile::exists(path));
}

void TestMouseRecorder::replayTakesOnePassAState()
{
    BarePainter painter;
    painter.SetCoreInitialized(true);
    QString const path = mDir.filePath("three.dat");
    QVERIFY(
        WriteFileBytes(path, "640 480 0 0 1 1 1 1 0 0\n1 1 0 0 0 0 1 0\n2 2 1 1 0 0 1 1\n3 3 2 2 0 0 1 0\n"));
    QSignalSpy finished(&painter, &PainterQtInterface::ReplayMouseFinished);
    QVERIFY(painter.ReplayMouse_Process(path));
    QVERIFY(painter.GetMouseRecorder()->IsReplaying());
    // The recording was made on another canvas: a new artwork of its size comes first.
    QCOMPARE(painter.mNewArtworks.size(), size_t(1));
    QCOMPARE(painter.mNewArtworks[0].first, 640.0f);
    QCOMPARE(painter.mNewArtworks[0].second, 480.0f);
    QList<float> seen;
    // At the start of each pass this notes the mouse x the pass sees.
    connect(&painter, &PainterQtInterface::MainLoopBegin, [&] { seen << painter.GetMouse()->mX; });
    painter.MainLoop();
    // Three passes take the states, a fourth ends the replay, then the outer pass goes on.
    QCOMPARE(seen, QList<float>({1.0f, 2.0f, 3.0f, 3.0f, 3.0f}));
    // The five passes all come from the single MainLoop call above.
    QCOMPARE(painter.mPasses.load(), 5);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!painter.GetMouseRecorder()->IsReplaying());
    QVERIFY(painter.GetReplayDuration() >= 0.0f);
}

void TestMouseRecorder::liveButtonWinsOverTheRecording_data()
{
    QTest::addColumn<int>("live");
    QTest::addColumn<int>("recorded");
    QTest::addColumn<int>("result");
    QTest::newRow("held left over recorded none") << 1 << 0 << 1;
    QTest::newRow("recorded left with none held") << 0 << 1 << 1;
    QTest::newRow("recorded right with none held") << 0 << 2 << 2;
}

void TestMouseRecorder::liveButtonWinsOverTheRecording()
{
    QFETCH(int, live);
    QFETCH(int, recorded);
    QFETCH(int, result);
    BarePainter painter;
    MouseRecorder* recorder = painter.GetMouseRecorder();
    Mouse m;
    m.SetPosition(5.0f, 6.0f);
    m.SetButton(recorded);
    // One recorded state is put in place and replay is switched on directly, without going through
    // a file.
    recorder->mEvents = {m};
    recorder->mState = MouseRecorder::REPLAYING;
    painter.GetMouse()->SetButton(live);
    // The step copies the recorded state, but a button held live is kept over the recorded one;
    // the position always comes from the recording.
    painter.ReplayMouseStep();
    QCOMPARE(painter.GetMouse()->mButton, result);
    QCOMPARE(painter.GetMouse()->mX, 5.0f);
}

void TestMouseRecorder::replayWhileRecordingDiscardsTheRecording()
{
    BarePainter painter;
    painter.SetCoreInitialized(true);
    QString const path = mDir.filePath("one.dat");
    QByteArray const bytes("640 480 0 0 1 1 1 1 0 0\n1 1 0 0 0 0 1 0\n");
    QVERIFY(WriteFileBytes(path, bytes));
    // Recording runs for two passes so that there are states to lose.
    painter.RecordMouse_Process(mDir.filePath("recording.dat"));
    painter.MainLoop();
    painter.MainLoop();
    // Starting a replay stops the recording without writing it: the recording file is never
    // created, and the replay file stays byte for byte the same.
    QVERIFY(painter.ReplayMouse_Process(path));
    QCOMPARE(int(painter.GetMouseRecorder()->mEvents.size()), 1);
    QCOMPARE(ReadFileBytes(path), bytes);
    QVERIFY(!QFile::exists(mDir.filePath("recording.dat")));
}

QTEST_MAIN(TestMouseRecorder)
#include "test_mouse_recorder.moc"
