/*
 * Implements Image on an aligned buffer from allocate_pixels, released through free_pixels. Fills,
 * copies and drawing address rows with mWidth, the logical width, as the stride. Resize and
 * TakeBuffer replace the buffer, reset the clear colour and report the whole logical area through
 * AddDirtyRect. SetSampleFactor only shrinks the logical size inside the same buffer. AddDirtyRect
 * clips to the logical area, grows mDirtyBox and tells the listeners; the bulk clears and copies
 * do not, so their callers mark dirt themselves. Large clears and region copies share their rows
 * across an OpenMP team.
 */
#include "common/painter/image/image.h"

#include "common/painter/image/channel_math.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/image/mix_kernels.h"

#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <omp.h>
#include <ostream>
#include <stdexcept>

namespace
{
// This is both the buffer's alignment and the byte block that every allocation size is rounded up
// to.
constexpr size_t kPixelAlignment = 32;

// From this many pixels a clear or a copy runs on a team: the images it is used on between render
// passes are out of cache, where one thread cannot draw the memory bandwidth that a team can. Below it,
// waking the team costs more than it saves.
constexpr int64_t kMinTeamPixels = int64_t(1) << 18;

// True when one byte value repeated four times makes the pixel, so memset can write it; fully
// transparent black (all 0) and opaque white (all 255) qualify.
inline bool AllBytesEqual(ColorAucPremultiplied c)
{
    return c.b == c.g && c.g == c.r && c.r == c.a;
}
} // namespace

unsigned char* allocate_pixels(int64_t count)
{
    if (count == 0)
        return nullptr;
    // The bound keeps count * 4 plus the rounding below from wrapping size_t.
    if (count < 0 || uint64_t(count) > (std::numeric_limits<size_t>::max() - kPixelAlignment) / 4)
        throw std::bad_alloc();
    // Rounded up to whole 32-byte blocks, so vector loads of a last partial block stay inside.
    const size_t bytes = (size_t(count) * 4 + kPixelAlignment - 1) & ~(kPixelAlignment - 1);
    // For a count of 10, the 40 bytes round up to 64; a count of 8 gives exactly 32.
    void* block = nullptr;
    // Memory from posix_memalign belongs to the C allocator, which is why free_pixels releases it
    // with std::free.
    if (posix_memalign(&block, kPixelAlignment, bytes) != 0 || !block)
        throw std::bad_alloc();
    return static_cast<unsigned char*>(block);
}

void free_pixels(unsigned char* pixels)
{
    // std::free ignores a null pointer, so images without a buffer need no check.
    std::free(pixels);
}

// Each constructor path starts with its own empty listener list, so mpChangedCallbacks is set
// before any member function runs.
Image::Image()
    : mpChangedCallbacks(std::make_unique<ChangedCallbacks>())
{}

Image::Image(int width, int height)
    : Image()
{
    Resize(width, height);
}

// mpPixels keeps its null default until the allocation in the body, so a std::bad_alloc there
// leaves nothing to free.
Image::Image(Image const& other)
    : mPixelsCount(other.mPixelsCount)
    , mWidth(other.mWidth)
    , mHeight(other.mHeight)
    , mAllocatedWidth(other.mAllocatedWidth)
    , mAllocatedHeight(other.mAllocatedHeight)
    , mSampleFactor(other.mSampleFactor)
    , mOpacity(other.mOpacity)
    , mClearColor(other.mClearColor)
    , mDirtyBox(other.mDirtyBox)
    , mDirty(other.mDirty)
    , mpChangedCallbacks(std::make_unique<ChangedCallbacks>(*other.mpChangedCallbacks))
{
    mpPixels = allocate_pixels(mPixelsCount);
    // The whole buffer, not only the logical area, so no pixel is left uninitialised.
    if (mpPixels)
        std::memset(mpPixels, 0, size_t(mPixelsCount) * 4);
}

// Other ends as a 0x0 image with no buffer and with the fresh defaults delegated here. It keeps
// its own listener list, because Swap does not exchange lists.
Image::Image(Image&& other) noexcept
    : Image()
{
    Swap(other);
}

// The argument is taken by value, so the copy or move is made at the call site and the swap itself
// cannot throw. The old contents leave with the parameter, and this image keeps its listeners.
Image& Image::operator=(Image other) noexcept
{
    Swap(other);
    return *this;
}

Image::~Image()
{
    mpChangedCallbacks.reset();
    free_pixels(mpPixels);
}

void Image::Resize(int width, int height)
{
    // A negative size is reported as std::bad_alloc, the same exception an oversized request
    // gives.
    if (width < 0 || height < 0)
        throw std::bad_alloc();
    const int64_t count = int64_t(width) * int64_t(height);
    // mPixelsCount is an int; for example, 50000 x 50000 is 2.5e9 pixels and throws.
    if (count > std::numeric_limits<int>::max())
        throw std::bad_alloc();

    // Allocate before touching anything, so a failure leaves the image as it was.
    unsigned char* pixels = allocate_pixels(count);
    free_pixels(mpPixels);
    mpPixels = pixels;
    if (mpPixels)
        std::memset(mpPixels, 0, size_t(count) * 4);

    // A resize drops any reduced resolution: the logical and allocated sizes become equal.
    mSampleFactor = 1.0f;
    mWidth = mAllocatedWidth = width;
    mHeight = mAllocatedHeight = height;
    mPixelsCount = int(count);
    mClearColor = Color();
    mDirtyBox.Reset();
    // With a width or height of 0 the rectangle is empty, and AddDirtyRect returns without setting
    // mDirty or calling listeners.
    AddDirtyRect(0, 0, width - 1, height - 1);
}

// mpChangedCallbacks is left out, so each image keeps the listeners that were registered on it.
void Image::Swap(Image& other) noexcept
{
    std::swap(mpPixels, other.mpPixels);
    std::swap(mPixelsCount, other.mPixelsCount);
    std::swap(mWidth, other.mWidth);
    std::swap(mHeight, other.mHeight);
    std::swap(mAllocatedWidth, other.mAllocatedWidth);
    std::swap(mAllocatedHeight, other.mAllocatedHeight);
    std::swap(mSampleFactor, other.mSampleFactor);
    std::swap(mOpacity, other.mOpacity);
    std::swap(mClearColor, other.mClearColor);
    std::swap(mDirtyBox, other.mDirtyBox);
    std::swap(mDirty, other.mDirty);
}

void Image::TakeBuffer(Image& other)
{
    // Swap exchanges opacity and the dirty flag as well, but these belong to this image rather
    // than to the buffer, so they are saved and restored.
    const float opacity = mOpacity;
    const bool dirty = mDirty;
    Swap(other);
    mOpacity = opacity;
    mDirty = dirty;
    // The sizes taken with the buffer are treated as full resolution, the same as after Resize.
    mSampleFactor = 1.0f;
    mClearColor = Color();
    mDirtyBox.Reset();
    AddDirtyRect(0, 0, mWidth - 1, mHeight - 1);
}

void Image::SetSampleFactor(float factor)
{
    // 2^31 is the first float whose integer part no int holds; the comparisons also refuse NaN.
    if (!(factor >= 1.0f && factor < 2147483648.0f))
        throw std::invalid_argument("Image::SetSampleFactor: the factor must be at least 1");
    mSampleFactor = factor;
    const float scale = 1.0f / factor;
    // Example: an allocated width of 1000 at factor 3 gives 333.33, so the logical width is 333;
    // factor 1 leaves 1000.
    const float w = float(mAllocatedWidth) * scale;
    const float h = float(mAllocatedHeight) * scale;
    // Sizes beyond 2^24 round in float and could come out above the buffer.
    mWidth = w < float(mAllocatedWidth) ? int(w) : mAllocatedWidth;
    mHeight = h < float(mAllocatedHeight) ? int(h) : mAllocatedHeight;
}

void Image::FillPixels(Color* first, int64_t count, Color colour)
{
    if (count <= 0)
        return;
    // All-zero or all-255 pixels take this path.
    if (AllBytesEqual(colour)) {
        std::memset(static_cast<void*>(first), colour.a, size_t(count) * 4);
        return;
    }
    // The C library's wide-character fill stores one 32-bit word a pixel with the string
    // instructions, as memset does bytes; a loop over four-byte structures stores a byte at a time.
    static_assert(sizeof(wchar_t) == sizeof(Color), "a wide character is one pixel");
    // The pixel's bytes are copied into the word rather than cast, so wmemset repeats them in
    // their memory order.
    wchar_t word;
    std::memcpy(&word, &colour, sizeof(word));
    std::wmemset(reinterpret_cast<wchar_t*>(first), word, size_t(count));
}

void Image::Clear(Color colour)
{
    // The colour is remembered even when there is no buffer to fill.
    mClearColor = colour;
    if (mpPixels)
        FillPixels(GetColors(), mPixelsCount, colour);
}

void Image::Clear(BoundingBox<int> const& box, Color colour)
{
    if (box.IsEmpty())
        return;
    // The box is inclusive: x0 = 2 and x1 = 5 give rows of 4 pixels.
    const int64_t rowLength = int64_t(box.x1) - box.x0 + 1;
    const int64_t pixels = rowLength * (int64_t(box.y1) - box.y0 + 1);
    // A small box (a band of a composition, run by a team member) opens no parallel region.
    if (pixels < kMinTeamPixels) {
        for (int y = box.y0; y <= box.y1; ++y)
            FillPixels(GetColors() + int64_t(y) * mWidth + box.x0, rowLength, colour);
        return;
    }
#pragma omp parallel for schedule(static)
    for (int y = box.y0; y <= box.y1; ++y)
        FillPixels(GetColors() + int64_t(y) * mWidth + box.x0, rowLength, colour);
}

void Image::CopyFrom(Image const& other)
{
    // The whole allocated buffer is copied, beyond the logical area too, which is why the counts
    // must match. A self-copy is skipped because memcpy must not overlap.
    Q_ASSERT(mPixelsCount == other.mPixelsCount);
    if (mpPixels && other.mpPixels && this != &other)
        std::memcpy(mpPixels, other.mpPixels, size_t(mPixelsCount) * 4);
    // The clear colour follows the source even when no pixels were copied.
    mClearColor = other.mClearColor;
}

void Image::CopyRegionFrom(Image const& src, BoundingBox<int> const& box)
{
    Q_ASSERT(src.mWidth == mWidth);
    if (box.IsEmpty())
        return;
    // x0 = 10 and x1 = 19 give 40 bytes a row.
    const size_t rowBytes = (size_t(int64_t(box.x1) - box.x0) + 1) * 4;
    const int64_t pixels = int64_t(rowBytes / 4) * (int64_t(box.y1) - box.y0 + 1);
#pragma omp parallel for schedule(static) if (pixels >= kMinTeamPixels)
    for (int y = box.y0; y <= box.y1; ++y) {
        const int64_t offset = int64_t(y) * mWidth + box.x0;
        // memmove is used because src may be this image, in which case each row overlaps itself
        // exactly.
        std::memmove(GetColors() + offset, src.GetColors() + offset, rowBytes);
    }
}

void Image::CopyBlockFrom(Image const& src, int srcX, int srcY, BoundingBox<int> const& dst)
{
    const int w = dst.GetWidth();
    const int h = dst.GetHeight();
    for (int j = 0; j < h; ++j) {
        Color* out = GetColors() + int64_t(dst.y0 + j) * mWidth + dst.x0;
        Color const* in = src.GetColors() + int64_t(srcY + j) * src.mWidth + srcX;
        // Neither rectangle is clipped; the caller keeps the block inside both images. memmove
        // allows src to be this image.
        std::memmove(out, in, size_t(w) * 4);
    }
}

void Image::CopyPixelsFrom(Image const& src, ImageOneFrame_PixelsIndicesIterator const* it)
{
    if (!it)
        return;
    Color* out = GetColors();
    Color const* in = src.GetColors();
    // Each index is used in both images, so they must share one layout.
    it->ForEach([out, in](int i) { out[i] = in[i]; });
}

void Image::FillCheckerboard(int cell, Color first, Color second)
{
    // A checkerboard is no single colour, so the clear colour goes back to the default.
    mClearColor = Color();
    for (int y = 0; y < mHeight; ++y) {
        Color* row = GetColors() + int64_t(y) * mWidth;
        for (int x = 0; x < mWidth; ++x)
            row[x] = ((x / cell + y / cell) & 1) ? first : second;
    }
}

// Bresenham's line through both endpoints in any direction. sx and sy pick the direction, and
// error tracks the distance from the ideal line. Endpoints may lie outside the image; only pixels
// inside the logical area are written.
void Image::DrawLine(int x0, int y0, int x1, int y1, Color colour)
{
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int error = dx - dy;
    int x = x0;
    int y = y0;
    for (;;) {
        if (x >= 0 && x < mWidth && y >= 0 && y < mHeight)
            SetColor(x, y, colour);
        if (x == x1 && y == y1)
            break;
        // Both tests use e from before either update. From (0,0) to (4,2): dx 4, dy 2, error 2.
        // The line visits (0,0), (1,1), (2,1), (3,2) and (4,2), then stops at the endpoint.
        const int e = 2 * error;
        if (e >= -dy) {
            error -= dy;
            x += sx;
        }
        if (e <= dx) {
            error += dx;
            y += sy;
        }
    }
}

void Image::DrawRectangle(int x, int y, int width, int height, Color colour)
{
    // The corners are inclusive: x = 0 with width 3 gives right = 2. Each corner is drawn twice.
    const int right = x + width - 1;
    const int bottom = y + height - 1;
    DrawLine(x, y, right, y, colour);
    DrawLine(right, y, right, bottom, colour);
    DrawLine(right, bottom, x, bottom, colour);
    DrawLine(x, bottom, x, y, colour);
}

// A rectangle entirely outside the logical area changes nothing and calls no listener.
void Image::AddDirtyRect(int x0, int y0, int x1, int y1)
{
    x1 = std::min(x1, mWidth - 1);
    x0 = std::max(x0, 0);
    if (x1 < x0)
        return;
    y1 = std::min(y1, mHeight - 1);
    y0 = std::max(y0, 0);
    if (y1 < y0)
        return;
    const BoundingBox<int> rect(x0, y0, x1, y1);
    mDirtyBox.Add(rect);
    mDirty = true;
    // Listeners get only this call's clipped rectangle, not the accumulated mDirtyBox.
    mpChangedCallbacks->Process("", rect);
}

void Image::ResetDirtyBox()
{
    mDirty = false;
    mDirtyBox.Reset();
}

void Image::AddChangedCallback(QThread* thread, std::function<void(BoundingBox<int>)> const& callback,
                               bool callNow)
{
    // With callNow, the new listener is told that the whole logical area changed.
    const BoundingBox<int> whole(0, 0, mWidth - 1, mHeight - 1);
    mpChangedCallbacks->AddAndExecute("", thread, callback, callNow, whole);
}

void Image::CopyChangedCallbacksTo(Image& other) const
{
    if (&other == this)
        return;
    // The new list holds this image's records and replaces any listeners other had before.
    other.mpChangedCallbacks = std::make_unique<ChangedCallbacks>(*mpChangedCallbacks);
}

void Image::PremultiplyAlpha()
{
    Color* c = GetColors();
    // This runs over every allocated pixel, not only the logical area; each colour byte is scaled
    // by the alpha fraction and truncated.
    for (int i = 0; i < mPixelsCount; ++i) {
        const float f = float(c[i].a) * kInv255;
        c[i].b = (unsigned char)int(std::min(float(c[i].b) * f, 255.0f));
        c[i].g = (unsigned char)int(std::min(float(c[i].g) * f, 255.0f));
        c[i].r = (unsigned char)int(std::min(float(c[i].r) * f, 255.0f));
    }
}

void Image::UnpremultiplyAlpha()
{
    Color* c = GetColors();
    for (int i = 0; i < mPixelsCount; ++i) {
        // Pixels with alpha 0 are left as they are, since the factor would divide by zero.
        if (c[i].a == 0)
            continue;
        // Example: alpha 128 and red 64 give a factor of about 1.992, so 127.5 truncates to 127.
        // The 255 bound catches colour bytes above their alpha.
        const float f = 255.0f / float(c[i].a);
        c[i].b = (unsigned char)int(std::min(float(c[i].b) * f, 255.0f));
        c[i].g = (unsigned char)int(std::min(float(c[i].g) * f, 255.0f));
        c[i].r = (unsigned char)int(std::min(float(c[i].r) * f, 255.0f));
    }
}

bool Image::IsTransparent() const
{
    // Only the logical area is checked; pixels beyond it in a sampled-down buffer are ignored.
    for (int y = 0; y < mHeight; ++y) {
        Color const* row = GetColors() + int64_t(y) * mWidth;
        for (int x = 0; x < mWidth; ++x) {
            if (row[x].a != 0)
                return false;
        }
    }
    return true;
}

void Image::MixImage(Image const* src, ColorMixMode::Enum mode, BoundingBox<int> const& box)
{
    // The table is built once, on the first call; function-local static initialisation is
    // thread-safe in C++11.
    static const MixImageTable table = MakeMixImageTable();
    SelectMixKernel(table, mode)(this, src, box);
}

void Image::MixImagePixels(Image const* src, ColorMixMode::Enum mode,
                           ImageOneFrame_PixelsIndicesIterator const* it)
{
    static const MixImagePixelsTable table = MakeMixImagePixelsTable();
    SelectMixKernel(table, mode)(this, src, it);
}

// Channels are printed red first, although memory holds them blue first.
std::ostream& operator<<(std::ostream& out, Image const& image)
{
    out << "Image[" << image.GetWidth() << ", " << image.GetHeight() << "]" << std::endl;
    for (int y = 0; y < image.GetHeight(); ++y) {
        out << "  [" << y << "]:";
        for (int x = 0; x < image.GetWidth(); ++x) {
            const Image::Color c = image.GetColor(x, y);
            out << " (" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")'";
        }
        out << std::endl;
    }
    return out;
}
