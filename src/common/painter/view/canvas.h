#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/image/color_a.h"

#include <QString>
#include <atomic>

class Image;
struct ImageOneFrame_PixelsIndicesIterator;

// The composed picture of the artwork with its physical description. The Image's allocated size is
// the artwork size in whole pixels; with a sample factor f the working (active) size is the
// allocated size / f, packed at the start of the same buffer.
//
// The canvas lock serialises changes of the pixels and of the sizes; the viewport takes its own
// lock before this one.
class Canvas
{
public:
    // Units of the size text.
    struct Units
    {
        enum Enum
        {
            PIXELS = 0,
            CENTIMETRES = 1,
            INCHES = 2,
        };
    };

    Canvas(float width, float height, QString const& name);
    virtual ~Canvas();

    Canvas(Canvas const&) = delete;
    Canvas& operator=(Canvas const&) = delete;

    // Reallocates a transparent image of the rounded size and reports it all changed; resets the
    // sample factor to 1, the safe margin to 0 and the resolution to 72 dpi. A size that rounds to
    // no int from 0 up (or is not a number) throws std::invalid_argument and changes nothing.
    void SetSize(float width, float height, int units);
    // Shrinks the working size inside the same buffer; nothing is cleared, the caller redraws.
    // The factor must be at least 1 (std::invalid_argument otherwise, nothing changed).
    void SetSampleFactor(float factor);

    Image* GetImage() { return mpImage; }
    Image const* GetImage() const { return mpImage; }

    // The working size of the image, readable from any thread without the lock.
    int GetWidth() const;
    int GetHeight() const;
    BoundingBox<int> GetBoundingBox() const;
    BoundingBox<int> GetArtworkBoundingBox() const;
    BoundingBox<int> GetSafeBoundingBox() const;
    // The artwork size without the safe band, in the canvas units; under the canvas's lock, as the
    // window title reads it while the painter thread may resize.
    QString GetSizeText() const;

    // Fill with a straight colour, premultiplied here. Neither marks anything dirty.
    void Clear(BoundingBox<int> const& box, ColorAuc color);
    void ClearPixels(ImageOneFrame_PixelsIndicesIterator const* pixels, ColorAuc color);

    // Exchanges pixels and description; images, locks and names stay.
    void Swap(Canvas& other);

    float GetDpi() const { return mDpi; }
    void SetDpi(float dpi);
    // The artwork size divided by the sample factor.
    float GetSampledWidth() const { return mWidth; }
    float GetSampledHeight() const { return mHeight; }
    float GetArtworkWidth() const { return mArtworkWidth; }
    float GetArtworkHeight() const { return mArtworkHeight; }
    float GetSampleFactor() const { return mSampleFactor; }
    int GetSafeMargin() const { return mSafeMargin; }
    void SetSafeMargin(int margin);
    int GetUnits() const { return mUnits; }
    // Units the size text is shown in (Units::Enum); the pixels stay as they are.
    void SetUnits(int units);
    QString const& GetName() const { return mName; }

    NamedMutex& GetMutex() { return *mpMutex; }

    // The straight colour as the canvas writes it into its premultiplied image.
    static ColorAucPremultiplied Premultiply(ColorAuc color);

private:
    Image* mpImage = nullptr;
    float mDpi = 72.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mArtworkWidth = 0.0f;
    float mArtworkHeight = 0.0f;
    float mSampleFactor = 1.0f;
    int mSafeMargin = 0;
    int mUnits = Units::PIXELS;
    QString mName;
    NamedMutex* mpMutex = nullptr;
    // The working size, written under the lock whenever the image's changes and published for the
    // threads that read it without the lock (the view, the panels, the cursors): the image's own
    // size fields are exchanged with the scratch picture's on every composition.
    std::atomic<int> mActiveWidth{0};
    std::atomic<int> mActiveHeight{0};

    void PublishSize();
};
