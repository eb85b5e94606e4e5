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

// Appends to a byte vector through a small staging buffer: growing a vector byte by byte is slow,
// and resizing it ahead would zero bytes only to overwrite them.
class StreamWriter
{
public:
    explicit StreamWriter(std::vector<unsigned char>& out)
        : mOut(out)
    {}

    // Room for n <= kStage bytes; Commit says how many were written.
    unsigned char* Reserve(size_t n)
    {
        if (mUsed + n > kStage)
            Flush();
        return mStage + mUsed;
    }
    void Commit(size_t n) { mUsed += n; }
    size_t Offset() const { return mOut.size() + mUsed; }

    // Rewrites a block count written earlier; a head never straddles a flush.
    void PatchCount(size_t head, uint64_t count)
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
#endif
};

// The blocks a chunk's encoder wrote, for joining the chunks into one stream.
struct BlocksSummary
{
    int64_t blocks = 0;
    int firstType = -1;
    uint64_t firstCount = 0;
    int lastType = -1;
    uint64_t lastCount = 0;
    size_t lastHead = 0; // offset of the last block's flag in the chunk's bytes
};

// Turns units into blocks. A run head is written when the run ends; a literal head is written
// with a placeholder count when the literal starts and completed when it ends.
class BlockEncoder
{
public:
    BlockEncoder(std::vector<unsigned char>& out, DiffUnit const& runUnit)
        : mWriter(out)
        , mRunUnit(UnitWord(runUnit))
#if defined(__SSE2__)
        , mRunUnit4(_mm_set1_epi32(int(mRunUnit)))
#endif
    {}

    // Pixels are taken in windows of 64: a bit mask tells which units equal the run unit, and
    // the blocks are cut at its changes of value.
    template <class Source> void Encode(Source const& src, int64_t n)
    {
        int64_t i = 0;
#if defined(__SSE2__)
        for (; i + 64 <= n; i += 64) {
            const uint64_t equal = Mask64(src, i);
            if (equal == ~uint64_t(0) && mType == 0)
                mCount += 64; // inside a long run
            else
                Cut(src, i, equal, 64);
        }
#endif
        while (i < n) {
            const int m = int(std::min<int64_t>(64, n - i));
            Cut(src, i, MaskTail(src, i, m), m);
            i += m;
        }
    }

    BlocksSummary Finish()
    {
        CloseBlock();
        mWriter.Flush();
        return mSummary;
    }

private:
#if defined(__SSE2__)
    // Bit k set when unit i + k equals the run unit, for 64 units.
    template <class Source> uint64_t Mask64(Source const& src, int64_t i) const
    {
        uint64_t mask = 0;
        for (int q = 0; q < 4; ++q) {
            const int64_t j = i + 16 * q;
            const __m128i lo = _mm_packs_epi32(src.Equal4(j, mRunUnit4), src.Equal4(j + 4, mRunUnit4));
            const __m128i hi = _mm_packs_epi32(src.Equal4(j + 8, mRunUnit4), src.Equal4(j + 12, mRunUnit4));
            mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)))) << (16 * q);
        }
        return mask;
    }
#endif

    // The same for the m < 64 units from i on, without reading past them.
    template <class Source> uint64_t MaskTail(Source const& src, int64_t i, int m) const
    {
        uint64_t mask = 0;
        int k = 0;
#if defined(__SSE2__)
        for (; k + 4 <= m; k += 4)
            mask |= uint64_t(unsigned(_mm_movemask_ps(_mm_castsi128_ps(src.Equal4(i + k, mRunUnit4))))) << k;
#endif
        for (; k < m; ++k)
            mask |= uint64_t(src.Unit(i + k) == mRunUnit) << k;
        return mask;
    }

    // Adds the m units from i on, whose run-unit mask is given, to the blocks.
    template <class Source> void Cut(Source const& src, int64_t i, uint64_t equal, int m)
    {
        int k = 0;
        while (k < m) {
            const bool run = (equal >> k) & 1;
            const uint64_t change = (run ? ~equal : equal) >> k;
            const int length = std::min(change ? __builtin_ctzll(change) : 64 - k, m - k);
            if (run) {
                if (mType != 0) {
                    CloseBlock();
                    mType = 0;
                }
            } else {
                if (mType != 1)
                    OpenLiteral();
                CopyUnits(src, i + k, length);
            }
            mCount += uint64_t(length);
            k += length;
        }
    }

    void OpenLiteral()
    {
        CloseBlock();
        mType = 1;
        mHead = mWriter.Offset();
        unsigned char* head = mWriter.Reserve(kHeadSize);
        head[0] = 1;
        WriteBE32(head + 1, 0); // completed when the literal ends
        mWriter.Commit(kHeadSize);
    }

    template <class Source> void CopyUnits(Source const& src, int64_t i, int n)
    {
        int k = 0;
#if defined(__SSE2__)
        for (; k + 4 <= n; k += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mWriter.Reserve(16)), src.Units4(i + k));
            mWriter.Commit(16);
        }
#endif
        for (; k < n; ++k) {
            const uint32_t u = src.Unit(i + k);
            std::memcpy(mWriter.Reserve(4), &u, 4);
            mWriter.Commit(4);
        }
    }

    void CloseBlock()
    {
        if (mType < 0)
            return;
        if (mType == 0) {
            mHead = mWriter.Offset();
            unsigned char* head = mWriter.Reserve(kHeadSize);
            head[0] = 0;
            WriteBE32(head + 1, mCount);
            mWriter.Commit(kHeadSize);
        } else {
            mWriter.PatchCount(mHead, mCount);
        }
        if (mSummary.blocks++ == 0) {
            mSummary.firstType = mType;
            mSummary.firstCount = mCount;
        }
        mSummary.lastType = mType;
        mSummary.lastCount = mCount;
        mSummary.lastHead = mHead;
        mType = -1;
        mCount = 0;
    }

    StreamWriter mWriter;
    uint32_t mRunUnit;
#if defined(__SSE2__)
    __m128i mRunUnit4;
#endif
    int mType = -1; // open block: -1 none, 0 run, 1 literal
    uint64_t mCount = 0;
    size_t mHead = 0;
    BlocksSummary mSummary;
};

template <bool ZeroUnit>
void EncodePixels(BlockEncoder& encoder, unsigned char const* before, unsigned char const* after,
                  RectWalk const& walk, int64_t begin, int64_t end)
{
    walk.ForEachRowPiece(begin, end, [&](size_t offset, int64_t, int64_t n) {
        encoder.Encode(PairSource<ZeroUnit>{before + offset, after + offset}, n);
    });
}

// Appends the chunks' blocks to the stream, joining a chunk's first block to the block before it
// when both are runs or both literals, so the stream is the one a single pass would write.
void JoinChunks(std::vector<unsigned char>& stream, std::vector<std::vector<unsigned char>> const& parts,
                std::vector<BlocksSummary> const& summaries)
{
    size_t total = stream.size();
    for (auto const& p : parts)
        total += p.size();
    stream.reserve(total);

    int lastType = -1;
    uint64_t lastCount = 0;
    size_t lastHead = 0;
    for (size_t c = 0; c < parts.size(); ++c) {
        BlocksSummary const& s = summaries[c];
        std::vector<unsigned char> const& part = parts[c];
        if (s.blocks == 0)
            continue;
        const size_t base = stream.size();
        size_t skip = 0;
        if (lastType == s.firstType) {
            lastCount += s.firstCount;
            WriteBE32(stream.data() + lastHead + 1, lastCount);
            skip = kHeadSize;
        }
        stream.insert(stream.end(), part.begin() + std::ptrdiff_t(skip), part.end());
        if (skip != 0 && s.blocks == 1)
            continue;
        lastType = s.lastType;
        lastCount = s.lastCount;
        lastHead = base + s.lastHead - skip;
    }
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
    BlockEncoder encoder(stream, runUnit);
    encoder.Encode(PlaneSource{plane}, units);
    encoder.Finish();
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
    AppendRunUnit(stream, runUnit);
    const int64_t units = byteCount < 4 ? 0 : byteCount / 4;
    if (units == 0 || rect.IsEmpty())
        return;
    const RectWalk walk(width, rect);
    if (units > walk.area)
        throw std::invalid_argument("image difference: byte count beyond the rectangle");
    if (uint64_t(units) > kMaxBlockUnits)
        throw std::length_error("image difference: too many units for one stream");

    const bool zero = UnitWord(runUnit) == 0;
    auto encodeRange = [&](BlockEncoder& encoder, int64_t begin, int64_t end) {
        if (zero)
            EncodePixels<true>(encoder, before, after, walk, begin, end);
        else
            EncodePixels<false>(encoder, before, after, walk, begin, end);
    };

    const int team = TeamFor(units);
    if (team == 1) {
        BlockEncoder encoder(stream, runUnit);
        encodeRange(encoder, 0, units);
        encoder.Finish();
        return;
    }
    std::vector<std::vector<unsigned char>> parts(static_cast<size_t>(team));
    std::vector<BlocksSummary> summaries(static_cast<size_t>(team));
    RunChunks(team, team, [&](int c) {
        BlockEncoder encoder(parts[size_t(c)], runUnit);
        encodeRange(encoder, ChunkStart(units, c, team), ChunkStart(units, c + 1, team));
        summaries[size_t(c)] = encoder.Finish();
    });
    JoinChunks(stream, parts, summaries);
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
