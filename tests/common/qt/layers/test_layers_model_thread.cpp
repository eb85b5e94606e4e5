/*
 * Runs a painter thread that changes the layer list while the GUI thread reads and repaints a
 * layers model built over it, and checks that the two sides never overlap inside a row change.
 * init starts the thread and, inside it, builds a canvas and a layer manager with three
 * transparent bitmap layers; cleanup tears both down in that thread before stopping it. InPainter
 * is the one route into the painter thread for setup and checks: it posts a function there and
 * blocks the caller until the function has run.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/layers/layers_model.h"
#include "support/bare_painter.h"
#include "support/thread_waits.h"
#include "support/watchdog.h"

#include <QSemaphore>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

// The painter runs in its own thread and changes the layer list there, while this (GUI) thread
// reads and paints the model on a timer.
class TestLayersModelThread : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        mThread = std::make_unique<BarePainterThread>();
        mThread->StartAndWait();
        mPainter = mThread->GetBarePainter();
        // Queued, so the pause request raised in the painter thread is handled in this object's
        // thread, the GUI thread, which then calls BlockGuiWhilePaused.
        connect(
            mPainter, &PainterQtInterface::GuiPauseSignal, this, [this] { mPainter->BlockGuiWhilePaused(); },
            Qt::QueuedConnection);
        InPainter([this] {
            mPainter->SetUpLoop();
            mPainter->mpCanvas = std::make_unique<Canvas>(32.0f, 24.0f, "");
            mPainter->mpLayerManager = std::make_unique<LayerManager>(mPainter);
            mPainter->mpLayerManager->SetReversedOrder(true);
            for (int i = 0; i < 3; ++i)
                mPainter->mpLayerManager->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        });
    }
    void cleanup()
    {
        // Actions are cleared before the manager is reset, both in the painter thread while it
        // still runs; quit and wait then stop the loop before the thread object is destroyed.
        InPainter([this] {
            mPainter->mpActions->Clear();
            mPainter->mpLayerManager.reset();
        });
        mThread->quit();
        mThread->wait();
        mThread.reset();
    }

    void theGuiNeverRunsInsideARowChange()
    {
        Watchdog watchdog("row changes from the painter thread");
        LayersModel model(mPainter);
        std::atomic<bool> inChange{false};
        std::atomic<int> readsInside{0};
        std::atomic<int> changes{0};
        // Each change is held open until the GUI thread is seen held in its wait, or a GUI tick has
        // landed inside it.
        pid_t const gui = current_thread_id();
        // Runs in the painter thread at the start of each change and spins until a GUI tick has
        // counted a read inside the change or the GUI thread is seen waiting on a lock, so each
        // change stays open long enough for an overlap to show.
        auto begin = [&] {
            inChange = true;
            while (readsInside == 0 && !waits_on_a_lock(gui))
                std::this_thread::yield();
        };
        auto end = [&] {
            inChange = false;
            ++changes;
        };
        // Direct connections run begin and end in the emitting thread, inside the change itself;
        // queued ones would run later in the GUI thread, after the change had finished.
        connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this, begin, Qt::DirectConnection);
        connect(&model, &QAbstractItemModel::rowsInserted, this, end, Qt::DirectConnection);
        connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin, Qt::DirectConnection);
        connect(&model, &QAbstractItemModel::rowsRemoved, this, end, Qt::DirectConnection);
        connect(&model, &QAbstractItemModel::rowsAboutToBeMoved, this, begin, Qt::DirectConnection);
        connect(&model, &QAbstractItemModel::rowsMoved, this, end, Qt::DirectConnection);

        QTableView view;
        view.setModel(&model);
        view.resize(300, 200);
        QTimer ticker;
        std::atomic<int> ticks{0};
        connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            if (inChange)
                ++readsInside;
            for (int r = 0; r < model.rowCount(); ++r)
                for (int c = 0; c < model.columnCount(); ++c)
                    model.data(model.index(r, c));
            view.viewport()->repaint();
            if (inChange)
                ++readsInside;
        });
        ticker.start(1);

        std::atomic<bool> done{false};
        LayersModel* m = &model;
        exec_in_thread(
            mThread.get(),
            [&, m] {
                // There are four model calls per round over 15 rounds, which gives the 60
                // completed changes checked below; a call that emits more than one change only
                // raises the count.
                for (int round = 0; round < 15; ++round) {
                    m->CreateNewLayer(LayerType::BITMAP, 1, true);
                    m->MoveRow({0}, 3, true);
                    m->DuplicateLayersAtPos({1});
                    m->RemoveLayersAtPos({0, 2});
                    // The GUI reads the model between the rounds.
                    const int seen = ticks;
                    while (ticks == seen)
                        std::this_thread::yield();
                }
                done = true;
            },
            false, "row changes");
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
        // A further tick after the rounds end shows that the GUI loop is still running.
        const int before = ticks;
        QTRY_VERIFY(ticks > before);
        QCOMPARE(readsInside.load(), 0);
        QVERIFY(changes.load() >= 60);
        QCOMPARE(view.model()->rowCount(), model.rowCount());
        InPainter([&] { QCOMPARE(model.rowCount(), mPainter->mpLayerManager->GetLayerCount()); });
    }

    // The painter thread redraws the thumbnails while the GUI copies them for the list.
    void thumbnailsRedrawnWhileShown()
    {
        Watchdog watchdog("thumbnails redrawn while the list shows them");
        LayersModel model(mPainter);
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        LayerManager* layers = mPainter->mpLayerManager.get();
        // The redraws go on until the list has read its rows a few times meanwhile, however fast
        // either side runs.
        exec_in_thread(
            mThread.get(),
            [&done, &reads, layers] {
                // This runs at least 300 rounds and then keeps going until the GUI has counted 5
                // reads; round % 3 cycles through the three layers.
                for (int round = 0; round < 300 || reads.load() < 5; ++round) {
                    auto* bitmap = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(round % 3));
                    bitmap->GetImage()->Clear(ColorAucPremultiplied(round % 256, 0, 0, 255));
                    bitmap->UpdateThumbnail();
                }
                done = true;
            },
            false, "thumbnails");
        while (!done.load()) {
            for (int r = 0; r < model.rowCount(); ++r)
                model.data(model.index(r, 1));
            ++reads;
            QCoreApplication::processEvents();
        }
        QVERIFY(reads.load() >= 5);
    }

private:
    // The caller blocks in acquire until fn has run, so capturing by reference is fine, but fn
    // must not wait on the calling thread or both threads stall.
    void InPainter(std::function<void()> const& fn)
    {
        QSemaphore done;
        exec_in_thread(
            mThread.get(),
            [&] {
                fn();
                done.release();
            },
            false, "test");
        done.acquire();
    }

    std::unique_ptr<BarePainterThread> mThread;
    // This is not owned; it points at the thread's painter and is valid from init to cleanup.
    BarePainter* mPainter = nullptr;
};

QTEST_MAIN(TestLayersModelThread)
#include "test_layers_model_thread.moc"
