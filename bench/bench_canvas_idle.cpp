// What the program costs at rest, beside what one real repaint of its canvas costs.
//
// Ours: the processor time of the whole process (and of its GUI thread) over 10 s while nothing
// changes (no pointer, no view change, no render), the light field rendered to its target, once the
// canvas has slowed its ticks for rest (a second after the last change), in three settings:
//  - the canvas widget alone at 960 x 540, within the render image that the offscreen screen of
//    800 x 600 gives;
//  - the main window at 1920 x 1080: larger than the screen, so its canvas is larger than the
//    render image (a window stretched over several screens);
//  - the same window with a modal dialog open over it.
// Each is printed as the share of one core it took, with the time the program took to come to rest;
// at rest it should stay below 1 %.
// Beside them: one real repaint of the canvas (its paint handler copies the viewport's picture and
// draws the overlays), timed over many.
//
// The two do different work. The figure to read is how many real repaints an idle 10 s cost
// (idle time / repaint time): a canvas that repaints at every tick costs about a thousand; one that
// repaints only on a change costs a handful. ratio = repaint seconds / idle GUI-thread seconds.
#include "bench_report.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/viewport.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/register_program.h"
#include "support/private_settings.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace
{
// How long each idle measurement lasts; "--idle-seconds=N" sets another (to profile one at length).
int gIdleSeconds = 10;
constexpr int kTargetIterations = 300;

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

// The light field of the canvas's artwork rendered to a low target, as the Render button starts it
// (high quality, ending at its target), and the last passes shown. False when the render did not
// end; still tells whether the view stopped changing afterwards.
bool render_to_target(GLWidget* canvas, bool* still)
{
    Painter* painter = canvas->GetPainter();
    if (!wait_for([canvas, painter] { return canvas->IsPainterCoreInitialized() && painter->IsArtworkInitialized(); },
                  60000)) {
        std::fprintf(stderr, "bench_canvas_idle: the artwork was not set up\n");
        return false;
    }
    auto* layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
    if (!layer)
        return false;
    painter->ExecKeepState(
        [painter, layer] {
            layer->GetKestraFields()
                ->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)
                ->SetValue(kTargetIterations);
            if (BrushKestra* brush = painter->GetBrushKestra())
                brush->mHighQuality = true;
            layer->mRestart = true;
        },
        "");
    if (!wait_for([layer] { return layer->mIterations.load() >= kTargetIterations; }, 120000)) {
        std::fprintf(stderr, "bench_canvas_idle: the render stopped at %d iterations\n", layer->mIterations.load());
        return false;
    }
    Viewport* viewport = painter->GetViewport();
    uint64_t revision = viewport->GetRevision();
    *still = wait_for(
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

struct Idle
{
    double process = 0.0;
    double gui = 0.0;
    double wall = 0.0;
    bool still = false;
    double restAfter = -1.0; // seconds until the canvas and the painter rested; -1: they did not
    bool ran = false;
};

// Waits until the canvas's ticks and the painter's passes have slowed down for rest, as they do
// after a second without change; the seconds that took, or -1 when they did not within 10 s.
double wait_for_rest(GLWidget* canvas)
{
    QElapsedTimer clock;
    clock.start();
    Painter* painter = canvas->GetPainter();
    const bool rested = wait_for(
        [canvas, painter] {
            QTimer* tick = canvas->GetUpdateTimer();
            return tick && tick->interval() > 10 && painter->IsResting();
        },
        10000);
    return rested ? double(clock.elapsed()) * 1e-3 : -1.0;
}
std::map<std::string, Idle> gIdle;

Idle measure_idle()
{
    Idle idle;
    QElapsedTimer wall;
    const double process = process_cpu_seconds();
    const double gui = thread_cpu_seconds();
    wall.start();
    run_events(gIdleSeconds * 1000);
    idle.gui = thread_cpu_seconds() - gui;
    idle.process = process_cpu_seconds() - process;
    idle.wall = double(wall.nsecsElapsed()) * 1e-9;
    idle.ran = true;
    return idle;
}

void BM_CanvasIdle10s(benchmark::State& state)
{
    GLWidget canvas;
    canvas.GetPainter()->SetGuiHooks([] { return Gradient(QColor(255, 160, 40)); }, [](Gradient const&) {},
                                     [](QColor) {}, [] {});
    canvas.resize(960, 540);
    canvas.show();
    canvas.StartPeriodicUpdate();
    bool still = false;
    if (!render_to_target(&canvas, &still)) {
        state.SkipWithError("the canvas did not render");
        return;
    }
    const double restAfter = wait_for_rest(&canvas);
    for (auto _ : state) {
        Idle idle = measure_idle();
        idle.still = still;
        idle.restAfter = restAfter;
        gIdle["canvas 960 x 540"] = idle;
        state.SetIterationTime(idle.gui);
    }
    canvas.StopThreads();
}

// The main window as the program shows it, larger than the screen; with a modal dialog over it
// when asked.
void window_idle(benchmark::State& state, bool withDialog)
{
    auto* app = qobject_cast<Application*>(QCoreApplication::instance());
    MainWindow window;
    app->mpMainWindow = &window;
    window.resize(1920, 1080);
    window.show();
    window.StartPeriodicUpdate();
    bool still = false;
    if (!wait_for([&window] { return window.IsPainterCoreInitialized(); }, 60000) ||
        !render_to_target(window.GetCanvas(), &still)) {
        app->mpMainWindow = nullptr;
        state.SkipWithError("the window did not render");
        return;
    }
    std::unique_ptr<QDialog> dialog;
    if (withDialog) {
        dialog = std::make_unique<QDialog>(&window);
        dialog->setWindowTitle("A dialog");
        dialog->setModal(true);
        dialog->resize(400, 300);
        dialog->show();
    }
    const double restAfter = wait_for_rest(window.GetCanvas());
    for (auto _ : state) {
        Idle idle = measure_idle();
        idle.still = still;
        idle.restAfter = restAfter;
        gIdle[withDialog ? "window 1920 x 1080, a dialog open" : "window 1920 x 1080"] = idle;
        state.SetIterationTime(idle.gui);
    }
    dialog.reset();
    // Not closed: closing an artwork that changed asks whether to save it.
    app->mpMainWindow = nullptr;
}

void BM_WindowIdle10s(benchmark::State& state)
{
    window_idle(state, false);
}

void BM_WindowDialogIdle10s(benchmark::State& state)
{
    window_idle(state, true);
}

void BM_CanvasRepaint(benchmark::State& state)
{
    GLWidget canvas;
    canvas.GetPainter()->SetGuiHooks([] { return Gradient(QColor(255, 160, 40)); }, [](Gradient const&) {},
                                     [](QColor) {}, [] {});
    canvas.resize(960, 540);
    canvas.show();
    canvas.StartPeriodicUpdate();
    bool still = false;
    if (!render_to_target(&canvas, &still)) {
        state.SkipWithError("the canvas did not render");
        return;
    }
    for (auto _ : state)
        canvas.repaint();
    canvas.StopThreads();
}
} // namespace

int main(int argc, char** argv)
{
    use_application_wait_policy(argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0) {
            gIdleSeconds = std::max(1, std::atoi(argv[i] + 15));
            for (int j = i; j < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    Application app(argc, argv);
    if (!home.isValid() || !use_private_new_user_settings(home.path())) {
        std::fprintf(stderr, "bench_canvas_idle: no private settings folder\n");
        return 1;
    }
    register_program();
    for (auto const& idle : {std::make_pair("BM_CanvasIdle10s", BM_CanvasIdle10s),
                             std::make_pair("BM_WindowIdle10s", BM_WindowIdle10s),
                             std::make_pair("BM_WindowDialogIdle10s", BM_WindowDialogIdle10s)})
        benchmark::RegisterBenchmark(idle.first, idle.second)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CanvasRepaint", BM_CanvasRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();
    return run_benchmarks(argc, argv, [](TimingsReporter const& reporter) {
        const double repaint = reporter.Seconds("BM_CanvasRepaint");
        std::printf("\nAt rest over %d s after the render (different work: idle beside one repaint)\n", gIdleSeconds);
        std::printf("one real repaint of the canvas: %10.1f us\n", repaint * 1e6);
        for (auto const& entry : gIdle) {
            Idle const& idle = entry.second;
            if (!idle.ran || idle.wall <= 0.0)
                continue;
            std::printf("%-36s process %6.2f %% of a core, GUI thread %6.2f %%; the view %s, %s; "
                        "%.1f repaints; ratio (repaint / idle) %.5f\n",
                        entry.first.c_str(), 100.0 * idle.process / idle.wall, 100.0 * idle.gui / idle.wall,
                        idle.still ? "stood still" : "went on changing",
                        idle.restAfter >= 0.0 ? ("rested after " + std::to_string(idle.restAfter).substr(0, 4) + " s").c_str()
                                              : "never rested",
                        repaint > 0 ? idle.gui / repaint : 0.0, idle.gui > 0 ? repaint / idle.gui : 0.0);
        }
    });
}
