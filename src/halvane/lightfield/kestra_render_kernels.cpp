#include "halvane/lightfield/kestra_render_kernels.h"

#include "common/painter/base/parameter_coord2.h"
#include "common/painter/image/image_one_frame_float.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/random_point_sampler.h"

#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <immintrin.h>
#include <limits>
#include <omp.h>
#include <stdexcept>
#include <type_traits>

namespace
{
using Ids = KestraFieldsParameterIds;
using BrushIds = KestraBrushParameterIds;

// Groups moved together: their points are the lanes of the vectorised field loop.
constexpr int kBlockGroups = 2;
// Deposit bands per thread: small enough that light gathered in a few rows still spreads over the
// team.
constexpr int kBandsPerThread = 16;
// Below this much work, counted in point-field pairs with a deposit worth eight of them (some 100 µs
// on one thread), a pass runs on the calling thread alone: waking a team costs some 10 µs on an idle
// desktop and 100 µs or more when other work keeps every core busy.
constexpr int64_t kMinTeamWork = int64_t(1) << 18;

// Where a point left its light, kept until its band is summed.
struct NearestRecord
{
    int32_t index;
    int32_t band;
};

struct BilinearRecord
{
    int32_t index;
    int32_t band;
    float fx;
    float fy;
};

// A growable array that does not clear what it allocates; it keeps its storage from pass to pass.
template <typename T> struct Scratch
{
    void Reserve(size_t n)
    {
        if (n <= capacity)
            return;
        std::unique_ptr<T[]> grown(new T[n]);
        std::copy(data.get(), data.get() + size, grown.get());
        data = std::move(grown);
        capacity = n;
    }
    void Push(T const& value)
    {
        if (size == capacity)
            Reserve(capacity * 2 + 1024);
        data[size++] = value;
    }

    std::unique_ptr<T[]> data;
    size_t size = 0;
    size_t capacity = 0;
};

// Four lanes of the field loop. GCC's vector types keep the scalar operations and their order in
// every lane (IEEE, no contraction), so each point moves exactly as the scalar arithmetic moves it,
// whatever the compiler's own vectoriser decides.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

inline F4 splat(float v)
{
    return F4{v, v, v, v};
}

inline F4 load4(float const* p)
{
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, F4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline F4 abs4(F4 v)
{
    return (F4)((I4)v & 0x7FFFFFFF);
}

// trunc in every lane: below 2^23 through an int, above it the value is already whole; not-a-number
// passes through.
inline F4 trunc_exact(F4 h)
{
    const I4 small = abs4(h) < splat(8388608.0f);
    const F4 safe = small ? h : splat(0.0f);
    const F4 t = __builtin_convertvector(__builtin_convertvector(safe, I4), F4);
    return small ? t : h;
}

// W(u) with t = fmod(u, 2); u - 2·trunc(u/2) is exact, as fmod is. Both arcs are computed and one
// is chosen per lane.
inline F4 wave_weight(F4 u, F4 amplitude, F4 fourAmplitude)
{
    const F4 t = u - splat(2.0f) * trunc_exact(u * splat(0.5f));
    const F4 rising = t * (splat(1.0f) - t) + splat(0.25f);
    const F4 falling = t * (t - splat(3.0f)) + splat(2.25f);
    const F4 g = t < splat(1.0f) ? rising : falling;
    return (g * fourAmplitude - amplitude) + splat(1.0f);
}

// Wraps one deposit coordinate into the box [lo, hi + 1) of the given size the way stepping by the
// size does: first down until v ≤ hi, then up until v ≥ lo. The steps start from the exact remainder
// of v, so far or huge coordinates take at most a step or two, and the result is the stepping's own
// wherever stepping is exact. False for a coordinate that is not finite.
inline bool wrap_coordinate(float& v, float lo, float hi, float size)
{
    if (!std::isfinite(v))
        return false;
    if (v > hi) {
        // v − n·size for the fewest n that reach hi: the remainder moved up to just below hi. The
        // quotient in double can only come out one too high, which one more step takes back.
        const float r = std::fmod(v, size);
        v = r + float(std::floor((double(hi) - double(r)) / double(size))) * size;
        if (v > hi)
            v -= size;
    }
    if (v < lo) {
        // Here the quotient can only come out one too low.
        const float r = std::fmod(v, size);
        v = r + float(std::ceil((double(lo) - double(r)) / double(size))) * size;
        if (v < lo)
            v += size;
        // A point just below lo, stepped up, can round onto hi + 1, the box's far edge; that edge
        // is lo again.
        if (double(v) == double(hi) + 1.0)
            v = lo;
    }
    // Only a box far beyond the float grid could leave v outside; such a point deposits nothing.
    return v >= lo && v <= hi + 1.0f;
}
} // namespace

struct KestraRenderKernels::ThreadLists
{
    Scratch<NearestRecord> nearest;
    Scratch<NearestRecord> nearestSorted;
    Scratch<BilinearRecord> bilinear;
    Scratch<BilinearRecord> bilinearSorted;
    std::vector<int> offsets; // per band, into the sorted list; one more entry at the end

    template <bool Bilinear> auto& Linear()
    {
        if constexpr (Bilinear)
            return bilinear;
        else
            return nearest;
    }
    template <bool Bilinear> auto& Sorted()
    {
        if constexpr (Bilinear)
            return bilinearSorted;
        else
            return nearestSorted;
    }

    // Orders the records by band, keeping the order of the points within each band.
    template <bool Bilinear> void SortByBand(int bands)
    {
        auto& linear = Linear<Bilinear>();
        auto& sorted = Sorted<Bilinear>();
        offsets.assign(size_t(bands) + 1, 0);
        for (size_t i = 0; i < linear.size; ++i)
            ++offsets[size_t(linear.data[i].band) + 1];
        for (int b = 0; b < bands; ++b)
            offsets[size_t(b) + 1] += offsets[size_t(b)];
        sorted.Reserve(linear.size);
        sorted.size = linear.size;
        // Each band's start serves as its cursor and ends up at the band's end, one entry late.
        for (size_t i = 0; i < linear.size; ++i)
            sorted.data[size_t(offsets[size_t(linear.data[i].band)]++)] = linear.data[i];
        for (int b = bands; b > 0; --b)
            offsets[size_t(b)] = offsets[size_t(b) - 1];
        offsets[0] = 0;
    }
};

// What every thread of a pass reads: the snapshot of the active fields and the image's geometry.
struct KestraRenderKernels::Pass
{
    int count = 0;
    // Each active field's values, already spread over the four lanes.
    struct Field
    {
        F4 x, y, mass, distZ, distLength;
    } fields[KestraFields::kMaxFields];
    int waveType = 0;
    float waveFactor = 0.0f;
    float amplitude = 0.0f;
    float fourAmplitude = 0.0f;
    float step = 1.0f;

    float* points = nullptr;
    int groups = 0;
    bool team = false; // whether the pass is worth more than one thread

    float* accumulation = nullptr;
    int stride = 0;
    float nearestWidth = 0.0f;
    float nearestHeight = 0.0f;
    float bilinearWidth = 0.0f;
    float bilinearHeight = 0.0f;
    float boxX0 = 0.0f;
    float boxY0 = 0.0f;
    float boxX1 = 0.0f;
    float boxY1 = 0.0f;
    float boxWidth = 0.0f;
    float boxHeight = 0.0f;

    int bands = 0;
    int const* rowBand = nullptr;   // band of each buffer row
    int const* bandStart = nullptr; // first element of each band, one more entry at the end
};

namespace
{
using Pass = KestraRenderKernels::Pass;

// Hands the cells that the four points of a group light to sink.Put, in the order of the points.
// Which points deposit is decided for all four at once and only those are visited, so scattered
// points cost no mispredicted branches. Tiling first wraps the lanes outside the drawing box, one by
// one; a lane that cannot be wrapped becomes not-a-number, and not-a-number deposits nowhere.
template <bool Bilinear, bool Tiling, typename Sink>
inline void deposit_group(Pass const& p, F4 x, F4 y, Sink& sink)
{
    if constexpr (Tiling) {
        const I4 inBox =
            (x >= splat(p.boxX0)) & (x <= splat(p.boxX1)) & (y >= splat(p.boxY0)) & (y <= splat(p.boxY1));
        for (int m = ~_mm_movemask_ps(__m128(inBox)) & 0xF; m != 0; m &= m - 1) {
            const int l = __builtin_ctz(unsigned(m));
            float wx = x[l];
            float wy = y[l];
            const bool ok = wrap_coordinate(wx, p.boxX0, p.boxX1, p.boxWidth) &&
                            wrap_coordinate(wy, p.boxY0, p.boxY1, p.boxHeight);
            x[l] = ok ? wx : std::numeric_limits<float>::quiet_NaN();
            y[l] = ok ? wy : std::numeric_limits<float>::quiet_NaN();
        }
    }
    const float width = Bilinear ? p.bilinearWidth : p.nearestWidth;
    const float height = Bilinear ? p.bilinearHeight : p.nearestHeight;
    const F4 zero = splat(0.0f);
    const I4 inside = (x >= zero) & (y >= zero) & (x < splat(width)) & (y < splat(height));
    int m = _mm_movemask_ps(__m128(inside));
    if (m == 0)
        return;
    const I4 ix = __builtin_convertvector(inside ? x : zero, I4);
    const I4 iy = __builtin_convertvector(inside ? y : zero, I4);
    const F4 fx = x - __builtin_convertvector(ix, F4);
    const F4 fy = y - __builtin_convertvector(iy, F4);
    for (; m != 0; m &= m - 1) {
        const int l = __builtin_ctz(unsigned(m));
        sink.Put(ix[l] + iy[l] * p.stride, iy[l], fx[l], fy[l]);
    }
}

inline void add_bilinear_top(float* a, int i, float fx, float fy)
{
    a[i] += (1.0f - fx) * (1.0f - fy);
    a[i + 1] += fx * (1.0f - fy);
}

inline void add_bilinear_bottom(float* a, int i, float fx, float fy)
{
    a[i] += (1.0f - fx) * fy;
    a[i + 1] += fx * fy;
}

// Moves the points of Groups groups from group g on and stores them back.
template <int Wave, int Groups> inline void move_block(Pass const& p, int g)
{
    float* const base = p.points + 8 * size_t(g);
    F4 x[Groups];
    F4 y[Groups];
    F4 sx[Groups];
    F4 sy[Groups];
#pragma GCC unroll 8
    for (int k = 0; k < Groups; ++k) {
        x[k] = load4(base + 8 * k);
        y[k] = load4(base + 8 * k + 4);
        sx[k] = splat(0.0f);
        sy[k] = splat(0.0f);
    }
    const F4 waveFactor = splat(p.waveFactor);
    const F4 amplitude = splat(p.amplitude);
    const F4 fourAmplitude = splat(p.fourAmplitude);
    const F4 half = splat(0.5f);
    const F4 zero = splat(0.0f);
    const F4 one = splat(1.0f);
    for (int f = 0; f < p.count; ++f) {
        const F4 fieldX = p.fields[f].x;
        const F4 fieldY = p.fields[f].y;
        const F4 mass = p.fields[f].mass;
        const F4 distZ = p.fields[f].distZ;
        const F4 distLength = p.fields[f].distLength;
#pragma GCC unroll 8
        for (int k = 0; k < Groups; ++k) {
            const F4 dx = fieldX - x[k];
            const F4 dy = fieldY - y[k];
            F4 d;
            if constexpr (Wave == KestraBrushWaveType::CIRCLE1) {
                const F4 q = dx * dx + dy * dy;
                d = q * wave_weight(waveFactor * q + half, amplitude, fourAmplitude);
            } else if constexpr (Wave == KestraBrushWaveType::SQUARE) {
                d = dy * dy * wave_weight(waveFactor * abs4(dy) + half, amplitude, fourAmplitude) +
                    dx * dx * wave_weight(waveFactor * abs4(dx) + half, amplitude, fourAmplitude);
            } else if constexpr (Wave == KestraBrushWaveType::VERTICAL) {
                d = (dx * dx + dy * dy) * wave_weight(waveFactor * abs4(dx) + half, amplitude, fourAmplitude);
            } else if constexpr (Wave == KestraBrushWaveType::HORIZONTAL) {
                d = (dx * dx + dy * dy) * wave_weight(waveFactor * abs4(dy) + half, amplitude, fourAmplitude);
            } else {
                d = dx * dx + dy * dy;
            }
            // A depth of exactly -D would divide by zero: such a field does not pull the point (its
            // denominator becomes 1 so the division stays harmless).
            const F4 denominator = d + distZ;
            const I4 isZero = denominator == zero;
            const I4 pull = (d > distLength) & ~isZero;
            const F4 k4 = mass / (denominator + (F4)(isZero & (I4)one));
            // A field that does not pull adds +0, which leaves the sum as it is: the sum starts at +0
            // and so is never -0.
            sx[k] += (F4)((I4)(dx * k4) & pull);
            sy[k] += (F4)((I4)(dy * k4) & pull);
        }
    }
    const F4 step = splat(p.step);
#pragma GCC unroll 8
    for (int k = 0; k < Groups; ++k) {
        store4(base + 8 * k, sx[k] * step + x[k]);
        store4(base + 8 * k + 4, sy[k] * step + y[k]);
    }
}

// Moves the groups g0..g1-1 and hands the light of every moved point, in the order of the points,
// to the sink.
template <int Wave, bool Deposit, bool Bilinear, bool Tiling, typename Sink>
void move_range(Pass const& p, int g0, int g1, Sink& sink)
{
    float const* const points = p.points;
    int g = g0;
    for (; g + kBlockGroups <= g1; g += kBlockGroups) {
        move_block<Wave, kBlockGroups>(p, g);
        if constexpr (Deposit)
            for (int k = g; k < g + kBlockGroups; ++k)
                deposit_group<Bilinear, Tiling>(p, load4(points + 8 * k), load4(points + 8 * k + 4), sink);
    }
    for (; g < g1; ++g) {
        move_block<Wave, 1>(p, g);
        if constexpr (Deposit)
            deposit_group<Bilinear, Tiling>(p, load4(points + 8 * g), load4(points + 8 * g + 4), sink);
    }
}

struct NoSink
{
};

// Lists each point's light under the band of rows it falls in, for the band sums after the moves.
template <bool Bilinear, typename List> struct ListSink
{
    void Put(int i, int iy, float fx, float fy)
    {
        const int band = rowBand[iy];
        if constexpr (Bilinear) {
            list.Push(BilinearRecord{i, band, fx, fy});
            // The lower row may belong to the next band, which then adds its half.
            if (rowBand[iy + 1] != band)
                list.Push(BilinearRecord{i, rowBand[iy + 1], fx, fy});
        } else {
            list.Push(NearestRecord{i, band});
        }
    }

    int const* rowBand;
    List& list;
};
} // namespace

KestraRenderKernels::KestraRenderKernels() = default;
KestraRenderKernels::~KestraRenderKernels() = default;

template <bool Deposit, bool Bilinear, bool Tiling, int Wave> void KestraRenderKernels::Run(Pass const& p)
{
    std::exception_ptr error;
    std::atomic<bool> failed{false};
#pragma omp parallel if (p.team)
    {
        const int n = omp_get_num_threads();
        const int t = omp_get_thread_num();
        // Contiguous ranges, as a static schedule makes them.
        const int q = p.groups / n;
        const int r = p.groups % n;
        const int g0 = t < r ? t * (q + 1) : t * q + r;
        const int g1 = g0 + (t < r ? q + 1 : q);

        if constexpr (!Deposit) {
            NoSink none;
            move_range<Wave, false, Bilinear, Tiling>(p, g0, g1, none);
        } else {
            // Each thread lists its deposits by band; then each band is summed by one thread, taking
            // the lists of the threads in order, so every element gets its additions in point order.
            // A band is a few rows of the buffer, so the sums stay in the cache even on one thread,
            // where adding each deposit at once would wait on memory for most of them.
            // Growing a list may fail; an exception must not leave the team, so it is kept for the
            // caller and no band is summed.
            try {
                ThreadLists& lists = *mLists[size_t(t)];
                auto& linear = lists.Linear<Bilinear>();
                const size_t points = size_t(g1 - g0) * 4;
                linear.size = 0;
                linear.Reserve(points + points / 8 + 64);
                ListSink<Bilinear, std::remove_reference_t<decltype(linear)>> listed{p.rowBand, linear};
                move_range<Wave, true, Bilinear, Tiling>(p, g0, g1, listed);
                lists.SortByBand<Bilinear>(p.bands);
            } catch (...) {
#pragma omp critical(kestra_render_error)
                if (!error)
                    error = std::current_exception();
                failed.store(true);
            }
#pragma omp barrier
            float* const a = p.accumulation;
            const int stride = p.stride;
            const int bands = failed.load() ? 0 : p.bands;
#pragma omp for schedule(dynamic, 1) nowait
            for (int b = 0; b < bands; ++b) {
                const int lo = p.bandStart[b];
                const int hi = p.bandStart[b + 1];
                for (int u = 0; u < n; ++u) {
                    ThreadLists& from = *mLists[size_t(u)];
                    auto const& sorted = from.Sorted<Bilinear>();
                    const int end = from.offsets[size_t(b) + 1];
                    for (int k = from.offsets[size_t(b)]; k < end; ++k) {
                        auto const& rec = sorted.data[size_t(k)];
                        if constexpr (Bilinear) {
                            if (rec.index >= lo && rec.index < hi)
                                add_bilinear_top(a, rec.index, rec.fx, rec.fy);
                            const int j = rec.index + stride;
                            if (j >= lo && j < hi)
                                add_bilinear_bottom(a, j, rec.fx, rec.fy);
                        } else {
                            a[rec.index] += 1.0f;
                        }
                    }
                }
            }
        }
    }
    if (error)
        std::rethrow_exception(error);
}

template <bool Deposit, bool Bilinear, bool Tiling>
void KestraRenderKernels::RenderPass(KestraFields const& fields, float stepScale, RandomPointSampler& sampler,
                                     ImageOneFrameFloat& image)
{
    Pass p;
    // The snapshot: the values a copy of the set would hold, taken from its parameters.
    {
        QMutexLocker lock(fields.mpParameters->GetMutex().GetMutex());
        p.count =
            std::clamp(fields.mpParameters->GetInt(Ids::COUNT)->GetValue(), 0, KestraFields::kMaxFields);
    }
    for (int i = 0; i < p.count; ++i) {
        KestraField const& field = fields.mFields[size_t(fields.mOrder[size_t(i)])];
        QMutexLocker lock(field.mpParameters->GetMutex().GetMutex());
        const Coord2d<float> pos =
            static_cast<ParameterCoord2f*>(field.mpParameters->Get(Ids::FIELD_POS))->GetValue();
        p.fields[i].x = splat(pos.x);
        p.fields[i].y = splat(pos.y);
        p.fields[i].mass = splat(field.mpParameters->GetFloat(Ids::FIELD_MASS)->GetValue());
        p.fields[i].distZ = splat(field.mpParameters->GetFloat(Ids::FIELD_DIST_Z)->GetValue());
        p.fields[i].distLength = splat(field.mpParameters->GetFloat(Ids::FIELD_DIST_LENGTH)->GetValue());
    }
    float waveLength;
    {
        QMutexLocker lock(fields.mpBrushParameters->GetMutex().GetMutex());
        p.waveType = fields.mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->GetValue();
        waveLength = fields.mpBrushParameters->GetFloat(BrushIds::WAVE_LENGTH)->GetValue();
        p.amplitude = fields.mpBrushParameters->GetFloat(BrushIds::WAVE_AMPLITUDE)->GetValue();
    }

    // Waves are measured on the full canvas: a render at 1/s of its size stretches them by s (s² for
    // the squared distance of CIRCLE1).
    const float s = std::trunc(image.mScale);
    if (p.waveType == KestraBrushWaveType::CIRCLE1)
        p.waveFactor = (waveLength * 0.0003816f) * (s * s);
    else if (p.waveType >= KestraBrushWaveType::SQUARE && p.waveType <= KestraBrushWaveType::HORIZONTAL)
        p.waveFactor = (waveLength * 0.318f) * s;
    else
        p.waveFactor = waveLength;
    p.fourAmplitude = 4.0f * p.amplitude;
    p.step = stepScale;

    p.points = sampler.mpPoints;
    p.groups = std::clamp(sampler.mGroupCount, 0, RandomPointSampler::kMaxGroups);
    p.team = int64_t(p.groups) * 4 * (p.count + (Deposit ? 8 : 1)) >= kMinTeamWork;

    if constexpr (Deposit) {
        const int stride = image.mAccumulation ? image.mStride : 0;
        const int rows = image.mAccumulation ? image.mRows : 0;
        if (int64_t(stride) * rows > INT_MAX)
            throw std::length_error("The light-field buffer is too large to render into.");
        p.accumulation = image.mAccumulation.get();
        p.stride = stride;
        // Nearest deposits stay inside the working size, and always inside the buffer.
        p.nearestWidth = float(std::min(image.mWidth, stride - 2));
        p.nearestHeight = float(std::min(image.mHeight, rows - 2));
        p.bilinearWidth = float(stride - 1);
        p.bilinearHeight = float(rows - 1);
        p.boxX0 = float(image.mDrawingBox.x0);
        p.boxY0 = float(image.mDrawingBox.y0);
        p.boxX1 = float(image.mDrawingBox.x1);
        p.boxY1 = float(image.mDrawingBox.y1);
        p.boxWidth = float(image.mDrawingBoxWidth);
        p.boxHeight = float(image.mDrawingBoxHeight);
        // Without a box there is nothing to wrap into: every wrapped coordinate becomes
        // not-a-number and deposits nothing.
        if (!(image.mDrawingBoxWidth >= 1 && image.mDrawingBoxHeight >= 1))
            p.boxWidth = p.boxHeight = std::numeric_limits<float>::quiet_NaN();

        const int threads = p.team ? omp_get_max_threads() : 1;
        while (mLists.size() < size_t(threads))
            mLists.push_back(std::make_unique<ThreadLists>());
        // Bands of rows, each summed by one thread: enough for every thread of the team to find
        // work when the light gathers in a few rows, and each small enough to stay in the cache.
        p.bands = std::min(rows, kBandsPerThread * threads);
        mRowBand.resize(size_t(rows) + size_t(p.bands) + 1);
        int* rowBand = mRowBand.data();
        int* bandStart = rowBand + rows;
        for (int row = 0; row < rows; ++row)
            rowBand[row] = int(int64_t(row) * p.bands / rows);
        for (int b = 0; b <= p.bands; ++b)
            bandStart[b] = p.bands > 0 ? int((int64_t(b) * rows + p.bands - 1) / p.bands) * stride : 0;
        p.rowBand = rowBand;
        p.bandStart = bandStart;
    }

    switch (p.waveType) {
    case KestraBrushWaveType::CIRCLE1:
        Run<Deposit, Bilinear, Tiling, KestraBrushWaveType::CIRCLE1>(p);
        break;
    case KestraBrushWaveType::SQUARE:
        Run<Deposit, Bilinear, Tiling, KestraBrushWaveType::SQUARE>(p);
        break;
    case KestraBrushWaveType::VERTICAL:
        Run<Deposit, Bilinear, Tiling, KestraBrushWaveType::VERTICAL>(p);
        break;
    case KestraBrushWaveType::HORIZONTAL:
        Run<Deposit, Bilinear, Tiling, KestraBrushWaveType::HORIZONTAL>(p);
        break;
    default:
        Run<Deposit, Bilinear, Tiling, KestraBrushWaveType::NONE>(p);
        break;
    }
}

template void KestraRenderKernels::RenderPass<false, false, false>(KestraFields const&, float,
                                                                   RandomPointSampler&, ImageOneFrameFloat&);
template void KestraRenderKernels::RenderPass<false, false, true>(KestraFields const&, float,
                                                                  RandomPointSampler&, ImageOneFrameFloat&);
template void KestraRenderKernels::RenderPass<false, true, false>(KestraFields const&, float,
                                                                  RandomPointSampler&, ImageOneFrameFloat&);
template void KestraRenderKernels::RenderPass<false, true, true>(KestraFields const&, float,
                                                                 RandomPointSampler&, ImageOneFrameFloat&);
template void KestraRenderKernels::RenderPass<true, false, false>(KestraFields const&, float,
                                                                  RandomPointSampler&, ImageOneFrameFloat&);
template void KestraRenderKernels::RenderPass<true, false, true>(KestraFields const&, float,
                                                                 RandomPointSampler&, ImageOneFrameFloat&);
template void KestraRenderKernels::RenderPass<true, true, false>(KestraFields const&, float,
                                                                 RandomPointSampler&, ImageOneFrameFloat&);
template void KestraRenderKernels::RenderPass<true, true, true>(KestraFields const&, float,
                                                                RandomPointSampler&, ImageOneFrameFloat&);
