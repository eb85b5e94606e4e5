/*
 * Qt Test cases for StrokeRepaintThread, which replays a recorded EditorPath on a layer through
 * the host painter's strand brush in a worker thread. Log connects to the thread's RepaintStarted,
 * Progress and RepaintFinished signals with direct connections, so its handlers run in whichever
 * thread emits them and append under a mutex. Summary reduces the log to the order of passes and
 * their last Progress argument, 0 in a quick pass and 1 in a full one. make_path builds recorded
 * strokes, and ReplayTablet notes the pressures that the replay reports. The cases cover the
 * pass-step table, empty paths, a request made during a pass, one-point strokes, tablet replay,
 * layers that cannot be painted, a stress run of requests, pausing, and an SVG export compared
 * with the ordinary repaint.
 */
#include "common/painter/core/tablet_controller.h"
#include "common/painter/image/image.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/strand/stroke_repaint_thread.h"
#include "common/painter/strand/svg_writer.h"
#include "support/strand_host.h"
#include "support/watchdog.h"

#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QSemaphore>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
using Ids = BrushVelkParameterIds;
using SIds = StringsParameterIds;

// A recorded stroke: a wave of n points, the strands gathered at its start.
std::unique_ptr<EditorPath> make_path(int n, float x0 = 30.0f, float y0 = 60.0f)
{
    std::unique_ptr<EditorPath> path(new EditorPath());
    for (int i = 0; i < n; ++i) {
        EditorPathPoint p;
        // Points are 6 apart in x on a sine wave of amplitude 20; for example point 5 sits at (x0
        // + 30, y0 + 20 sin 1.5).
        p.x = x0 + float(i) * 6.0f;
        p.y = y0 + 20.0f * std::sin(float(i) * 0.3f);
        p.pressure = 0.5f;
        p.mbut = 1;
        path->mPoints.push_back(p);
    }
    for (int i = 0; i < StringVec::SLOTS; ++i) {
        // Every slot's first-frame strand lies within a 7-by-5 patch at the start point.
        path->mpFirstFrameString->x[i] = x0 + float(i % 7);
        path->mpFirstFrameString->y[i] = y0 + float(i % 5);
    }
    path->mpFirstFrameMouse->SetPosition(x0, y0);
    path->mStringSeed = 9;
    return path;
}

// Every signal of the thread as text, in order, from whichever thread emits it.
struct Log
{
    QMutex mutex;
    QStringList lines;
    std::function<void(int, int)> onProgress;

    void Attach(StrokeRepaintThread& t)
    {
        // Each connection takes the thread object as context with DirectConnection, so the lambda
        // runs in the emitting thread. That is why Add locks the mutex.
        QObject::connect(&t, &PaintingThread::RepaintStarted, &t, [this]() { Add("started"); }, Qt::DirectConnection);
        QObject::connect(
            &t, &PaintingThread::RepaintFinished, &t,
            [this](bool q, bool flag, bool restart) { Add(QString("finished %1 %2 %3").arg(q).arg(flag).arg(restart)); },
            Qt::DirectConnection);
        // qOverload picks the four-argument Progress signal.
        QObject::connect(
            &t, qOverload<int, int, int, bool>(&PaintingThread::Progress), &t,
            [this](int i, int n, int id, bool q) {
                Add(QString("progress %1 %2 %3 %4").arg(i).arg(n).arg(id).arg(q));
                // onProgress also runs in the emitting thread, so it can hold up the pass that
                // reports.
                if (onProgress)
                    onProgress(i, n);
            },
            Qt::DirectConnection);
    }
    void Add(QString const& s)
    {
        QMutexLocker lock(&mutex);
        lines << s;
    }
    // The lines, with each run of progress reports of one quality shortened to one line.
    QStringList Summary()
    {
        QMutexLocker lock(&mutex);
        QStringList out;
        for (QString const& l : lines) {
            QString s = l;
            // A report "progress i n id q" becomes "progress q"; for example "progress 3 39 5 1"
            // becomes "progress 1". Lines beginning "progress -1" are kept whole.
            if (l.startsWith("progress ") && !l.startsWith("progress -1")) {
                const QStringList f = l.split(' ');
                s = "progress " + f[4];
            }
            // Consecutive equal lines collapse into one.
            if (out.isEmpty() || out.last() != s)
                out << s;
        }
        return out;
    }
};

bool wait_until_done(StrokeRepaintThread& t)
{
    // QThread::wait returns false if the thread has not finished within 60 seconds.
    return t.wait(60000);
}

// The painter's tablet controller, noting each replayed point's pressure and where it came from.
struct ReplayTablet : TabletController
{
    QMutex mutex;
    QVector<float> pressures;
    QSet<QThread*> threads;
    void PreferencesChanged() override {}
    void OnPointerEvent(QTabletEvent*) override {}
    // Runs in the replaying thread and records the pressure and the current thread under the
    // mutex.
    void OnStrokeReplay(float pressure) override
    {
        QMutexLocker lock(&mutex);
        pressures << pressure;
        threads << QThread::currentThread();
    }
    void ApplyPressure(float, Parameter*, Parameter*) override {}
};
} // namespace

class TestStrokeRepaintThread : public QObject
{
    Q_OBJECT
private slots:
    void names()
    {
        StrandHost host(64, 64);
        StrokeRepaintThread t(&host.painter);
        QCOMPARE(t.objectName(), QString("StrokeRepaintThread"));
        QCOMPARE(t.GetMutex().GetName(), QString("StrokeRepaintThreadMutex"));
    }

    void quickPassSteps_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("steps");
        // The expected values fit 101 minus the point count, held at 1 from 100 points on: 2
        // points give 99 and 50 give 51.
        QTest::newRow("1") << 1 << 100;
        QTest::newRow("2") << 2 << 99;
        QTest::newRow("50") << 50 << 51;
        QTest::newRow("100") << 100 << 1;
        QTest::newRow("5000") << 5000 << 1;
    }
    void quickPassSteps()
    {
        QFETCH(int, points);
        QTEST(StrokeRepaintThread::QuickPassStepsAlong(points), "steps");
    }

    void emptyPathClearsAtOnce()
    {
        StrandHost host(64, 64);
        // The layer is filled first so that clearing shows. An empty path clears it at once,
        // without starting the thread or emitting any signal.
        host.layer->GetImage()->Clear(ColorAucPremultiplied(9, 9, 9, 9));
        StrokeRepaintThread t(&host.painter);
        Log log;
        log.Attach(t);
        EditorPath empty;
        t.RepaintStroke(true, &empty, host.layer->GetId(), true);
        QVERIFY(!t.isRunning());
        QCOMPARE(host.PaintedPixels(), 0);
        QVERIFY(log.Summary().isEmpty());
    }

    // A full pass, a request during it, the quick pass and the full pass that follow: the signals in
    // order; the painter's own brush and pointer state are never touched.
    void requestDuringPass()
    {
        Watchdog watchdog("requestDuringPass");
        StrandHost host(200, 150);
        host.brush->mParameters.GetInt(Ids::DETAIL)->SetValue(2);
        host.mouse.SetPosition(7.0f, 8.0f);
        host.mouse.SetButton(3);
        // Snapshots of the painter's pointer and brush strands, to compare after the passes.
        const Mouse mouseBefore = host.mouse;
        const StringVec strandsBefore = host.brush->mStrings.mStates[3];
        StrokeRepaintThread t(&host.painter);
        Log log;
        QSemaphore progressSeen;
        QSemaphore requestMade;
        bool first = true;
        // The first progress report, in the worker, signals the test and then blocks until the
        // second request has been made, so that request lands mid-pass.
        log.onProgress = [&](int, int) {
            if (first) {
                first = false;
                progressSeen.release();
                requestMade.acquire();
            }
        };
        log.Attach(t);
        const int id = host.layer->GetId();
        std::unique_ptr<EditorPath> a = make_path(40);
        std::unique_ptr<EditorPath> b = make_path(30, 40.0f, 70.0f);
        t.RepaintStroke(false, a.get(), id, true);
        progressSeen.acquire();
        t.RepaintStroke(true, b.get(), id, false);
        requestMade.release();
        QVERIFY(wait_until_done(t));
        // Path a's pass ends early with a "progress -1" report and restart 1. Path b then gets a
        // quick pass followed by a full one.
        const QStringList expected{"started",
                                   "progress 1",
                                   "progress -1 1 " + QString::number(id) + " 1",
                                   "finished 1 0 1", // the newest request's flag
                                   "started",
                                   "progress 0",
                                   "finished 0 0 0",
                                   "started",
                                   "progress 1",
                                   "finished 1 0 0"};
        QCOMPARE(log.Summary(), expected);
        QVERIFY(host.PaintedPixels() > 100);
        QVERIFY(host.mouse == mouseBefore);
        QVERIFY(host.brush->mStrings.mStates[3] == strandsBefore);
        QCOMPARE(host.brush->GetStepCount(), 0);
        QCOMPARE(host.painter.mStateCounter.load(), 0);
    }

    void onePointFadesOut()
    {
        Watchdog watchdog("onePointFadesOut");
        StrandHost host(100, 100);
        StrokeRepaintThread t(&host.painter);
        Log log;
        log.Attach(t);
        std::unique_ptr<EditorPath> path = make_path(1);
        t.RepaintStroke(true, path.get(), host.layer->GetId(), true);
        QVERIFY(wait_until_done(t));
        // The worker has finished; the lock matches the one Add takes.
        QMutexLocker lock(&log.mutex);
        // Released before it faded in, the stroke ends after one step, which still paints.
        QCOMPARE(log.lines, (QStringList{"started", QString("progress 2 0 %1 1").arg(host.layer->GetId()),
                                          "finished 1 1 0"}));
    }

    // Every replayed brush step tells the tablet controller its point's pressure, in the repaint
    // thread; the steps that fade the stroke out after its last point have pressure 0.
    void tabletHearsEveryReplayedPoint()
    {
        Watchdog watchdog("tabletHearsEveryReplayedPoint");
        StrandHost host(100, 100);
        ReplayTablet tablet;
        host.painter.mpWacomController = &tablet;
        StrokeRepaintThread t(&host.painter);
        Log log;
        log.Attach(t);
        std::unique_ptr<EditorPath> path = make_path(6);
        const QVector<float> pressures{0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f};
        for (int i = 0; i < 6; ++i)
            path->mPoints[size_t(i)].pressure = pressures[i];
        t.RepaintStroke(true, path.get(), host.layer->GetId(), true);
        QVERIFY(wait_until_done(t));
        int steps = 0;
        for (QString const& line : log.lines)
            steps += line.startsWith("progress ") ? 1 : 0;
        QMutexLocker lock(&tablet.mutex);
        // The tablet hears exactly one pressure per progress report.
        QCOMPARE(tablet.pressures.size(), steps);
        QVERIFY(steps >= 4);
        // Points 0 and 1 only prime the strands.
        QCOMPARE(tablet.pressures.mid(0, 4), pressures.mid(2));
        for (int i = 4; i < steps; ++i)
            QCOMPARE(tablet.pressures[i], 0.0f);
        // Inside the worker, currentThread returns the StrokeRepaintThread object itself. A set
        // holding only &t therefore shows that no report came from another thread.
        QCOMPARE(tablet.threads, QSet<QThread*>{&t});
    }

    void layerThatIsNoEditableLayer()
    {
        Watchdog watchdog("layerThatIsNoEditableLayer");
        StrandHost host(64, 64);
        Layer* bitmap = host.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        StrokeRepaintThread t(&host.painter);
        Log log;
        log.Attach(t);
        std::unique_ptr<EditorPath> path = make_path(10);
        // For the bitmap layer and for id 4242 alike, each pass starts and finishes with no
        // progress report.
        for (int id : {bitmap->GetId(), 4242}) {
            t.RepaintStroke(true, path.get(), id, true);
            QVERIFY(wait_until_done(t));
        }
        QCOMPARE(log.Summary(), (QStringList{"started", "finished 1 1 0", "started", "finished 1 1 0"}));
    }

    // Requests that come while a pass ends are never lost: after the last one the layer holds the
    // last path's picture.
    void lastRequestAlwaysPainted()
    {
        Watchdog watchdog("lastRequestAlwaysPainted", 300);
        StrandHost host(120, 100);
        host.brush->mStrings.mParameters.GetInt(SIds::PART_NUM)->SetValue(10);
        StrokeRepaintThread t(&host.painter);
        Log log;
        log.Attach(t);
        std::unique_ptr<EditorPath> path = make_path(3);
        const int id = host.layer->GetId();
        for (int round = 0; round < 150; ++round) {
            // The flag alternates between requests.
            t.RepaintStroke(true, path.get(), id, round % 2 == 0);
            // The stress loop's pace: requests now in quick runs, now with gaps, so that some
            // come while a pass ends.
            if (round % 3 == 0)
                QThread::usleep(unsigned(round % 7) * 100);
        }
        const int n = 7;
        std::unique_ptr<EditorPath> last = make_path(n);
        t.RepaintStroke(true, last.get(), id, true);
        QVERIFY(wait_until_done(t));
        QMutexLocker lock(&log.mutex);
        QCOMPARE(log.lines.last(), QString("finished 1 1 0"));
        // The last complete pass replayed the last path.
        int i = log.lines.size() - 2;
        while (i >= 0 && !log.lines[i].startsWith("progress"))
            --i;
        QVERIFY(i >= 0);
        // The second Progress field is the point count less one, 0 for the one-point path above.
        // So " 6 id 1" can only come from the 7-point path, since the 3-point requests report 2.
        QVERIFY2(log.lines[i].contains(QString(" %1 %2 1").arg(n - 1).arg(id)), qPrintable(log.lines[i]));
    }

    void pausedRequestsStartNothing()
    {
        StrandHost host(64, 64);
        StrokeRepaintThread t(&host.painter);
        // After PauseResume(false), a request leaves the thread stopped.
        t.PauseResume(false);
        std::unique_ptr<EditorPath> path = make_path(5);
        t.RepaintStroke(true, path.get(), host.layer->GetId(), true);
        QVERIFY(!t.isRunning());
    }

    // Exported as a user would: a filled and an unfilled stroke, repainted into an SVG document and
    // rendered back, cover the area the ordinary repaint painted, in about its colour.
    void exportMatchesPainting_data()
    {
        QTest::addColumn<bool>("fill");
        QTest::newRow("filled") << true;
        QTest::newRow("strand lines") << false;
    }
    void exportMatchesPainting()
    {
        QFETCH(bool, fill);
        Watchdog watchdog("exportMatchesPainting");
        const int w = 240;
        const int h = 160;
        StrandHost host(w, h);
        host.brush->mParameters.GetBool(Ids::DO_FILL)->SetValue(fill);
        host.brush->mParameters.GetFloat(Ids::OPACITY)->SetValue(1.0f);
        host.brush->mStrings.mParameters.GetInt(SIds::PART_NUM)->SetValue(30);
        std::unique_ptr<EditorPath> path = make_path(25, 40.0f, 80.0f);
        const int id = host.layer->GetId();
        StrokeRepaintThread t(&host.painter);
        t.RepaintStroke(true, path.get(), id, true);
        QVERIFY(wait_until_done(t));
        // copy() detaches the picture from the layer's buffer, which the export repaint paints
        // over again.
        const QImage painted = QImage(host.layer->GetImage()->GetPixels(), w, h, Image::GetQImageFormat()).copy();

        QTemporaryDir dir;
        const QString file = dir.filePath(fill ? "filled.svg" : "lines.svg");
        // BeginSvgExport returns a writer. The next repaint writes the document and leaves
        // mpSvgWriter cleared.
        SvgWriter* writer = host.brush->BeginSvgExport(file, 0, 0, w - 1, h - 1, path.get(), 0, 0);
        QVERIFY(writer);
        t.RepaintStroke(true, path.get(), id, true);
        QVERIFY(wait_until_done(t));
        QVERIFY(!host.brush->mpSvgWriter);
        QVERIFY(QFile::exists(file));

        QSvgRenderer renderer(file);
        QVERIFY(renderer.isValid());
        // The document is rendered at the same size into a transparent premultiplied image.
        QImage drawn(w, h, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            renderer.render(&p);
        }
        // Areas where each holds visible paint, compared with a small tolerance for the edges.
        auto covered = [](QImage const& img, int x, int y, int r) {
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < img.width() && yy < img.height() && qAlpha(img.pixel(xx, yy)) > 8)
                        return true;
                }
            return false;
        };
        int both = 0;
        int either = 0;
        // Each pixel painted in either image counts as shared when its paint is also found within
        // 2 pixels in the other image. The shared fraction must reach 0.9 over more than 200
        // painted pixels.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool a = qAlpha(painted.pixel(x, y)) > 8;
                const bool b = qAlpha(drawn.pixel(x, y)) > 8;
                if (!a && !b)
                    continue;
                ++either;
                if ((a && covered(drawn, x, y, 2)) || (b && covered(painted, x, y, 2)))
                    ++both;
            }
        }
        QVERIFY(either > 200);
        const double overlap = double(both) / double(either);
        QVERIFY2(overlap >= 0.9, qPrintable(QString::number(overlap)));
        // Straight colours: the strand colour (200, 40, 20) within 40 on every channel where the
        // document is at least half opaque.
        int checked = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (c.alpha() < 128)
                    continue;
                QVERIFY2(std::abs(c.red() - 200) <= 40 && std::abs(c.green() - 40) <= 40 && std::abs(c.blue() - 20) <= 40,
                         qPrintable(c.name(QColor::HexArgb)));
                QVERIFY(std::abs(c.red() - 200) <= 40 && std::abs(c.green() - 40) <= 40 && std::abs(c.blue() - 20) <= 40);
                ++checked;
            }
        }
        // At least one pixel of the document must be half opaque, so the colour check is not
        // empty.
        QVERIFY(checked > 0);
    }
};

// QTEST_MAIN is used here instead of the guiless form, and the .moc include serves the Q_OBJECT
// class defined in this file.
QTEST_MAIN(TestStrokeRepaintThread)
#include "test_stroke_repaint_thread.moc"
