// The options of the polygon renderer over the test strand brush.
#include "common/painter/strand/editor_path.h"
#include "common/qt/dialogs/dialog_polygon_filler.h"
#include "modal_answer.h"
#include "support/strand_host.h"
#include "support/thread_waits.h"

#include <QLabel>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QSpinBox>
#include <QtTest>
#include <atomic>
#include <thread>

namespace
{
// Replaces the layer's path with count points: x steps by 9 from 10, y cycles through three
// heights, and every pressure is full.
void set_points(LayerEditable* layer, int count)
{
    EditorPath* path = layer->GetEditorPath();
    path->mPoints.clear();
    for (int i = 0; i < count; ++i) {
        EditorPathPoint p;
        p.x = 10.0f + 9.0f * float(i);
        p.y = 20.0f + 4.0f * float(i % 3);
        p.pressure = 1.0f;
        path->mPoints.push_back(p);
    }
}
} // namespace

class TestDialogPolygonFiller : public QObject
{
    Q_OBJECT

private slots:
    void placeholderWithoutStrandBrushOrPainter()
    {
        // Without a painter the dialog still runs modally; closing it returns 0 and the label
        // keeps its bare placeholder text.
        DialogPolygonFiller none;
        answer_next_modal([](QWidget* w) { w->close(); });
        QCOMPARE(none.exec(), 0);
        QCOMPARE(none.CountLabel()->text(), QString("Total polygons:"));

        StrandHost host(64, 48, false);
        set_points(host.layer, 6);
        DialogPolygonFiller dialog;
        dialog.SetPainter(&host.painter);
        dialog.UpdatePolygonsCount();
        QCOMPARE(dialog.CountLabel()->text(), QString("Total polygons:"));
        // Details outside 1 to 5 come back as the nearer bound: 9 gives 5 and 0 gives 1.
        dialog.DetailSpinBox()->setValue(9);
        QCOMPARE(dialog.GetDetail(), 5);
        dialog.DetailSpinBox()->setValue(0);
        QCOMPARE(dialog.GetDetail(), 1);
    }

    void countFollowsDetailAndPoints_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("detail");
        QTest::newRow("6 points, detail 1") << 6 << 1;
        QTest::newRow("6 points, detail 5") << 6 << 5;
        QTest::newRow("2 points") << 2 << 3;
        QTest::newRow("1 point") << 1 << 3;
        QTest::newRow("no point") << 0 << 3;
    }
    void countFollowsDetailAndPoints()
    {
        QFETCH(int, points);
        QFETCH(int, detail);
        StrandHost host(64, 48);
        set_points(host.layer, points);
        DialogPolygonFiller dialog;
        dialog.SetPainter(&host.painter);
        // A different value is set first, so the final setValue always changes the spin box and
        // triggers a recount, even when detail equals the starting value.
        dialog.DetailSpinBox()->setValue(detail == 1 ? 2 : 1);
        dialog.DetailSpinBox()->setValue(detail);
        int const perSegment = host.brush->CountFillPolygons(detail, false);
        QVERIFY(perSegment > 0);
        // The first two points make no polygons and each further point adds perSegment: 6 points
        // give 4 times perSegment, while 0, 1 or 2 points give 0.
        int const expected = std::max(0, points - 2) * perSegment;
        QCOMPARE(dialog.CountLabel()->text(), QString("Number of polygons to render: %1").arg(expected));
    }

    // The painter thread edits the path under the layer manager's lock; the count waits for it.
    void countReadsUnderTheLayerLock()
    {
        StrandHost host(64, 48);
        set_points(host.layer, 6);
        DialogPolygonFiller dialog;
        dialog.SetPainter(&host.painter);
        QSemaphore locked;
        pid_t const gui = current_thread_id();
        std::atomic<bool> counted{false};
        // The thread holds the layer manager's mutex until the GUI thread is blocked on a lock or
        // has finished counting, then grows the path to 10 points.
        std::unique_ptr<QThread> painter(QThread::create([&] {
            QMutexLocker lock(host.layers->GetMutex().GetMutex());
            locked.release();
            // The edit comes once the count sleeps on the lock (or, reading without it, is done).
            while (!counted && !waits_on_a_lock(gui))
                std::this_thread::yield();
            set_points(host.layer, 10);
        }));
        painter->start();
        // Counting starts only once the mutex is held by the other thread.
        locked.acquire();
        dialog.UpdatePolygonsCount();
        counted = true;
        QVERIFY(painter->wait(10000));
        // A count taken under the lock sees the 10 points, giving 8 segments' worth; one taken
        // without it would have seen 6 points and 4.
        QCOMPARE(dialog.CountLabel()->text(),
                 QString("Number of polygons to render: %1").arg(8 * host.brush->CountFillPolygons(1, false)));
    }
};

QTEST_MAIN(TestDialogPolygonFiller)
#include "test_dialog_polygon_filler.moc"
