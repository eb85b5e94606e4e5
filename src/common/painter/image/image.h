#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/base/callbacks.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/color_mix_mode.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>

class QThread;
struct ImageOneFrame_PixelsIndicesIterator;

// Pixel buffers are 32-byte aligned so vector loops can use aligned loads and stores. A count of 0
// gives a null buffer; a negative count, a byte count that does not fit, or a refusal of the heap
// throws std::bad_alloc. The buffer is not initialised.
unsigned char* allocate_pixels(int64_t count);
void free_pixels(unsigned char* pixels);

// The pixel store of the painting framework: premultiplied BGRA, 4 bytes a pixel, rows of width
// pixels. The logical size may be smaller than the allocated one (see SetSampleFactor). Changes are
// collected in a dirty box and announced to listeners, each in the thread it asked for.
class Image
{
public:
    typedef ColorAucPremultiplied Color;
    typedef Callbacks_Impl<CALLBACKS_THREAD_AWARE, BoundingBox<int> const> ChangedCallbacks;

    Image();
    Image(int width, int height);
    // Copies sizes, state and listeners (shared records) but not the pixels: the copy is blank.
    Image(Image const& other);
    // Moves never throw, so containers move images instead of copying them blank. The new image
    // gets a fresh, empty listener list; running out of memory for it ends the program.
    Image(Image&& other) noexcept;
    Image& operator=(Image other) noexcept;
    virtual ~Image();

    // Replaces the buffer by a zero-filled one of the given size and marks the whole image dirty.
    // On std::bad_alloc the image keeps its old buffer and sizes.
    void Resize(int width, int height);
    // Exchanges pixels, sizes and dirty state; the listener lists stay with their images.
    void Swap(Image& other) noexcept;
    // What Resize does, with the buffer of an image made beforehand (at its sample factor 1):
    // takes its pixels and sizes (it gets this image's), keeps this image's opacity and clear
    // colour reset as Resize does, and reports the whole image changed. Allocates no pixels.
    void TakeBuffer(Image& other);

    // None of these marks anything dirty.
    void Clear(Color colour);
    void Clear(BoundingBox<int> const& box, Color colour);
    void CopyFrom(Image const& other);
    void CopyRegionFrom(Image const& src, BoundingBox<int> const& box);
    void CopyBlockFrom(Image const& src, int srcX, int srcY, BoundingBox<int> const& dst);
    void CopyPixelsFrom(Image const& src, ImageOneFrame_PixelsIndicesIterator const* it);
    void FillCheckerboard(int cell, Color first, Color second);
    void DrawLine(int x0, int y0, int x1, int y1, Color colour);
    void DrawRectangle(int x, int y, int width, int height, Color colour);

    void AddDirtyRect(int x0, int y0, int x1, int y1);
    void ResetDirtyBox();
    void AddChangedCallback(QThread* thread, std::function<void(BoundingBox<int>)> const& callback,
                            bool callNow);
    void CopyChangedCallbacksTo(Image& other) const;
    ChangedCallbacks& GetChangedCallbacks() { return *mpChangedCallbacks; }

    void PremultiplyAlpha();
    void UnpremultiplyAlpha();
    bool IsTransparent() const;

    // Mixes src onto this image in the given mode, inside box or at the listed pixels. Neither
    // clips nor marks dirty; a mode outside the enumeration mixes as NORMAL.
    void MixImage(Image const* src, ColorMixMode::Enum mode, BoundingBox<int> const& box);
    void MixImagePixels(Image const* src, ColorMixMode::Enum mode,
                        ImageOneFrame_PixelsIndicesIterator const* it);

    unsigned char* GetPixels() { return mpPixels; }
    unsigned char const* GetPixels() const { return mpPixels; }
    Color* GetColors() { return reinterpret_cast<Color*>(mpPixels); }
    Color const* GetColors() const { return reinterpret_cast<Color const*>(mpPixels); }
    Color GetColor(int x, int y) const { return GetColors()[int64_t(y) * mWidth + x]; }
    void SetColor(int x, int y, Color c) { GetColors()[int64_t(y) * mWidth + x] = c; }

    int GetPixelsCount() const { return mPixelsCount; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetAllocatedWidth() const { return mAllocatedWidth; }
    int GetAllocatedHeight() const { return mAllocatedHeight; }
    BoundingBox<int> GetBox() const { return BoundingBox<int>(0, 0, mWidth - 1, mHeight - 1); }

    float GetSampleFactor() const { return mSampleFactor; }
    // Computes the image at a reduced resolution inside the same buffer: the logical size becomes
    // the allocated size times 1 / factor, truncated. The mixing kernels step through a source by
    // the factor's integer part, so a factor whose integer part is not a positive int (below 1,
    // not a number, too large) throws std::invalid_argument and leaves the image as it was.
    void SetSampleFactor(float factor);

    float GetOpacity() const { return mOpacity; }
    void SetOpacity(float opacity) { mOpacity = opacity; }

    Color GetClearColor() const { return mClearColor; }
    // For a painter that draws the whole image over a colour of its own instead of clearing it.
    void SetClearColor(Color colour) { mClearColor = colour; }
    BoundingBox<int> const& GetDirtyBox() const { return mDirtyBox; }
    bool IsDirty() const { return mDirty; }

    // The layouts under which the pixels are handed to Qt and OpenGL.
    static QImage::Format GetQImageFormat() { return QImage::Format_ARGB32_Premultiplied; }
    static unsigned int GetGLFormat() { return 0x80E1; } // GL_BGRA
    static unsigned int GetGLType() { return 0x1401; }   // GL_UNSIGNED_BYTE

private:
    void FillPixels(Color* first, int64_t count, Color colour);

    unsigned char* mpPixels = nullptr;
    int mPixelsCount = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mAllocatedWidth = 0;
    int mAllocatedHeight = 0;
    float mSampleFactor = 1.0f;
    float mOpacity = 1.0f;
    Color mClearColor;
    BoundingBox<int> mDirtyBox;
    bool mDirty = false;
    std::unique_ptr<ChangedCallbacks> mpChangedCallbacks;
};

// "Image[w, h]" and every pixel of the logical area as (red,green,blue,alpha), a row per line.
std::ostream& operator<<(std::ostream& out, Image const& image);
