// The light-field render as the painter runs it, from a new default artwork at 1280 x 720 to 1000
// and to 5000 iterations, on one thread and on all cores. Beside it, in the same run, the same
// render passes with no painter around them: the field brush stepped over the same field set into
// its float image, nothing composed, no main loop. The ratio is the painter's overhead (batching,
// composing after every batch, effects, progress and event handling).
//
// The painter's run includes composing the picture after every batch; the bare run draws it once at
// the end, as a render's last compose would.
#include "bench_report.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"

#include <QApplication>
#include <cstdio>
#include <memory>
#include <omp.h>

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Artwork
{
    RendererQt renderer;
    PainterHalvane painter;
    Gradient gradient{QColor(255, 160, 40)};

    Artwork()
    {
        painter.SetGuiHooks([this] { return &gradient; }, [](Gradient const&) {}, [](QColor) {}, [] {});
        painter.SetRenderer(&renderer);
        painter.SetupPainterCore(kWidth, kHeight);
        painter.StopPeriodicUpdate();
    }
    LayerKestra* Field()
    {
        return dynamic_cast<LayerKestra*>(painter.GetLayerManager()->GetLayerByType(LayerType::KESTRA));
    }
};

void set_target(KestraFields* fields, int iterations)
{
    fields->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)->SetValue(iterations);
    fields->UpdateTargetVars();
}

void BM_Painter(benchmark::State& state)
{
    int const iterations = int(state.range(0));
    omp_set_num_threads(state.range(1) == 1 ? 1 : omp_get_num_procs());
    for (auto _ : state) {
        state.PauseTiming();
        auto artwork = std::make_unique<Artwork>();
        set_target(artwork->Field()->GetKestraFields(), iterations);
        artwork->Field()->mRestart = true;
        state.ResumeTiming();
        while (artwork->Field()->mIterations.load() < iterations ||
               artwork->painter.GetBrushKestra()->IsDrawing())
            artwork->painter.Update();
        state.PauseTiming();
        artwork.reset();
        state.ResumeTiming();
    }
}

void BM_BarePasses(benchmark::State& state)
{
    int const iterations = int(state.range(0));
    omp_set_num_threads(state.range(1) == 1 ? 1 : omp_get_num_procs());
    for (auto _ : state) {
        state.PauseTiming();
        // The same field set as a new artwork gets, rendered by a brush of its own.
        auto artwork = std::make_unique<Artwork>();
        KestraFields fields(*artwork->Field()->GetKestraFields());
        fields.UpdateTargetVars();
        Palette palette;
        ImageOneFrameFloat frame(kWidth, kHeight, &palette);
        Image target(kWidth, kHeight);
        Mouse mouse;
        BrushKestra brush(&mouse, kWidth, kHeight);
        brush.mpKestraFields = &fields;
        brush.SetImageOneFrame(&frame);
        brush.BeginStroke();
        brush.BeginStrokeInternal(AffineTransformMapper());
        state.ResumeTiming();
        for (int i = 0; i < iterations; ++i)
            brush.Update(AffineTransformMapper());
        frame.DrawOnImage(&target, 3, 1.0f, 1.0f, 0.34f, true);
        state.PauseTiming();
        artwork.reset();
        state.ResumeTiming();
    }
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int iterations : {1000, 5000})
        for (int team : {1, 0})
            b->Args({iterations, team});
    b->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
}

BENCHMARK(BM_Painter)->Apply(Args);
BENCHMARK(BM_BarePasses)->Apply(Args);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv, [](TimingsReporter const& r) {
        std::printf("\nPainter render against bare passes (ratio = painter / bare; aim below 1.10)\n");
        for (int iterations : {1000, 5000}) {
            double one[2] = {0, 0};
            for (int team : {1, 0}) {
                std::string const args =
                    "/" + std::to_string(iterations) + "/" + std::to_string(team) + "/iterations:1";
                double const painter = r.Seconds("BM_Painter" + args);
                double const bare = r.Seconds("BM_BarePasses" + args);
                one[team] = painter;
                std::printf("%5d iterations, %-9s painter %8.3f s  bare %8.3f s  ratio %.3f\n", iterations,
                            team == 1 ? "1 thread" : "all cores", painter, bare,
                            bare > 0 ? painter / bare : 0.0);
            }
            if (one[0] > 0)
                std::printf("%5d iterations: painter speed-up on all cores %.2fx\n", iterations,
                            one[1] / one[0]);
        }
    });
}
