#pragma once

// Every benchmark program prints Google Benchmark's usual table and then its own comparison of our
// timings with the peer's. This collects the timings by name for that comparison.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <omp.h>
#include <sched.h>
#include <string>
#include <vector>

#include "common/painter/base/thread_wait_policy.h"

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

// The benchmarks whose teams stand for the application's run under its wait policy for idle team
// members (a short spin, unless the user set one): call first thing in main(). It may start the program
// again with the policy set.
inline void use_application_wait_policy(char** argv)
{
    ChooseThreadWaitPolicy(argv);
}

// How idle OpenMP team members wait in this run, for the printed figures.
inline std::string wait_policy_in_force()
{
    char const* policy = std::getenv("OMP_WAIT_POLICY");
    char const* spin = std::getenv("GOMP_SPINCOUNT");
    std::string text = policy ? std::string("OMP_WAIT_POLICY=") + policy : "OMP_WAIT_POLICY unset (runtime default)";
    if (spin)
        text += std::string(", GOMP_SPINCOUNT=") + spin;
    return text;
}

// Takes "--rounds=N" out of the arguments: how many times each pair of ours and the peer runs, one
// next to the other. Returns the fallback when it is absent or not a positive number.
inline int take_rounds_argument(int& argc, char** argv, int fallback)
{
    int rounds = fallback;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            int const n = std::atoi(argv[i] + 9);
            if (n > 0)
                rounds = n;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return rounds;
}

// Keeps every run's real and processor seconds per iteration by name (without "/real_time" and the
// iteration count), so pairs that run in several rounds give medians.
class MedianTimingsReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (auto const& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            std::string key = r.run_name.function_name;
            if (!r.run_name.args.empty())
                key += "/" + r.run_name.args;
            double const unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
            mReal[key].push_back(r.GetAdjustedRealTime() / unit);
            mCpu[key].push_back(r.GetAdjustedCPUTime() / unit);
            for (auto const& c : r.counters)
                mCounters[key + "#" + c.first].push_back(c.second.value);
        }
    }

    // Medians; 0 when the named run did not run.
    double Seconds(std::string const& key) const { return Median(mReal, key); }
    double CpuSeconds(std::string const& key) const { return Median(mCpu, key); }
    double Counter(std::string const& key, std::string const& counter) const
    {
        return Median(mCounters, key + "#" + counter);
    }
    size_t Count(std::string const& key) const
    {
        auto it = mReal.find(key);
        return it == mReal.end() ? 0 : it->second.size();
    }

private:
    static double Median(std::map<std::string, std::vector<double>> const& table, std::string const& key)
    {
        auto it = table.find(key);
        if (it == table.end() || it->second.empty())
            return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        size_t const n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    std::map<std::string, std::vector<double>> mReal;
    std::map<std::string, std::vector<double>> mCpu;
    std::map<std::string, std::vector<double>> mCounters;
};
