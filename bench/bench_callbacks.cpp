// A pass over a callback list beside the equivalent Qt signal emission, with the same number of
// listeners called directly in the emitting thread.
#include "bench_report.h"
#include "common/painter/base/callbacks.h"

#include <QObject>
#include <cstdio>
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

// ratio = our throughput over Qt's (emissions per second), above 1 when ours is faster.
static void PrintRatios(TimingsReporter const& t)
{
    std::printf("\nlisteners  callbacks(ns)  qt-signal(ns)  ratio (ours/qt throughput)\n");
    for (int n : {0, 1, 4, 16}) {
        double ours = t.Seconds("BM_CallbacksProcess/" + std::to_string(n));
        double peer = t.Seconds("BM_QtSignalEmit/" + std::to_string(n));
        if (ours > 0 && peer > 0)
            std::printf("%9d  %13.1f  %13.1f  %26.2f\n", n, ours * 1e9, peer * 1e9, speed_ratio(ours, peer));
    }
}

int main(int argc, char** argv)
{
    return run_benchmarks(argc, argv, PrintRatios);
}
#include "bench_callbacks.moc"
