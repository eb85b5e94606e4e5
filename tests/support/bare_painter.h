#pragma once

#include "common/painter/actions/actions.h"
#include "common/painter/core/painter.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/tools/tool_manager.h"
#include "support/start_painter_thread.h"

#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A painter without an artwork: the program part only counts passes (and can be held inside a
// pass). Tests give it the parts they need in place of the core set-up.
class BarePainter : public Painter
{
public:
    explicit BarePainter(QObject* parent = nullptr)
        : Painter(parent)
    {}
    ~BarePainter() override
    {
        if (mOnDestroyed)
            mOnDestroyed();
    }

    // There is no artwork to rebuild: the request is only noted.
    void SetupNewArtwork(float width, float height, std::function<void()> done, bool) override
    {
        mNewArtworks.push_back({width, height});
        done();
    }

    void MainLoop_AppSpecific() override
    {
        ++mPasses;
        if (mHoldPass.load()) {
            mInPass.release();
            mPassGate.acquire();
        }
    }

    // What core set-up would give a loop to run: an undo stack, a tool manager and the timer
    // (started), with the core flagged as initialised. Painter thread.
    void SetUpLoop()
    {
        mpActions = std::make_unique<Actions>();
        mpToolManager = std::make_unique<ToolManager>();
        CreateUpdateTimer();
        SetCoreInitialized(true);
        StartPeriodicUpdate();
    }

    using Painter::AddFrameInterval;
    using Painter::CreateUpdateTimer;
    using Painter::IsSomethingWaiting;
    using Painter::mpActions;
    using Painter::mpCanvas;
    using Painter::mpLayerManager;
    using Painter::mPositionHistory;
    using Painter::mpToolManager;
    using Painter::SetCoreInitialized;

    std::atomic<int> mPasses{0};
    std::vector<std::pair<float, float>> mNewArtworks;
    // While set, each pass waits inside the program part: mInPass is released on entry and the pass
    // goes on once mPassGate is released.
    std::atomic<bool> mHoldPass{false};
    QSemaphore mInPass;
    QSemaphore mPassGate;
    std::function<void()> mOnDestroyed;
};

// A painter thread that builds a BarePainter, noting the thread it was built in.
class BarePainterThread : public PainterThread
{
public:
    BarePainter* GetBarePainter() const { return static_cast<BarePainter*>(GetPainter()); }

    std::atomic<int> mCreated{0};
    std::atomic<QThread*> mCreatedIn{nullptr};

    // Starts the thread and waits until it has its painter, as the canvas widget does.
    void StartAndWait() { start_painter_thread(*this); }

protected:
    std::unique_ptr<Painter> CreatePainter() override
    {
        ++mCreated;
        mCreatedIn = QThread::currentThread();
        return std::make_unique<BarePainter>();
    }
};
