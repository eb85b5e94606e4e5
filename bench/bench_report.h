#pragma once

// Every benchmark program prints Google Benchmark's usual table and then its own comparison of our
// timings with the peer's. This collects the timings by name for that comparison.
#include <benchmark/benchmark.h>
#include <functional>
#include <map>
#include <string>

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
        }
    }

    // Seconds per iteration of the named run (without "/real_time"); 0 when it did not run.
    double Seconds(std::string const& name) const
    {
        auto it = mSeconds.find(name);
        return it == mSeconds.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> mSeconds;
};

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
