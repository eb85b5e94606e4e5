#include "common/painter/actions/diff_stream_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <omp.h>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr uint64_t kMaxBlockUnits = 0xFFFFFFFFu;
constexpr size_t kHeadSize = 5;
// Below this many pixels a thread costs more to start than it saves.
constexpr int64_t kMinPixelsPerThread = int64_t(1) << 16;
// Chunks a team shares out, per thread: a thread that the system holds back leaves less behind.
constexpr int kChunksPerThread = 4;

uint32_t ReadBE32(unsigned char const* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void WriteBE32(unsigned char* p, uint64_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t UnitWord(DiffUnit const& u)
{
    uint32_t w;
    std::memcpy(&w, u.data(), 4);
    return w;
}

// Byte b with its bits in reverse order: the sign plane holds the first byte in the top bit,
// movemask gives it in the bottom one.
struct ReverseTable
{
    unsigned char v[256];
    constexpr ReverseTable()
        : v()
    {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= 0x80 >> b;
            v[i] = static_cast<unsigned char>(r);
        }
    }
};
constexpr ReverseTable kReverse;

// The eight byte masks of one sign byte: byte j is 0xFF when bit 7 - j is set.
struct ExpandTable
{
    uint64_t v[256];
    constexpr ExpandTable()
        : v()
    {
        for (int i = 0; i < 256; ++i) {
            uint64_t m = 0;
            for (int j = 0; j < 8; ++j)
                if (i & (0x80 >> j))
                    m |= uint64_t(0xFF) << (8 * j);
            v[i] = m;
        }
    }
};
constexpr ExpandTable kExpand;

// The byte masks of one pixel's four sign bits, channel 0 in bit 3.
struct NibbleTable
{
    uint32_t v[16];
    constexpr NibbleTable()
        : v()
    {
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c)
                if (i & (8 >> c))
                    v[i] |= uint32_t(0xFF) << (8 * c);
    }
};
constexpr NibbleTable kNibbleMask;

unsigned char AbsDiff(unsigned char b, unsigned char a)
{
    return static_cast<unsigned char>(b > a ? b - a : a - b);
}

// The four sign bits of one pixel, channel 0 in bit 3.
unsigned SignNibble(unsigned char const* b, unsigned char const* a)
{
    return unsigned(b[0] >= a[0]) << 3 | unsigned(b[1] >= a[1]) << 2 | unsigned(b[2] >= a[2]) << 1 |
           unsigned(b[3] >= a[3]);
}

// The rectangle walk, checked and in 64-bit. Pixel p of the walk is column p % w, row p / w.
struct RectWalk
{
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t w = 0;
    int64_t area = 0;
    int64_t imageWidth = 0;

    RectWalk(int width, BoundingBox<int> const& rect)
    {
        if (rect.IsEmpty())
            return;
        if (width <= 0 || rect.x0 < 0 || rect.y0 < 0 || rect.x1 >= width)
            throw std::invalid_argument("image difference: the rectangle lies outside the image rows");
        x0 = rect.x0;
        y0 = rect.y0;
        w = int64_t(rect.x1) - rect.x0 + 1;
        const int64_t h = int64_t(rect.y1) - rect.y0 + 1;
        // At most 2^31 * 2^31 pixels; 4 bytes each must still fit a signed 64-bit count.
        area = w * h;
        if (area > std::numeric_limits<int64_t>::max() / 4)
            throw std::length_error("image difference: rectangle too large");
        imageWidth = width;
    }

    // Byte offset in the image of pixel p of the walk.
    size_t Offset(int64_t p) const
    {
        const int64_t row = p / w;
        return (size_t(y0 + row) * size_t(imageWidth) + size_t(x0 + p % w)) * 4;
    }

    // Calls fn(offset, first pixel, count) for each row piece of pixels [p, end).
    template <class Fn> void ForEachRowPiece(int64_t p, int64_t end, Fn&& fn) const
    {
        while (p < end) {
            const int64_t n = std::min(w - p % w, end - p);
            fn(Offset(p), p, n);
            p += n;
        }
    }
};

// Number of threads for a job over this many pixels.
int TeamFor(int64_t pixels)
{
    const int64_t useful = std::max<int64_t>(1, pixels / kMinPixelsPerThread);
    return int(std::min<int64_t>(std::max(omp_get_max_threads(), 1), useful));
}

// Start of chunk c of n over [0, total); even, so that no two chunks share a sign byte.
int64_t ChunkStart(int64_t total, int c, int n)
{
    if (c >= n)
        return total;
    const int64_t q = total / n;
    const int64_t r = total % n;
    return (q * c + std::min<int64_t>(c, r)) & ~int64_t(1);
}

// Runs body(c) for chunks 0..n-1 on a team of at most the given size; the first exception
// thrown is rethrown here.
template <class Body> void RunChunks(int n, int threads, Body&& body)
{
    if (n <= 1 || threads <= 1) {
        for (int c = 0; c < n; ++c)
            body(c);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(n));
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int c = 0; c < n; ++c) {
        try {
            body(c);
        } catch (...) {
            errors[size_t(c)] = std::current_exception();
        }
    }
    for (auto const& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// ---------------------------------------------------------------------------------------------
// Planes

#if defined(__SSE2__)
// Asks for the lines a window of 64 pixels of both images will want some windows ahead: one thread
// alone does not keep enough reads in flight to stream two images at full speed.
constexpr size_t kPrefetchAhead = 2048;
inline void Prefetch(unsigned char const* b, unsigned char const* a)
{
    for (size_t k = 0; k < 256; k += 64) {
        _mm_prefetch(reinterpret_cast<char const*>(b + kPrefetchAhead + k), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<char const*>(a + kPrefetchAhead + k), _MM_HINT_T0);
    }
}
#endif

// Sign bits (and magnitudes) of n pixels that are pixels g.. of the walk.
template <bool Magnitudes>
void PlanesPiece(unsigned char const* b, unsigned char const* a, int64_t n, int64_t g, unsigned char* signs,
                 unsigned char* magnitudes)
{
    int64_t i = 0;
    if ((g & 1) && n > 0) {
        // The low half of a byte the previous pixel began.
        signs[g >> 1] |= static_cast<unsigned char>(SignNibble(b, a));
        if (Magnitudes)
            for (int c = 0; c < 4; ++c)
                magnitudes[4 * g + c] = AbsDiff(b[c], a[c]);
        i = 1;
    }
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        if ((i & 63) < 4)
            Prefetch(b + 4 * i, a + 4 * i);
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<__m128i const*>(b + 4 * i));
        const __m128i va = _mm_loadu_si128(reinterpret_cast<__m128i const*>(a + 4 * i));
        const int ge = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(vb, va), vb));
        unsigned char* s = signs + ((g + i) >> 1);
        s[0] = kReverse.v[ge & 0xFF];
        s[1] = kReverse.v[(ge >> 8) & 0xFF];
        if (Magnitudes)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(magnitudes + 4 * (g + i)),
                             _mm_or_si128(_mm_subs_epu8(vb, va), _mm_subs_epu8(va, vb)));
    }
#endif
    for (; i < n; ++i) {
        const unsigned nibble = SignNibble(b + 4 * i, a + 4 * i);
        if (((g + i) & 1) == 0)
            signs[(g + i) >> 1] = static_cast<unsigned char>(nibble << 4);
        else
            signs[(g + i) >> 1] |= static_cast<unsigned char>(nibble);
        if (Magnitudes)
            for (int c = 0; c < 4; ++c)
                magnitudes[4 * (g + i) + c] = AbsDiff(b[4 * i + c], a[4 * i + c]);
    }
}

// The magnitudes alone of n pixels that are pixels g.. of the walk. The plain plane is kept for
// undo and not read soon, so it is written past the caches (and does not read its lines first).
void MagnitudesPiece(unsigned char const* b, unsigned char const* a, int64_t n, int64_t g,
                     unsigned char* magnitudes)
{
    unsigned char* out = magnitudes + 4 * g;
    auto one = [&](int64_t i) {
        for (int c = 0; c < 4; ++c)
            out[4 * i + c] = AbsDiff(b[4 * i + c], a[4 * i + c]);
    };
    int64_t i = 0;
#if defined(__SSE2__)
    for (; i < n && (reinterpret_cast<uintptr_t>(out + 4 * i) & 15) != 0; ++i)
        one(i);
    for (; i + 4 <= n; i += 4) {
        if ((i & 63) < 4)
            Prefetch(b + 4 * i, a + 4 * i);
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<__m128i const*>(b + 4 * i));
        const __m128i va = _mm_loadu_si128(reinterpret_cast<__m128i const*>(a + 4 * i));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm_or_si128(_mm_subs_epu8(vb, va), _mm_subs_epu8(va, vb)));
    }
    _mm_sfence(); // the stores bypassed the caches: make them seen before the team ends
#endif
    for (; i < n; ++i)
        one(i);
}

template <bool Magnitudes>
void BuildPlanes(unsigned char const* before, unsigned char const* after, RectWalk const& walk,
                 unsigned char* signs, unsigned char* magnitudes)
{
    const int team = TeamFor(walk.area);
    RunChunks(team, team, [&](int c) {
        walk.ForEachRowPiece(ChunkStart(walk.area, c, team), ChunkStart(walk.area, c + 1, team),
                             [&](size_t offset, int64_t g, int64_t n) {
                                 PlanesPiece<Magnitudes>(before + offset, after + offset, n, g, signs,
                                                         magnitudes);
                             });
    });
}

// ---------------------------------------------------------------------------------------------
// Encoding
//
// Every way of cutting a stream gives the same bytes. One pass may append blocks to the vector as
// it goes (one thread, or a plane). Large rectangles are cut in chunks: counting the blocks and
// literal units of every chunk gives each chunk's place in the stream (a block that runs on over
// a chunk edge keeps one head, in the chunk where it starts); every chunk is then written at its
// place, coded there or copied from where it was coded while it was counted; last, the heads of
// blocks that ran over edges get their whole counts.

int PopCount(uint64_t x)
{
#if defined(__POPCNT__)
    return __builtin_popcountll(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return int((x * 0x0101010101010101u) >> 56);
#endif
}

uint64_t LowBits(int m)
{
    return m >= 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1;
}

// Units of the walk taken from a "before" and an "after" image.
template <bool ZeroUnit> struct PairSource
{
    unsigned char const* b;
    unsigned char const* a;

    uint32_t Unit(int64_t i) const
    {
        unsigned char u[4];
        for (int c = 0; c < 4; ++c)
            u[c] = AbsDiff(b[4 * i + c], a[4 * i + c]);
        uint32_t w;
        std::memcpy(&w, u, 4);
        return w;
    }
#if defined(__SSE2__)
    __m128i Units4(int64_t i) const
    {
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<__m128i const*>(b + 4 * i));
        const __m128i va = _mm_loadu_si128(reinterpret_cast<__m128i const*>(a + 4 * i));
        return _mm_or_si128(_mm_subs_epu8(vb, va), _mm_subs_epu8(va, vb));
    }
    // All-ones lanes where the unit equals the run unit.
    __m128i Equal4(int64_t i, __m128i runUnit) const
    {
        if (ZeroUnit)
            return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(b + 4 * i)),
                                   _mm_loadu_si128(reinterpret_cast<__m128i const*>(a + 4 * i)));
        return _mm_cmpeq_epi32(Units4(i), runUnit);
    }
    void Prefetch(int64_t i) const
    {
        ::Prefetch(b + 4 * i, a + 4 * i);
    }
#endif
};

// Units read from a magnitude plane.
struct PlaneSource
{
    unsigned char const* p;

    uint32_t Unit(int64_t i) const
    {
        uint32_t w;
        std::memcpy(&w, p + 4 * i, 4);
        return w;
    }
#if defined(__SSE2__)
    __m128i Units4(int64_t i) const
    {
        return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 4 * i));
    }
    __m128i Equal4(int64_t i, __m128i runUnit) const
    {
        return _mm_cmpeq_epi32(Units4(i), runUnit);
    }
    void Prefetch(int64_t i) const
    {
        ::Prefetch(p + 4 * i, p + 4 * i + 256);
    }
#endif
};

// The run unit as the sources compare with it.
struct RunUnit
{
    uint32_t word;
#if defined(__SSE2__)
    __m128i four;
#endif
    explicit RunUnit(DiffUnit const& u)
        : word(UnitWord(u))
#if defined(__SSE2__)
        , four(_mm_set1_epi32(int(word)))
#endif
    {}
};

// Bit k set when unit i + k differs from the run unit, for the m <= 64 units from i on; no unit
// past them is read. Bits from m on are 0.
template <class Source> uint64_t LiteralMask(Source const& src, int64_t i, int m, RunUnit const& u)
{
    uint64_t equal = 0;
    int k = 0;
#if defined(__SSE2__)
    if (m == 64) {
        src.Prefetch(i);
        for (int q = 0; q < 4; ++q) {
            const int64_t j = i + 16 * q;
            const __m128i lo = _mm_packs_epi32(src.Equal4(j, u.four), src.Equal4(j + 4, u.four));
            const __m128i hi = _mm_packs_epi32(src.Equal4(j + 8, u.four), src.Equal4(j + 12, u.four));
            equal |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)))) << (16 * q);
        }
        return ~equal;
    }
    for (; k + 4 <= m; k += 4)
        equal |= uint64_t(unsigned(_mm_movemask_ps(_mm_castsi128_ps(src.Equal4(i + k, u.four))))) << k;
#endif
    for (; k < m; ++k)
        equal |= uint64_t(src.Unit(i + k) == u.word) << k;
    return ~equal & LowBits(m);
}

// How a stretch of units falls into blocks, counted from the bits of LiteralMask.
struct BlockCount
{
    uint64_t blocks = 0;
    uint64_t literals = 0; // units that go into literal blocks
    bool firstLiteral = false;
    bool lastLiteral = false;

    // The next m (1 to 64) units; bits from m on are 0.
    void Add(uint64_t literal, int m)
    {
        if (blocks == 0) {
            blocks = 1;
            firstLiteral = lastLiteral = literal & 1;
        }
        if (literal == 0 && !lastLiteral)
            return; // inside a run
        const uint64_t previous = literal << 1 | uint64_t(lastLiteral);
        blocks += uint64_t(PopCount((literal ^ previous) & LowBits(m)));
        literals += uint64_t(PopCount(literal));
        lastLiteral = (literal >> (m - 1)) & 1;
    }
};

// Appends to a byte vector through a small staging buffer: growing a vector byte by byte is slow,
// and resizing it ahead would zero bytes only to overwrite them.
class StageWriter
{
public:
    explicit StageWriter(std::vector<unsigned char>& out)
        : mOut(out)
    {}

    // Room for n <= kMaxRoom bytes; bytes past those committed may be written and are dropped.
    unsigned char* Room(size_t n)
    {
        if (mUsed + n > kStage)
            Flush();
        return mStage + mUsed;
    }
    void Commit(size_t n) { mUsed += n; }
    size_t Offset() const { return mOut.size() + mUsed; }

    // Rewrites a block count written earlier; a head never straddles a flush.
    void Patch(size_t head, uint64_t count)
    {
        if (head >= mOut.size())
            WriteBE32(mStage + (head - mOut.size()) + 1, count);
        else
            WriteBE32(mOut.data() + head + 1, count);
    }

    void Flush()
    {
        mOut.insert(mOut.end(), mStage, mStage + mUsed);
        mUsed = 0;
    }

private:
    static constexpr size_t kStage = 16384;
    std::vector<unsigned char>& mOut;
    size_t mUsed = 0;
    alignas(16) unsigned char mStage[kStage];
};

// The largest Room a cutter asks for: 64 units in whole 16-byte stores.
constexpr size_t kMaxRoom = 256;

// Writes into a region whose size is known. Bytes written past those committed stay inside the
// region (later writes replace them), so other threads may write the regions beside it; near its
// end the writes go through a small buffer.
class RegionWriter
{
public:
    RegionWriter(unsigned char* begin, unsigned char* end)
        : mBegin(begin)
        , mPos(begin)
        , mEnd(end)
    {}

    unsigned char* Room(size_t n)
    {
        mSpilled = size_t(mEnd - mPos) < n;
        return mSpilled ? mSpill : mPos;
    }
    void Commit(size_t n)
    {
        if (mSpilled) {
            if (n > size_t(mEnd - mPos))
                throw std::logic_error("image difference: a chunk outgrew its counted size");
            std::memcpy(mPos, mSpill, n);
        }
        mPos += n;
    }
    size_t Offset() const { return size_t(mPos - mBegin); }
    void Patch(size_t head, uint64_t count) { WriteBE32(mBegin + head + 1, count); }
    void Flush() {}
    bool Full() const { return mPos == mEnd; }

private:
    unsigned char* mBegin;
    unsigned char* mPos;
    unsigned char* mEnd;
    bool mSpilled = false;
    unsigned char mSpill[kMaxRoom];
};

// The blocks a cutter wrote, for joining chunks.
struct BlocksSummary
{
    uint64_t blocks = 0;
    uint64_t firstCount = 0;
    uint64_t lastCount = 0;
    size_t lastHead = 0; // offset of the last block's flag, from where the cutter began writing
};

// Turns units into blocks. A run head is written when the run ends; a literal head when the
// literal starts, its count when it ends. The first block may be left without a head: it goes on
// a block that an earlier chunk began.
template <class Writer> class BlockCutter
{
public:
    BlockCutter(Writer& writer, DiffUnit const& runUnit, bool firstHeadless)
        : mWriter(writer)
        , mRunUnit(runUnit)
        , mFirstHeadless(firstHeadless)
    {}

    RunUnit const& Unit() const { return mRunUnit; }

    // The m (1 to 64) units from i on, whose LiteralMask is given. Units up to i + m - 1 may be read.
    template <class Source> void Add(Source const& src, int64_t i, uint64_t literal, int m)
    {
        if (mType < 0)
            StartBlock(int(literal & 1));
        int k = 0;
        while (k < m) {
            if (mType == 0) {
                const uint64_t rest = literal >> k;
                if (rest == 0) {
                    mCount += uint64_t(m - k);
                    return;
                }
                const int n = __builtin_ctzll(rest);
                mCount += uint64_t(n);
                k += n;
                CloseBlock();
                StartBlock(1);
            } else {
                // A run unit follows the literal at bit m when m < 64.
                const uint64_t rest = ~literal >> k;
                const int n = rest ? __builtin_ctzll(rest) : 64 - k;
                CopyUnits(src, i + k, n, i + m);
                mCount += uint64_t(n);
                k += n;
                if (k < m) {
                    CloseBlock();
                    StartBlock(0);
                }
            }
        }
    }

    template <class Source> void AddRange(Source const& src, int64_t n)
    {
        for (int64_t i = 0; i < n; i += 64) {
            const int m = int(std::min<int64_t>(64, n - i));
            Add(src, i, LiteralMask(src, i, m, mRunUnit), m);
        }
    }

    BlocksSummary Finish()
    {
        if (mType >= 0) {
            if (mType == 0)
                WriteRunHead();
            mSummary.lastCount = mCount;
            mSummary.lastHead = mHead;
            CloseBlock();
        }
        mWriter.Flush();
        return mSummary;
    }

private:
    bool Headless() const { return mFirstHeadless && mSummary.blocks == 0; }

    void StartBlock(int type)
    {
        mType = type;
        mCount = 0;
        mHeadWritten = false;
        if (type == 1 && !Headless()) {
            mHead = mWriter.Offset();
            unsigned char* head = mWriter.Room(kHeadSize);
            head[0] = 1; // the count follows when the literal ends
            mWriter.Commit(kHeadSize);
            mHeadWritten = true;
        }
    }

    void WriteRunHead()
    {
        if (Headless() || mHeadWritten)
            return;
        mHead = mWriter.Offset();
        unsigned char* head = mWriter.Room(kHeadSize);
        head[0] = 0;
        WriteBE32(head + 1, mCount);
        mWriter.Commit(kHeadSize);
        mHeadWritten = true;
    }

    void CloseBlock()
    {
        if (mType == 0)
            WriteRunHead();
        else if (mHeadWritten)
            mWriter.Patch(mHead, mCount);
        if (mSummary.blocks++ == 0)
            mSummary.firstCount = mCount;
        mType = -1;
    }

    // n units from i on; units before end may be read.
    template <class Source> void CopyUnits(Source const& src, int64_t i, int n, int64_t end)
    {
        unsigned char* out = mWriter.Room(size_t(n + 3) / 4 * 16);
        int k = 0;
#if defined(__SSE2__)
        for (; k < n && i + k + 4 <= end; k += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), src.Units4(i + k));
#endif
        for (; k < n; ++k) {
            const uint32_t u = src.Unit(i + k);
            std::memcpy(out + 4 * k, &u, 4);
        }
        mWriter.Commit(size_t(n) * 4);
    }

    Writer& mWriter;
    RunUnit mRunUnit;
    bool mFirstHeadless;
    int mType = -1; // open block: -1 none, 0 run, 1 literal
    uint64_t mCount = 0;
    size_t mHead = 0;
    bool mHeadWritten = false;
    BlocksSummary mSummary;
};

// Calls fn(source, n) for each row piece of the walk's pixels [begin, end).
template <bool ZeroUnit, class Fn>
void ForEachPairPiece(unsigned char const* before, unsigned char const* after, RectWalk const& walk,
                      int64_t begin, int64_t end, Fn&& fn)
{
    walk.ForEachRowPiece(begin, end, [&](size_t offset, int64_t, int64_t n) {
        fn(PairSource<ZeroUnit>{before + offset, after + offset}, n);
    });
}

template <bool ZeroUnit>
BlockCount CountPixels(RunUnit const& u, unsigned char const* before, unsigned char const* after,
                       RectWalk const& walk, int64_t begin, int64_t end)
{
    BlockCount count;
    ForEachPairPiece<ZeroUnit>(before, after, walk, begin, end, [&](auto const& src, int64_t n) {
        for (int64_t i = 0; i < n; i += 64) {
            const int m = int(std::min<int64_t>(64, n - i));
            count.Add(LiteralMask(src, i, m, u), m);
        }
    });
    return count;
}

// Codes a chunk into a vector of its own while its blocks are counted. It gives up as soon as the
// chunk's stream is larger than the plain plane of the same pixels: a dense change (a fill, a
// clear, a wide stroke) then costs no coding that is thrown away, and when the stream is kept
// after all, because quiet pixels after it pay the excess back, the chunk is coded again.
// At most a window of blocks: 64 units and 65 heads.
constexpr size_t kCoderOvershoot = 64 * 4 + 65 * kHeadSize;

class ChunkCoder
{
public:
    ChunkCoder(std::vector<unsigned char>& out, DiffUnit const& runUnit)
        : mWriter(out)
        , mCutter(mWriter, runUnit, false)
        , mStart(out.size())
    {}

    // False once it gave up.
    template <class Source> bool Add(Source const& src, int64_t i, uint64_t literal, int m)
    {
        mCutter.Add(src, i, literal, m);
        mUnits += uint64_t(m);
        mGaveUp = mWriter.Offset() - mStart > 4 * mUnits;
        return !mGaveUp;
    }

    bool GaveUp() const { return mGaveUp; }
    BlocksSummary Finish() { return mCutter.Finish(); }

private:
    StageWriter mWriter;
    BlockCutter<StageWriter> mCutter;
    size_t mStart;
    uint64_t mUnits = 0;
    bool mGaveUp = false;
};

// The sign bits of n pixels that are pixels g.. of the walk, and their blocks counted; coded too
// while the cutter is given and keeps within its budget (cut short, it is dropped).
template <bool ZeroUnit>
void SignsAndCountPiece(PairSource<ZeroUnit> const& src, int64_t n, int64_t g, RunUnit const& u,
                        unsigned char* signs, BlockCount& count, ChunkCoder* coder)
{
    unsigned char const* b = src.b;
    unsigned char const* a = src.a;
    int64_t i = 0;
    if ((g & 1) && n > 0) {
        // The low half of a byte the previous pixel began.
        signs[g >> 1] |= static_cast<unsigned char>(SignNibble(b, a));
        const uint64_t literal = uint64_t(src.Unit(0) != u.word);
        count.Add(literal, 1);
        if (coder)
            coder->Add(src, 0, literal, 1);
        i = 1;
    }
    while (i < n) {
        const int m = int(std::min<int64_t>(64, n - i));
        uint64_t equal = 0;
        int k = 0;
#if defined(__SSE2__)
        Prefetch(b + 4 * i, a + 4 * i);
        for (; k + 4 <= m; k += 4) {
            const int64_t j = i + k;
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<__m128i const*>(b + 4 * j));
            const __m128i va = _mm_loadu_si128(reinterpret_cast<__m128i const*>(a + 4 * j));
            const int ge = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(vb, va), vb));
            unsigned char* s = signs + ((g + j) >> 1);
            s[0] = kReverse.v[ge & 0xFF];
            s[1] = kReverse.v[(ge >> 8) & 0xFF];
            const __m128i same =
                ZeroUnit
                    ? _mm_cmpeq_epi32(vb, va)
                    : _mm_cmpeq_epi32(_mm_or_si128(_mm_subs_epu8(vb, va), _mm_subs_epu8(va, vb)), u.four);
            equal |= uint64_t(unsigned(_mm_movemask_ps(_mm_castsi128_ps(same)))) << k;
        }
#endif
        for (; k < m; ++k) {
            const int64_t j = i + k;
            const unsigned nibble = SignNibble(b + 4 * j, a + 4 * j);
            if (((g + j) & 1) == 0)
                signs[(g + j) >> 1] = static_cast<unsigned char>(nibble << 4);
            else
                signs[(g + j) >> 1] |= static_cast<unsigned char>(nibble);
            equal |= uint64_t(src.Unit(j) == u.word) << k;
        }
        const uint64_t literal = ~equal & LowBits(m);
        count.Add(literal, m);
        if (coder && !coder->Add(src, i, literal, m))
            coder = nullptr;
        i += m;
    }
}

// Where each chunk's blocks go in the stream.
struct StreamLayout
{
    std::vector<size_t> offsets;   // chunk c writes [offsets[c], offsets[c + 1])
    std::vector<char> firstJoined; // chunk c's first block goes on a block begun before it
    uint64_t size = 4;             // of the whole stream

    explicit StreamLayout(std::vector<BlockCount> const& counts)
        : offsets(counts.size() + 1)
        , firstJoined(counts.size())
    {
        bool any = false;
        bool lastLiteral = false;
        for (size_t c = 0; c < counts.size(); ++c) {
            BlockCount const& k = counts[c];
            offsets[c] = size_t(size);
            if (k.blocks == 0)
                continue;
            firstJoined[c] = any && k.firstLiteral == lastLiteral;
            size += kHeadSize * (k.blocks - (firstJoined[c] ? 1 : 0)) + 4 * k.literals;
            any = true;
            lastLiteral = k.lastLiteral;
        }
        offsets[counts.size()] = size_t(size);
    }
};

// A block that runs over chunk edges has its head in the chunk where it begins; that head gets
// the counts of all its parts. lastHead of each summary is counted from its chunk's place.
void JoinHeads(std::vector<unsigned char>& stream, StreamLayout const& layout,
               std::vector<BlocksSummary> const& summaries)
{
    size_t head = 0;
    uint64_t count = 0;
    bool open = false;
    auto closeOpen = [&] {
        if (open)
            WriteBE32(stream.data() + head + 1, count);
    };
    for (size_t c = 0; c < summaries.size(); ++c) {
        BlocksSummary const& s = summaries[c];
        if (s.blocks == 0)
            continue;
        if (layout.firstJoined[c]) {
            count += s.firstCount;
            if (s.blocks == 1)
                continue;
        }
        closeOpen();
        head = layout.offsets[c] + s.lastHead;
        count = s.lastCount;
        open = true;
    }
    closeOpen();
}

// Writes the chunks of [0, units) at their places in the stream, which already has the layout's size.
template <class EncodeChunk>
void WriteChunks(std::vector<unsigned char>& stream, DiffUnit const& runUnit, StreamLayout const& layout,
                 int64_t units, int chunks, int team, EncodeChunk&& encodeChunk)
{
    std::memcpy(stream.data(), runUnit.data(), 4);
    std::vector<BlocksSummary> summaries(static_cast<size_t>(chunks));
    RunChunks(chunks, team, [&](int c) {
        RegionWriter writer(stream.data() + layout.offsets[size_t(c)],
                            stream.data() + layout.offsets[size_t(c) + 1]);
        BlockCutter<RegionWriter> cutter(writer, runUnit, layout.firstJoined[size_t(c)] != 0);
        encodeChunk(cutter, ChunkStart(units, c, chunks), ChunkStart(units, c + 1, chunks));
        summaries[size_t(c)] = cutter.Finish();
        if (!writer.Full())
            throw std::logic_error("image difference: a chunk fell short of its counted size");
    });

    JoinHeads(stream, layout, summaries);
}

int ChunksFor(int team)
{
    return team > 1 ? team * kChunksPerThread : 1;
}

// Gives the vector n bytes that are all about to be written: old bytes are not carried into a
// larger allocation, and bytes it already holds are not zeroed first.
void SizeForOverwrite(std::vector<unsigned char>& v, size_t n)
{
    if (v.capacity() < n)
        v.clear();
    v.resize(n);
}

void AppendRunUnit(std::vector<unsigned char>& stream, DiffUnit const& runUnit)
{
    stream.clear();
    stream.insert(stream.end(), runUnit.begin(), runUnit.end());
}

void EncodePlane(DiffUnit const& runUnit, unsigned char const* plane, int64_t units,
                 std::vector<unsigned char>& stream)
{
    AppendRunUnit(stream, runUnit);
    if (units <= 0)
        return;
    if (uint64_t(units) > kMaxBlockUnits)
        throw std::length_error("image difference: too many units for one stream");
    StageWriter writer(stream);
    BlockCutter<StageWriter> cutter(writer, runUnit, false);
    cutter.AddRange(PlaneSource{plane}, units);
    cutter.Finish();
}

// ---------------------------------------------------------------------------------------------
// Decoding and applying

// Walks the block heads of a stream, checking that each block lies inside it and is not empty.
// fn(flag, count, payload offset) is called for each block; a false from fn stops the walk.
// Returns the offset where the walk stopped, or 0 when a block is damaged.
template <class Fn> size_t WalkBlocks(unsigned char const* s, size_t size, Fn&& fn)
{
    size_t pos = 4;
    while (size - pos >= kHeadSize) {
        const unsigned char flag = s[pos];
        const uint32_t count = ReadBE32(s + pos + 1);
        if (count == 0)
            return 0;
        pos += kHeadSize;
        const size_t payload = pos;
        if (flag != 0) {
            if (uint64_t(count) * 4 > size - pos)
                return 0;
            pos += size_t(count) * 4;
        }
        if (!fn(flag, count, payload))
            return 0;
    }
    return pos;
}

bool DecodeUnits(unsigned char const* begin, unsigned char const* end, size_t maxUnits, bool exact,
                 DiffUnit& runUnit, std::vector<unsigned char>& plane)
{
    plane.clear();
    runUnit = DiffUnit{0, 0, 0, 0};
    if (begin == nullptr || end < begin || size_t(end - begin) < 4)
        return false;
    const size_t size = size_t(end - begin);
    const size_t limit = std::min<size_t>(maxUnits, plane.max_size() / 4);
    uint64_t total = 0;
    const size_t stop = WalkBlocks(begin, size, [&](unsigned char, uint32_t count, size_t) {
        total += count;
        return total <= limit;
    });
    if (stop == 0 || (exact && stop != size))
        return false;

    plane.resize(size_t(total) * 4);
    unsigned char* out = plane.data();
    WalkBlocks(begin, size, [&](unsigned char flag, uint32_t count, size_t payload) {
        if (flag != 0) {
            std::memcpy(out, begin + payload, size_t(count) * 4);
        } else {
            for (uint32_t k = 0; k < count; ++k)
                std::memcpy(out + 4 * size_t(k), begin, 4);
        }
        out += size_t(count) * 4;
        return true;
    });
    std::memcpy(runUnit.data(), begin, 4);
    return true;
}

// Applies n units to n pixels that are pixels g.. of the walk.
template <bool Redo>
void ApplyPiece(unsigned char* px, unsigned char const* units, int64_t n, int64_t g,
                unsigned char const* signs)
{
    // One pixel in 32-bit words: bytewise sums and differences without carries between bytes.
    auto one = [&](int64_t i) {
        const int64_t p = g + i;
        const unsigned nibble = (p & 1) ? signs[p >> 1] & 0xFu : unsigned(signs[p >> 1]) >> 4;
        const uint32_t set = kNibbleMask.v[nibble];
        uint32_t v, m;
        std::memcpy(&v, px + 4 * i, 4);
        std::memcpy(&m, units + 4 * i, 4);
        const uint32_t plus = ((v & 0x7F7F7F7Fu) + (m & 0x7F7F7F7Fu)) ^ ((v ^ m) & 0x80808080u);
        const uint32_t minus = ((v | 0x80808080u) - (m & 0x7F7F7F7Fu)) ^ ((v ^ ~m) & 0x80808080u);
        const uint32_t r = Redo ? (minus & set) | (plus & ~set) : (plus & set) | (minus & ~set);
        std::memcpy(px + 4 * i, &r, 4);
    };
    int64_t i = 0;
    if ((g & 1) && n > 0)
        one(i++);
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        unsigned char const* s = signs + ((g + i) >> 1);
        const __m128i set = _mm_set_epi64x(int64_t(kExpand.v[s[1]]), int64_t(kExpand.v[s[0]]));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(px + 4 * i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<__m128i const*>(units + 4 * i));
        const __m128i plus = _mm_add_epi8(v, m);
        const __m128i minus = _mm_sub_epi8(v, m);
        // A set sign bit adds on undo and subtracts on redo.
        const __m128i r = Redo ? _mm_or_si128(_mm_and_si128(set, minus), _mm_andnot_si128(set, plus))
                               : _mm_or_si128(_mm_and_si128(set, plus), _mm_andnot_si128(set, minus));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px + 4 * i), r);
    }
#endif
    for (; i < n; ++i)
        one(i);
}

// A pixel of the walk that moves forward without dividing, unless it crosses rows.
struct WalkCursor
{
    RectWalk const& walk;
    int64_t index;
    int64_t row;
    int64_t column;

    WalkCursor(RectWalk const& w, int64_t p)
        : walk(w)
        , index(p)
        , row(w.w > 0 ? p / w.w : 0)
        , column(w.w > 0 ? p % w.w : 0)
    {}

    size_t Offset() const
    {
        return (size_t(walk.y0 + row) * size_t(walk.imageWidth) + size_t(walk.x0 + column)) * 4;
    }

    void Advance(int64_t n)
    {
        index += n;
        column += n;
        if (column >= walk.w) {
            row += column / walk.w;
            column %= walk.w;
        }
    }
};

// Applies count units to the pixels from the cursor on, and moves it past them.
template <bool Redo>
void ApplyUnits(unsigned char* pixels, WalkCursor& at, int64_t count, unsigned char const* units,
                unsigned char const* signs)
{
    while (count > 0) {
        const int64_t n = std::min(count, at.walk.w - at.column);
        ApplyPiece<Redo>(pixels + at.Offset(), units, n, at.index, signs);
        units += 4 * n;
        count -= n;
        at.Advance(n);
    }
}

// A place in a stream from which applying can start: the block head and the units of the block
// that come before the place.
struct StreamMark
{
    size_t head;
    uint32_t taken;
    int64_t unit;
};

template <bool Redo>
void ApplyStreamRange(std::vector<unsigned char> const& stream, StreamMark const& from, int64_t end,
                      unsigned char* pixels, RectWalk const& walk, unsigned char const* signs)
{
    unsigned char const* s = stream.data();
    const bool zeroRunUnit = s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0;
    unsigned char repeated[4 * 64];
    if (!zeroRunUnit)
        for (int k = 0; k < 64; ++k)
            std::memcpy(repeated + 4 * k, s, 4);

    size_t pos = from.head;
    WalkCursor at(walk, from.unit);
    uint32_t skip = from.taken;
    while (at.index < end) {
        const unsigned char flag = s[pos];
        const uint32_t count = ReadBE32(s + pos + 1);
        const size_t payload = pos + kHeadSize;
        const int64_t n = std::min<int64_t>(int64_t(count) - skip, end - at.index);
        if (flag != 0) {
            ApplyUnits<Redo>(pixels, at, n, s + payload + 4 * size_t(skip), signs);
            pos = payload + size_t(count) * 4;
        } else if (zeroRunUnit) {
            at.Advance(n); // units of zero change nothing, whatever their signs
            pos = payload;
        } else {
            for (int64_t k = 0; k < n; k += 64)
                ApplyUnits<Redo>(pixels, at, std::min<int64_t>(64, n - k), repeated, signs);
            pos = payload;
        }
        skip = 0;
    }
}

template <bool Redo>
bool ApplyStream(std::vector<unsigned char> const& stream, std::vector<unsigned char> const& signs,
                 unsigned char* pixels, RectWalk const& walk)
{
    if (stream.size() < 4 || signs.size() != size_t((walk.area + 1) / 2))
        return false;
    // Check the whole stream before touching a pixel, marking places to start threads from.
    const int team = TeamFor(walk.area);
    const int64_t pieces = team > 1 ? int64_t(team) * 4 : 1;
    const int64_t stride = (walk.area + pieces - 1) / std::max<int64_t>(pieces, 1);
    std::vector<StreamMark> marks{{4, 0, 0}};
    int64_t g = 0;
    const size_t stop =
        WalkBlocks(stream.data(), stream.size(), [&](unsigned char, uint32_t count, size_t payload) {
            if (int64_t(count) > walk.area - g)
                return false;
            if (team > 1)
                for (int64_t next = int64_t(marks.size()) * stride; next < g + count && next < walk.area;
                     next += stride)
                    marks.push_back({payload - kHeadSize, uint32_t(next - g), next});
            g += count;
            return true;
        });
    if (stop != stream.size() || g != walk.area)
        return false;

    const int64_t markCount = int64_t(marks.size());
    // The pieces touch disjoint pixels, so their order does not matter.
    RunChunks(int(markCount), team, [&](int k) {
        const int64_t end = k + 1 < markCount ? marks[size_t(k + 1)].unit : walk.area;
        ApplyStreamRange<Redo>(stream, marks[size_t(k)], end, pixels, walk, signs.data());
    });
    return true;
}

template <bool Redo>
bool ApplyRaw(std::vector<unsigned char> const& magnitudes, std::vector<unsigned char> const& signs,
              unsigned char* pixels, RectWalk const& walk)
{
    if (magnitudes.size() != size_t(walk.area) * 4 || signs.size() != size_t((walk.area + 1) / 2))
        return false;
    const int team = TeamFor(walk.area);
    RunChunks(team, team, [&](int c) {
        const int64_t first = ChunkStart(walk.area, c, team);
        const int64_t end = ChunkStart(walk.area, c + 1, team);
        WalkCursor at(walk, first);
        ApplyUnits<Redo>(pixels, at, end - first, magnitudes.data() + 4 * first, signs.data());
    });
    return true;
}
} // namespace

void compute_sign_plane(unsigned char const* before, unsigned char const* after, int width,
                        BoundingBox<int> const& rect, std::vector<unsigned char>& signs)
{
    const RectWalk walk(width, rect);
    signs.clear();
    signs.resize(size_t((walk.area + 1) / 2));
    signs.shrink_to_fit();
    BuildPlanes<false>(before, after, walk, signs.data(), nullptr);
}

void compute_difference_planes(unsigned char const* before, unsigned char const* after, int width,
                               BoundingBox<int> const& rect, std::vector<unsigned char>& magnitudes,
                               std::vector<unsigned char>& signs)
{
    const RectWalk walk(width, rect);
    magnitudes.clear();
    signs.clear();
    magnitudes.resize(size_t(walk.area) * 4);
    signs.resize(size_t((walk.area + 1) / 2));
    magnitudes.shrink_to_fit();
    signs.shrink_to_fit();
    BuildPlanes<true>(before, after, walk, signs.data(), magnitudes.data());
}

void append_difference_planes(unsigned char const* before, unsigned char const* after, int width,
                              BoundingBox<int> const& rect, std::vector<unsigned char>& magnitudes,
                              std::vector<unsigned char>& signs)
{
    const RectWalk walk(width, rect);
    magnitudes.clear();
    signs.clear();
    magnitudes.reserve(size_t(walk.area) * 4);
    signs.reserve(size_t(walk.area / 2 + 1));
    magnitudes.resize(size_t(walk.area) * 4);
    signs.resize(size_t((walk.area + 1) / 2));
    BuildPlanes<true>(before, after, walk, signs.data(), magnitudes.data());
}

void encode_image_difference(DiffUnit const& runUnit, int64_t byteCount, std::vector<unsigned char>& stream,
                             unsigned char const* before, unsigned char const* after, int width,
                             BoundingBox<int> const& rect)
{
    const int64_t units = byteCount < 4 ? 0 : byteCount / 4;
    if (units == 0 || rect.IsEmpty()) {
        AppendRunUnit(stream, runUnit);
        return;
    }
    const RectWalk walk(width, rect);
    if (units > walk.area)
        throw std::invalid_argument("image difference: byte count beyond the rectangle");
    if (uint64_t(units) > kMaxBlockUnits)
        throw std::length_error("image difference: too many units for one stream");

    const bool zero = UnitWord(runUnit) == 0;
    auto encodeRange = [&](auto& cutter, int64_t begin, int64_t end) {
        auto add = [&](auto const& src, int64_t n) { cutter.AddRange(src, n); };
        if (zero)
            ForEachPairPiece<true>(before, after, walk, begin, end, add);
        else
            ForEachPairPiece<false>(before, after, walk, begin, end, add);
    };

    const int team = TeamFor(units);
    if (team == 1) {
        AppendRunUnit(stream, runUnit);
        StageWriter writer(stream);
        BlockCutter<StageWriter> cutter(writer, runUnit, false);
        encodeRange(cutter, 0, units);
        cutter.Finish();
        return;
    }
    const int chunks = ChunksFor(team);
    const RunUnit unit(runUnit);
    std::vector<BlockCount> counts(static_cast<size_t>(chunks));
    RunChunks(chunks, team, [&](int c) {
        const int64_t begin = ChunkStart(units, c, chunks);
        const int64_t end = ChunkStart(units, c + 1, chunks);
        counts[size_t(c)] = zero ? CountPixels<true>(unit, before, after, walk, begin, end)
                                 : CountPixels<false>(unit, before, after, walk, begin, end);
    });
    const StreamLayout layout(counts);
    SizeForOverwrite(stream, size_t(layout.size));
    WriteChunks(stream, runUnit, layout, units, chunks, team, encodeRange);
}

bool record_image_difference(DiffUnit const& runUnit, unsigned char const* before, unsigned char const* after,
                             int width, BoundingBox<int> const& rect, std::vector<unsigned char>& signs,
                             std::vector<unsigned char>& stream, std::vector<unsigned char>& magnitudes)
{
    const RectWalk walk(width, rect);
    const int64_t area = walk.area;
    if (uint64_t(area) > kMaxBlockUnits)
        throw std::length_error("image difference: too many units for one stream");
    SizeForOverwrite(signs, size_t((area + 1) / 2));
    signs.shrink_to_fit();

    // One pass gives the sign plane and the blocks the stream would have, and codes them while the
    // stream stays near the plain plane's size. One chunk is coded straight into the stream.
    const RunUnit unit(runUnit);
    const int team = TeamFor(area);
    const int chunks = ChunksFor(team);
    std::vector<BlockCount> counts(static_cast<size_t>(chunks));
    std::vector<std::vector<unsigned char>> parts(static_cast<size_t>(chunks));
    std::vector<BlocksSummary> summaries(static_cast<size_t>(chunks));
    std::vector<char> coded(static_cast<size_t>(chunks));
    if (chunks == 1)
        AppendRunUnit(stream, runUnit);
    RunChunks(chunks, team, [&](int c) {
        // Counted on this thread's stack: the chunks' counts share cache lines.
        BlockCount count;
        const int64_t begin = ChunkStart(area, c, chunks);
        const int64_t end = ChunkStart(area, c + 1, chunks);
        // A coder stops within a window of the plain plane's size, so the chunk's vector never
        // grows (copying itself) once given that; the pages it does not reach are never touched.
        if (chunks > 1)
            parts[size_t(c)].reserve(size_t(end - begin) * 4 + kCoderOvershoot);
        ChunkCoder coder(chunks == 1 ? stream : parts[size_t(c)], runUnit);
        ChunkCoder* coding = &coder;
        walk.ForEachRowPiece(begin, end, [&](size_t offset, int64_t g, int64_t n) {
            if (unit.word == 0)
                SignsAndCountPiece(PairSource<true>{before + offset, after + offset}, n, g, unit,
                                   signs.data(), count, coding);
            else
                SignsAndCountPiece(PairSource<false>{before + offset, after + offset}, n, g, unit,
                                   signs.data(), count, coding);
            if (coder.GaveUp())
                coding = nullptr;
        });
        counts[size_t(c)] = count;
        if (!coder.GaveUp()) {
            summaries[size_t(c)] = coder.Finish();
            coded[size_t(c)] = 1;
        } else {
            parts[size_t(c)] = std::vector<unsigned char>();
        }
    });

    const StreamLayout layout(counts);
    if (layout.size <= uint64_t(area) * 4) {
        magnitudes.clear();
        magnitudes.shrink_to_fit();
        if (chunks == 1 && coded[0]) {
            if (stream.size() != layout.size)
                throw std::logic_error("image difference: the stream is not the size counted");
            return false;
        }
        // The chunks' blocks go to their places; a chunk whose coding was given up is coded there.
        SizeForOverwrite(stream, size_t(layout.size));
        std::memcpy(stream.data(), runUnit.data(), 4);
        RunChunks(chunks, team, [&](int c) {
            unsigned char* place = stream.data() + layout.offsets[size_t(c)];
            unsigned char* end = stream.data() + layout.offsets[size_t(c) + 1];
            const bool joined = layout.firstJoined[size_t(c)] != 0;
            if (chunks > 1 && coded[size_t(c)]) {
                std::vector<unsigned char>& part = parts[size_t(c)];
                // A first block that goes on the block before it loses its head.
                const size_t skip = joined ? kHeadSize : 0;
                if (part.size() < skip || part.size() - skip != size_t(end - place))
                    throw std::logic_error("image difference: a chunk is not the size counted");
                std::memcpy(place, part.data() + skip, part.size() - skip);
                if (summaries[size_t(c)].blocks > 1)
                    summaries[size_t(c)].lastHead -= skip;
                part = std::vector<unsigned char>();
                return;
            }
            RegionWriter writer(place, end);
            BlockCutter<RegionWriter> cutter(writer, runUnit, joined);
            auto add = [&](auto const& src, int64_t n) { cutter.AddRange(src, n); };
            const int64_t begin = ChunkStart(area, c, chunks);
            const int64_t stop = ChunkStart(area, c + 1, chunks);
            if (unit.word == 0)
                ForEachPairPiece<true>(before, after, walk, begin, stop, add);
            else
                ForEachPairPiece<false>(before, after, walk, begin, stop, add);
            summaries[size_t(c)] = cutter.Finish();
            if (!writer.Full())
                throw std::logic_error("image difference: a chunk fell short of its counted size");
        });
        JoinHeads(stream, layout, summaries);
        return false;
    }

    // The stream would be larger than the plain plane.
    stream.clear();
    stream.shrink_to_fit();
    SizeForOverwrite(magnitudes, size_t(area) * 4);
    magnitudes.shrink_to_fit();
    RunChunks(team, team, [&](int c) {
        walk.ForEachRowPiece(ChunkStart(area, c, team), ChunkStart(area, c + 1, team),
                             [&](size_t offset, int64_t g, int64_t n) {
                                 MagnitudesPiece(before + offset, after + offset, n, g, magnitudes.data());
                             });
    });
    return true;
}

void encode_unit_buffer(DiffUnit const& runUnit, std::vector<unsigned char> const& plane,
                        std::vector<unsigned char>& stream)
{
    if (plane.size() % 4 != 0)
        throw std::invalid_argument("encode_unit_buffer: the plane is not made of whole units");
    EncodePlane(runUnit, plane.data(), int64_t(plane.size() / 4), stream);
}

void encode_unit_buffer_trimmed(DiffUnit const& runUnit, std::vector<unsigned char> const& plane,
                                std::vector<unsigned char>& stream)
{
    EncodePlane(runUnit, plane.data(), int64_t(plane.size() / 4), stream);
}

bool decode_unit_buffer(unsigned char const* begin, unsigned char const* end, size_t maxUnits,
                        DiffUnit& runUnit, std::vector<unsigned char>& plane)
{
    return DecodeUnits(begin, end, maxUnits, false, runUnit, plane);
}

bool decode_unit_buffer_exact(unsigned char const* begin, unsigned char const* end, size_t maxUnits,
                              DiffUnit& runUnit, std::vector<unsigned char>& plane)
{
    return DecodeUnits(begin, end, maxUnits, true, runUnit, plane);
}

bool apply_image_difference(std::vector<unsigned char> const& stream, std::vector<unsigned char> const& signs,
                            unsigned char* pixels, int width, BoundingBox<int> const& rect, bool redo)
{
    const RectWalk walk(width, rect);
    return redo ? ApplyStream<true>(stream, signs, pixels, walk)
                : ApplyStream<false>(stream, signs, pixels, walk);
}

bool apply_raw_difference(std::vector<unsigned char> const& magnitudes,
                          std::vector<unsigned char> const& signs, unsigned char* pixels, int width,
                          BoundingBox<int> const& rect, bool redo)
{
    const RectWalk walk(width, rect);
    return redo ? ApplyRaw<true>(magnitudes, signs, pixels, walk)
                : ApplyRaw<false>(magnitudes, signs, pixels, walk);
}

bool DiffStreamReader::Next(unsigned char const* stream, size_t size)
{
    if (stream == nullptr || size < 4)
        return false;
    size_t pos = mPosition;
    int flag = mFlag;
    uint32_t index = mIndex;
    uint32_t length = mLength;
    if (flag == -1) {
        if (pos > size || size - pos < kHeadSize)
            return false;
        flag = stream[pos];
        length = ReadBE32(stream + pos + 1);
        if (length == 0)
            return false;
        index = 0;
        pos += kHeadSize;
    }
    DiffUnit unit;
    if (flag == 0) {
        std::memcpy(unit.data(), stream, 4);
    } else {
        if (pos > size || size - pos < 4)
            return false;
        std::memcpy(unit.data(), stream + pos, 4);
        pos += 4;
    }
    if (++index == length) {
        flag = -1;
        index = 0;
        length = 0;
    }
    mUnit = unit;
    mPosition = pos;
    mFlag = flag;
    mIndex = index;
    mLength = length;
    return true;
}
