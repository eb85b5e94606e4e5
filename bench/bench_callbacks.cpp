// A pass over a callback list beside the equivalent Qt signal emission, with the same number of
// listeners called directly in the emitting thread.
#include "common/painter/base/callbacks.h"

#include <QObject>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void Changed(int value);
};

static void BM_CallbacksProcess(benchmark::State& state)
{
    Callbacks<int> list;
    long sum = 0;
    for (int i = 0; i < state.range(0); ++i)
        list.Add(any_thread(), [&sum](int v) { sum += v; });
    for (auto _ : state)
        list.Process("", 1);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CallbacksProcess)->Arg(0)->Arg(1)->Arg(4)->Arg(16);

static void BM_QtSignalEmit(benchmark::State& state)
{
    Emitter e;
    long sum = 0;
    for (int i = 0; i < state.range(0); ++i)
        QObject::connect(&e, &Emitter::Changed, [&sum](int v) { sum += v; });
    for (auto _ : state)
        emit e.Changed(1);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_QtSignalEmit)->Arg(0)->Arg(1)->Arg(4)->Arg(16);

namespace
{
// Prints the usual table, then each of our timings beside the peer's with their ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (auto const& r : runs)
            mTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void PrintRatios()
    {
        std::printf("\nlisteners  callbacks(ns)  qt-signal(ns)  callbacks/qt\n");
        for (int n : {0, 1, 4, 16}) {
            double ours = mTimes["BM_CallbacksProcess/" + std::to_string(n)];
            double peer = mTimes["BM_QtSignalEmit/" + std::to_string(n)];
            if (ours > 0 && peer > 0)
                std::printf("%9d  %13.1f  %13.1f  %12.2f\n", n, ours, peer, ours / peer);
        }
    }

private:
    std::map<std::string, double> mTimes;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    return 0;
}
#include "bench_callbacks.moc"
