// The undo record of a stroke over a 4096 x 4096 region with 1 %, 10 %, 50 % and 100 % of the pixels
// changed: encoding it (the stream alone, and the whole record a finished stroke keeps: sign plane,
// stream, and the plain planes when the stream would be larger) and applying it, on one thread and
// on all cores. Beside each, in the same run, memcmp + memcpy of the same bytes: comparing the
// region with an identical copy (so the comparison reads to the end) and copying it, what a
// snapshot undo would cost. Throughput is the region's bytes (64 MiB) per second. "All cores" is
// the team OMP_NUM_THREADS asks for, else every processor the CPU affinity allows.
#include "bench_report.h"
#include "common/painter/actions/diff_stream_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <omp.h>
#include <random>
#include <sched.h>
#include <string>
#include <vector>

namespace
{
constexpr int kSide = 4096;
constexpr int64_t kPixels = int64_t(kSide) * kSide;
constexpr size_t kBytes = size_t(kPixels) * 4;
const BoundingBox<int> kRect(0, 0, kSide - 1, kSide - 1);
constexpr int kShares[] = {1, 10, 50, 100}; // per cent of the pixels changed

typedef std::vector<unsigned char> Bytes;

// The two images of one share of change and the record of their difference.
struct Region
{
    int share = -1;
    int64_t changed = 0;
    Bytes before = Bytes(kBytes);
    Bytes after;
    Bytes work;
    Bytes copy;
    Bytes signs;
    Bytes stream;
    Bytes magnitudes;
    bool raw = false; // a finished stroke keeps the plain planes

    void Make(int percent)
    {
        if (share == percent)
            return;
        share = percent;
        std::mt19937 random(2024u);
        for (auto& b : before)
            b = static_cast<unsigned char>(random());
        after = before;
        std::bernoulli_distribution pick(percent / 100.0);
        changed = 0;
        for (int64_t p = 0; p < kPixels; ++p) {
            if (percent < 100 && !pick(random))
                continue;
            ++changed;
            unsigned char* px = &after[size_t(p) * 4];
            const unsigned r = unsigned(random());
            px[0] = static_cast<unsigned char>(px[0] + 1 + r % 255); // always differs
            px[1] = static_cast<unsigned char>(px[1] + (r >> 8));
            px[2] = static_cast<unsigned char>(px[2] + (r >> 16));
            px[3] = static_cast<unsigned char>(px[3] + (r >> 24));
        }
        work = after;
        copy = after;
        Record();
    }

    // What a finished stroke does: the sign plane and the stream, or the plain planes when the
    // stream would be larger than them.
    void Record()
    {
        raw = record_image_difference(DiffUnit{0, 0, 0, 0}, before.data(), after.data(), kSide, kRect, signs,
                                      stream, magnitudes);
    }

    size_t Kept() const { return signs.size() + (raw ? magnitudes.size() : stream.size()); }
};

Region& Shared()
{
    static Region region;
    return region;
}

// The team of "all cores": OMP_NUM_THREADS when set, else every processor this process may run
// on, and never more processors than its CPU affinity allows. Read once, before any run changes
// the team size.
int AllCores()
{
    static const int cores = [] {
        int n = omp_get_max_threads();
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0)
            n = std::min(n, CPU_COUNT(&set));
        return std::max(n, 1);
    }();
    return cores;
}

// One thread, and all cores when that is more.
std::vector<int> Teams()
{
    if (AllCores() > 1)
        return {1, AllCores()};
    return {1};
}

std::string Name(char const* what, int share, int threads)
{
    return std::string(what) + "/" + std::to_string(share) + "%/" + (threads == 1 ? "1" : "all");
}

void Finish(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

// Runs the body with the OpenMP team limited to the given size.
template <class Fn> void WithThreads(int threads, Fn&& fn)
{
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    fn();
    omp_set_num_threads(before);
}

void BM_Stream(benchmark::State& state, int share, int threads)
{
    Region& r = Shared();
    r.Make(share);
    // Grown once outside the timing, as the record's vectors are: first touches of new memory
    // (page faults, very slow on some virtual machines) are not what is compared here, and the
    // peer's copy is made ahead too.
    static Bytes stream;
    WithThreads(threads, [&] {
        encode_image_difference(DiffUnit{0, 0, 0, 0}, int64_t(kBytes), stream, r.before.data(),
                                r.after.data(), kSide, kRect);
        for (auto _ : state) {
            encode_image_difference(DiffUnit{0, 0, 0, 0}, int64_t(kBytes), stream, r.before.data(),
                                    r.after.data(), kSide, kRect);
            benchmark::DoNotOptimize(stream.data());
        }
    });
    Finish(state);
}

void BM_Record(benchmark::State& state, int share, int threads)
{
    Region& r = Shared();
    r.Make(share);
    WithThreads(threads, [&] {
        for (auto _ : state) {
            r.Record();
            benchmark::DoNotOptimize(r.stream.data());
        }
    });
    Finish(state);
}

void BM_Apply(benchmark::State& state, int share, int threads)
{
    Region& r = Shared();
    r.Make(share);
    // Undo over and over: the pixels wander but the work is the same each time.
    WithThreads(threads, [&] {
        for (auto _ : state) {
            const bool ok =
                r.raw ? apply_raw_difference(r.magnitudes, r.signs, r.work.data(), kSide, kRect, false)
                      : apply_image_difference(r.stream, r.signs, r.work.data(), kSide, kRect, false);
            if (!ok)
                state.SkipWithError("the record was refused");
            benchmark::ClobberMemory();
        }
    });
    Finish(state);
}

void BM_MemcmpMemcpy(benchmark::State& state, int share, int threads)
{
    Region& r = Shared();
    r.Make(share);
    int differ = 0;
    for (auto _ : state) {
#pragma omp parallel num_threads(threads) reduction(| : differ)
        {
            const int n = omp_get_num_threads();
            const int t = omp_get_thread_num();
            const size_t q = kBytes / size_t(n);
            const size_t first = q * size_t(t);
            const size_t count = t + 1 == n ? kBytes - first : q;
            differ |= std::memcmp(r.after.data() + first, r.copy.data() + first, count) != 0;
            std::memcpy(r.copy.data() + first, r.after.data() + first, count);
        }
        benchmark::ClobberMemory();
    }
    if (differ)
        state.SkipWithError("the copy should have matched");
    Finish(state);
}

void RegisterAll()
{
    for (int share : kShares)
        for (int threads : Teams()) {
            benchmark::RegisterBenchmark(Name("memcmp+memcpy", share, threads).c_str(), BM_MemcmpMemcpy,
                                         share, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name("stream", share, threads).c_str(), BM_Stream, share, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name("record", share, threads).c_str(), BM_Record, share, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name("apply", share, threads).c_str(), BM_Apply, share, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
}

// From wall time, or on one thread from the thread's processor time, which leaves out the time it
// waited for a processor on a machine busy with other work.
double GigabytesPerSecond(TimingsReporter const& t, std::string const& name, bool processor = false)
{
    const double seconds = processor ? t.CpuSeconds(name) : t.Seconds(name);
    return seconds > 0 ? double(kBytes) / seconds / 1e9 : 0.0;
}

void PrintRatios(TimingsReporter const& t)
{
    std::vector<int> teams = Teams();
    teams.insert(teams.begin() + 1, 0); // 0: one thread by processor time
    for (int team : teams) {
        const int threads = std::max(team, 1);
        const bool processor = team == 0;
        std::printf("\n%s (%d thread%s)%s, GB/s of the 64 MiB region; ratio = ours / memcmp+memcpy\n",
                    threads == 1 ? "One thread" : "All cores", threads, threads == 1 ? "" : "s",
                    processor ? " by processor time" : "");
        std::printf("%-7s %14s %8s %8s %8s %9s %9s %9s\n", "change", "memcmp+memcpy", "stream", "record",
                    "apply", "stream/p", "record/p", "apply/p");
        for (int share : kShares) {
            const double peer = GigabytesPerSecond(t, Name("memcmp+memcpy", share, threads), processor);
            const double stream = GigabytesPerSecond(t, Name("stream", share, threads), processor);
            const double record = GigabytesPerSecond(t, Name("record", share, threads), processor);
            const double apply = GigabytesPerSecond(t, Name("apply", share, threads), processor);
            if (peer <= 0)
                continue;
            std::printf("%5d %% %14.2f %8.2f %8.2f %8.2f %9.2f %9.2f %9.2f\n", share, peer, stream, record,
                        apply, stream / peer, record / peer, apply / peer);
        }
    }
    // The records themselves, made once more here (they do not depend on the thread count).
    std::printf("\nBytes kept per changed pixel (sign plane + stream, or + plain plane when smaller)\n");
    std::printf("%-7s %12s %12s %12s %12s %10s\n", "change", "changed px", "stream B", "signs B", "kept B",
                "B/change");
    for (int share : kShares) {
        Region& r = Shared();
        r.Make(share);
        Bytes stream; // the stream's size even where the plain planes are kept
        encode_image_difference(DiffUnit{0, 0, 0, 0}, int64_t(kBytes), stream, r.before.data(),
                                r.after.data(), kSide, kRect);
        std::printf("%5d %% %12lld %12zu %12zu %12zu %10.2f%s\n", share, (long long)r.changed, stream.size(),
                    r.signs.size(), r.Kept(), double(r.Kept()) / double(std::max<int64_t>(r.changed, 1)),
                    r.raw ? "  (plain planes kept)" : "");
    }
}
} // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    return run_benchmarks(argc, argv, PrintRatios);
}
