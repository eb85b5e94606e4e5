// What an idle canvas costs, beside what one real repaint of it costs.
//
// Ours: the processor time of the GUI thread over 10 s while the canvas widget is shown at
// 960 x 540 (within the render image that the offscreen screen of 800 x 600 gives: a larger widget
// would be redrawn at every tick) with its 10 ms periodic update running, the light field rendered
// to its target and nothing changing (no pointer, no view change, no render).
// Beside it: one real repaint of the same widget (its paint handler copies the viewport's picture
// and draws the overlays), timed over many.
//
// The two do different work. The figure to read is how many real repaints the idle 10 s cost
// (idle time / repaint time): an idle canvas that repaints at every tick costs about a thousand; one
// that repaints only on a change costs a handful. ratio = repaint seconds / idle seconds.
#include "bench_report.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/viewport.h"
#include "common/qt/canvas/glwidget.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/register_program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace
{
constexpr int kIdleSeconds = 10;
constexpr int kTargetIterations = 300;

std::unique_ptr<GLWidget> gCanvas;
bool gViewStill = false;

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void run_events(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits, running the event loop, until the condition holds or the time is up.
bool wait_for(std::function<bool()> const& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        run_events(20);
    }
    return true;
}

// The canvas as the main window holds it, its light field rendered to a low target.
bool set_up_canvas()
{
    gCanvas = std::make_unique<GLWidget>();
    Painter* painter = gCanvas->GetPainter();
    painter->SetGuiHooks([] { return Gradient(QColor(255, 160, 40)); }, [](Gradient const&) {}, [](QColor) {},
                         [] {});
    gCanvas->resize(960, 540);
    gCanvas->show();
    gCanvas->StartPeriodicUpdate();
    if (!wait_for([painter] { return gCanvas->IsPainterCoreInitialized() && painter->IsArtworkInitialized(); },
                  60000)) {
        std::fprintf(stderr, "bench_canvas_idle: the artwork was not set up\n");
        return false;
    }
    auto* layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
    if (!layer)
        return false;
    layer->GetKestraFields()
        ->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)
        ->SetValue(kTargetIterations);
    // The render as the Render button starts it: high quality, ending at its target.
    painter->ExecKeepState(
        [painter, layer] {
            if (BrushKestra* brush = painter->GetBrushKestra())
                brush->mHighQuality = true;
            layer->mRestart = true;
        },
        "");
    if (!wait_for([layer] { return layer->mIterations.load() >= kTargetIterations; }, 120000)) {
        std::fprintf(stderr, "bench_canvas_idle: the render stopped at %d iterations\n", layer->mIterations.load());
        return false;
    }
    // The last passes reach the screen; then nothing changes any more.
    Viewport* viewport = painter->GetViewport();
    uint64_t revision = viewport->GetRevision();
    gViewStill = wait_for(
        [viewport, &revision] {
            run_events(500);
            const uint64_t now = viewport->GetRevision();
            const bool unchanged = now == revision;
            revision = now;
            return unchanged;
        },
        5000);
    // A view that goes on changing is measured too: the figure then shows what that costs.
    return true;
}

double gIdleThreadSeconds = 0.0;
double gIdleProcessSeconds = 0.0;

void BM_CanvasIdle10s(benchmark::State& state)
{
    for (auto _ : state) {
        const double process = process_cpu_seconds();
        const double start = thread_cpu_seconds();
        run_events(kIdleSeconds * 1000);
        gIdleThreadSeconds = thread_cpu_seconds() - start;
        gIdleProcessSeconds = process_cpu_seconds() - process;
        state.SetIterationTime(gIdleThreadSeconds);
    }
}

void BM_CanvasRepaint(benchmark::State& state)
{
    for (auto _ : state)
        gCanvas->repaint();
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    register_program();
    if (!set_up_canvas()) {
        gCanvas.reset();
        return 1;
    }
    benchmark::RegisterBenchmark("BM_CanvasIdle10s", BM_CanvasIdle10s)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CanvasRepaint", BM_CanvasRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();
    const int result = run_benchmarks(argc, argv, [](TimingsReporter const& reporter) {
        const double idle = gIdleThreadSeconds;
        const double repaint = reporter.Seconds("BM_CanvasRepaint");
        std::printf("\nCanvas 960 x 540, rendered, nothing changing (different work: idle 10 s beside one "
                    "repaint)\n");
        std::printf("GUI thread over %d s idle: %10.0f us   whole process: %10.0f us\n", kIdleSeconds, idle * 1e6,
                    gIdleProcessSeconds * 1e6);
        std::printf("the view %s after the render\n", gViewStill ? "stood still" : "went on changing");
        std::printf("one real repaint:           %10.1f us\n", repaint * 1e6);
        std::printf("the idle %d s cost %.1f repaints; ratio (repaint / idle) %.5f\n", kIdleSeconds,
                    repaint > 0 ? idle / repaint : 0.0, idle > 0 ? repaint / idle : 0.0);
    });
    gCanvas.reset();
    return result;
}
