#pragma once

// Every benchmark program prints Google Benchmark's usual table and then its own comparison of our
// timings with the peer's. This collects the timings by name for that comparison.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <map>
#include <omp.h>
#include <sched.h>
#include <string>
#include <vector>

// The team of the "all cores" runs: OMP_NUM_THREADS when it is set, else every processor the
// process may run on, and never more processors than its CPU affinity allows (taskset narrows
// it). Read once, before any run changes the team size.
inline int all_cores_threads()
{
    static const int threads = [] {
        int n = omp_get_max_threads();
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0)
            n = std::min(n, CPU_COUNT(&set));
        return std::max(n, 1);
    }();
    return threads;
}

// The team sizes to measure: one thread, and all cores when that is more than one, so a run pinned
// to one CPU does not measure everything twice.
inline std::vector<int> thread_counts()
{
    return all_cores_threads() > 1 ? std::vector<int>{1, all_cores_threads()} : std::vector<int>{1};
}

class TimingsReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (auto const& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            std::string name = r.benchmark_name();
            std::string const suffix = "/real_time";
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                name.resize(name.size() - suffix.size());
            mSeconds[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            mCpuSeconds[name] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }

    // Seconds per iteration of the named run (without "/real_time"); 0 when it did not run.
    double Seconds(std::string const& name) const
    {
        auto it = mSeconds.find(name);
        return it == mSeconds.end() ? 0.0 : it->second;
    }

    // Seconds of the calling thread's processor time per iteration: on a machine busy with other
    // work, the one-thread figure that leaves out the time the thread waited for a processor.
    double CpuSeconds(std::string const& name) const
    {
        auto it = mCpuSeconds.find(name);
        return it == mCpuSeconds.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> mSeconds;
    std::map<std::string, double> mCpuSeconds;
};

// Throughput of ours over throughput of the peer (above 1: ours is faster), from seconds per
// iteration of the same work; 0 when either did not run.
inline double speed_ratio(double oursSeconds, double peerSeconds)
{
    return oursSeconds > 0 && peerSeconds > 0 ? peerSeconds / oursSeconds : 0.0;
}

// Runs the registered benchmarks, then prints the comparison.
inline int run_benchmarks(int argc, char** argv,
                          std::function<void(TimingsReporter const&)> const& printRatios)
{
    benchmark::Initialize(&argc, argv);
    TimingsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    return 0;
}
