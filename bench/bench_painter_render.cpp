// The light-field render as the painter runs it, beside the same render with no painter around it.
//
// Ours: a new default artwork at 1280 x 720 whose light-field layer holds a fixed field set, restarted
// and run pass after pass through the main loop until it has rendered its target of 1000 or 5000
// iterations and finished.
// The peer ("bare"): the field brush stepped the same number of times over a copy of the same field
// set into a float image of its own, then drawn once onto an image: no main loop, no layers.
//
// Both sides do the same render work: the same fields (a new layer draws its fields from the time of
// day, which gave every run another picture and another amount of work), the same points, iteration
// count, quality (bilinear deposits at full resolution) and team size, set in the thread that renders;
// idle team members wait as the application has them wait (a short spin, unless the environment sets it).
// Both start from a brush and images that a short render has already touched, so neither pays for
// first use of memory inside its timing, and each side's timing starts at the restart of the render
// (clearing the float image and drawing the first points) and ends when the picture is drawn. Each
// painter run is paired with a bare run next to it, in rounds ("--rounds=N", 5 by default), and each
// figure is the median of the rounds.
//
// What still differs is the painter's own work, which is what the ratio measures: it composes the
// picture into the layer and the layers onto the canvas after every batch of iterations (the
// "composes" column), where the bare run draws once at the end; and after every iteration it emits
// its progress, runs the thread's pending events and checks whether anything is waiting. The
// "layers_ms" column is the layer manager's own timer of one composition of the layers onto the
// canvas (the mean over the render), the larger part of a compose.
//
// ratio = bare seconds / painter seconds: our throughput over the peer's, above 1 faster. The aim,
// painter overhead under 10 %, reads ratio >= 0.91.
#include "halvane/register_program.h"
#include "bench_report.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/random.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/mouse.h"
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
#include "support/halvane_artwork.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <omp.h>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr unsigned int kSeed = 2024;

// Four fields as a new layer draws them, from a fixed seed.
KestraFields const& ReferenceFields()
{
    static std::unique_ptr<KestraFields> const fields = [] {
        auto f = std::make_unique<KestraFields>();
        srand15(kSeed);
        float const scale = float(std::sqrt(double(float(kWidth * kHeight) * 2.5e-6f)));
        for (int i = 0; i < KestraFields::kMaxFields; ++i)
            f->mFields[size_t(i)].Randomize(kWidth, kHeight, 0, scale, i);
        f->mWidth = kWidth;
        f->mHeight = kHeight;
        f->UpdateTargetVars();
        return f;
    }();
    return *fields;
}

void SetTarget(KestraFields* fields, int iterations)
{
    fields->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)->SetValue(iterations);
    fields->UpdateTargetVars();
}

// Batches of a render to the target, each followed by a compose.
int Composes(int iterations)
{
    float const megapixels = float(kWidth) * float(kHeight) * 1e-6f;
    int count = 0;
    for (int i = 0; i < iterations; ++count)
        i += std::min(PainterHalvane::BatchSize(i, megapixels), iterations - i);
    return count;
}

// The team size for the run, set in the thread that renders; the earlier size comes back after it.
class Team
{
public:
    explicit Team(int threads)
        : mSaved(omp_get_max_threads())
    {
        omp_set_num_threads(threads);
    }
    ~Team() { omp_set_num_threads(mSaved); }

private:
    int mSaved;
};

struct Artwork : HalvaneArtwork<>
{
    Artwork()
        : HalvaneArtwork(kWidth, kHeight)
    {
        *Field()->GetKestraFields() = ReferenceFields();
        // The first passes also run the set-up's queued work.
        Render(1);
    }
    // The layer manager's own timer of its compositions (the layers blended onto the canvas).
    TimerStatistics::Entry CompositionTimes()
    {
        TimerStatistics::Entry const* entry =
            painter.GetLayerManager()->GetStatistics().GetEntry("timer_DrawLayersOnCanvas_all");
        return entry ? *entry : TimerStatistics::Entry();
    }
    // A render from its restart to its end; the passes it took.
    int Render(int iterations)
    {
        LayerKestra* field = Field();
        SetTarget(field->GetKestraFields(), iterations);
        field->mRestart = true;
        int passes = 0;
        while (field->mRestart.load() || painter.GetBrushKestra()->IsDrawing()) {
            painter.Update();
            ++passes;
        }
        return passes;
    }
};

struct BareRender
{
    Palette palette;
    ImageOneFrameFloat frame{kWidth, kHeight, &palette};
    Image target{kWidth, kHeight};
    Mouse mouse;
    BrushKestra brush{&mouse, kWidth, kHeight};
    KestraFields fields{ReferenceFields()};

    BareRender()
    {
        brush.mpKestraFields = &fields;
        brush.SetImageOneFrame(&frame);
        frame.SetBoundingBox(0, 0, kWidth - 1, kHeight - 1);
        Render(1);
    }
    // The same steps as the painter's render: restart, iterations, and the picture drawn as the
    // painter's last compose draws it.
    void Render(int iterations)
    {
        frame.Clear();
        brush.BeginStroke();
        brush.BeginStrokeInternal(AffineTransformMapper());
        for (int i = 0; i < iterations; ++i)
            brush.Update(AffineTransformMapper());
        frame.ResetNormMax();
        palette.UpdateTargetVars();
        frame.DrawOnImage(
            &target, 3, 1.0f, fields.mpParameters->GetFloat(KestraFieldsParameterIds::OPACITY)->GetValue(),
            palette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_NORM_MAX)->GetValue(), true);
    }
};

// Whether both sides leave the same light in their float images after the same render: the check
// that they do the same render work.
bool SameLight(int iterations)
{
    Team team(1);
    Artwork artwork;
    artwork.Render(iterations);
    BareRender bare;
    bare.Render(iterations);
    auto const* ours = static_cast<ImageOneFrameFloat const*>(artwork.painter.GetImageOneFrame());
    ImageOneFrameFloat const& peer = bare.frame;
    size_t const cells = size_t(peer.mStride) * size_t(peer.mRows);
    return ours->mStride == peer.mStride && ours->mRows == peer.mRows &&
           std::memcmp(ours->mAccumulation.get(), peer.mAccumulation.get(), cells * sizeof(float)) == 0;
}

void BM_Painter(benchmark::State& state)
{
    int const iterations = int(state.range(0));
    Team team(int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        auto artwork = std::make_unique<Artwork>();
        TimerStatistics::Entry const before = artwork->CompositionTimes();
        state.ResumeTiming();
        int const passes = artwork->Render(iterations);
        state.PauseTiming();
        if (artwork->Field()->mIterations.load() != iterations)
            state.SkipWithError("the render stopped at another iteration count");
        state.counters["passes"] = passes;
        TimerStatistics::Entry const after = artwork->CompositionTimes();
        if (after.count > before.count)
            state.counters["layers_ms"] = 1e3 * double(after.sum - before.sum) / double(after.count - before.count);
        artwork.reset();
        state.ResumeTiming();
    }
    state.counters["threads"] = omp_get_max_threads();
    state.counters["composes"] = Composes(iterations);
}

void BM_BarePasses(benchmark::State& state)
{
    int const iterations = int(state.range(0));
    Team team(int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        auto bare = std::make_unique<BareRender>();
        state.ResumeTiming();
        bare->Render(iterations);
        state.PauseTiming();
        bare.reset();
        state.ResumeTiming();
    }
    state.counters["threads"] = omp_get_max_threads();
    state.counters["composes"] = 1;
}

} // namespace

int main(int argc, char** argv)
{
    register_program(); // the light-field layer type and painter, as the program has them
    // The painter's teams run as in the application.
    use_application_wait_policy(argv);
    int const rounds = take_rounds_argument(argc, argv, 5);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> const teams = thread_counts();
    // Each painter run next to its bare run, round after round; which of the two goes first
    // alternates, so a change of load meanwhile weighs on both alike.
    for (int round = 0; round < rounds; ++round)
        for (int iterations : {1000, 5000})
            for (int threads : teams) {
                auto* painter = benchmark::RegisterBenchmark("BM_Painter", BM_Painter);
                auto* bare = benchmark::RegisterBenchmark("BM_BarePasses", BM_BarePasses);
                for (auto* bench : round % 2 ? std::vector<benchmark::internal::Benchmark*>{bare, painter}
                                             : std::vector<benchmark::internal::Benchmark*>{painter, bare})
                    bench->Args({iterations, threads})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
            }
    benchmark::Initialize(&argc, argv);
    // Past the first generation of points, so the warm-up passes of the second are compared too.
    int const checked = BrushKestra::kGenerationSteps + 15;
    bool const same = SameLight(checked);
    MedianTimingsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSame light in the painter's and the bare float image after %d iterations: %s\n", checked,
                same ? "yes" : "NO, the two sides do not do the same work");
    std::printf("\nPainter render against bare passes, medians of %d rounds of pairs; %s\n"
                "(ratio = bare / painter, our throughput over the peer's; aim: ratio >= 0.91, overhead under "
                "10 %%)\n",
                rounds, wait_policy_in_force().c_str());
    for (int iterations : {1000, 5000}) {
        for (int threads : teams) {
            std::string const args = std::to_string(iterations) + "/" + std::to_string(threads);
            double const painter = reporter.Seconds("BM_Painter/" + args);
            double const bare = reporter.Seconds("BM_BarePasses/" + args);
            if (painter <= 0 || bare <= 0)
                continue;
            std::printf(
                "%5d iterations, %2d thread%s, %3d composes, %zu runs: painter %8.3f s  bare %8.3f s  "
                "ratio %.3f",
                iterations, threads, threads == 1 ? " " : "s", Composes(iterations),
                reporter.Count("BM_Painter/" + args), painter, bare, speed_ratio(painter, bare));
            // One thread's processor time leaves out the time it waited for a processor.
            if (threads == 1)
                std::printf("  (processor time: ratio %.3f)",
                            speed_ratio(reporter.CpuSeconds("BM_Painter/" + args),
                                        reporter.CpuSeconds("BM_BarePasses/" + args)));
            std::printf("\n");
        }
    }
    return 0;
}
