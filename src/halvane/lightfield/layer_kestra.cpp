/*
 * Implements the light-field layer: it makes its field set, randomizes it to the layer size, and
 * subscribes to changes of the field set and of its parameters. Each change sets one of the atomic
 * request flags (restart, recompose, tint changed) and drops cached frames. The painter thread's
 * Update turns a pending tint request into a rebuilt tint image. Resizing is split in two:
 * PrepareResizeArtwork allocates the new images, and may throw, before anything moves; the closure
 * it returns resizes the fields, swaps the buffers in and asks for a new tint and a restart.
 */
#include "halvane/lightfield/layer_kestra.h"

#include "common/painter/base/functor_call.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/image/image_effects_tint_direction.h"
#include "common/painter/image/image_with_margin.h"
#include "common/painter/animation/animation.h"
#include "halvane/lightfield/kestra_fields.h"

#include <QImage>
#include <QLinearGradient>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

LayerKestra::LayerKestra(int width, int height, int id)
    : LayerBitmap(width, height, id)
    , mpKestraFields(std::make_unique<KestraFields>())
{
    // This runs before the callbacks below are added, so they do not hear of it.
    mpKestraFields->Randomize(width, height);

    // Posted calls may arrive after the layer is gone; they run in its thread, where it is deleted.
    QPointer<LayerKestra> self(this);

    // Listeners of the layer hear of its fields' changes as of its own parameters'.
    mpKestraFields->AddCallback(
        any_thread(),
        [self](int, Parameter* parameter) {
            if (self)
                self->ProcessParameterChanged(parameter);
        },
        true);
    mpKestraFields->AddCallback(
        thread(),
        [self](int field, Parameter*) {
            // A negative field index sets no restart; only the first callback passes such changes
            // on to the layer's listeners.
            if (self && field >= 0)
                self->mRestart = true;
        },
        true);

    // Every render parameter goes to OnRenderParameterChanged and every brush parameter to
    // OnBrushParameterChanged, each behind the same deleted-layer check.
    mpKestraFields->mpParameters->ForEach([&](KestraFieldsParameterIds::Enum, Parameter* parameter) {
        parameter->GetCallbacks().AddAndExecute(
            "", thread(),
            [self](Parameter* p) {
                if (self)
                    self->OnRenderParameterChanged(p);
            },
            true, parameter);
    });
    mpKestraFields->mpBrushParameters->ForEach([&](KestraBrushParameterIds::Enum, Parameter* parameter) {
        parameter->GetCallbacks().AddAndExecute(
            "", thread(),
            [self](Parameter* p) {
                if (self)
                    self->OnBrushParameterChanged(p);
            },
            true, parameter);
    });

    // The tint image has the layer's size and is painted by UpdateTintImage once mTintChanged is
    // set.
    mpTintImage = std::make_unique<Image>(width, height);
}

// The members go in reverse order: the tint image, the field set, then the bitmap layer.
LayerKestra::~LayerKestra() = default;

// Composition parameters only ask for a recompose. Tint parameters also flag a tint rebuild, which
// Update carries out. COUNT restarts the render. Any other id returns before drop_cached_frames,
// so cached frames are kept.
void LayerKestra::OnRenderParameterChanged(Parameter* parameter)
{
    switch (parameter->GetId()) {
    case KestraFieldsParameterIds::OPACITY:
    case KestraFieldsParameterIds::DO_GLOW:
    case KestraFieldsParameterIds::DO_BLUR:
    case KestraFieldsParameterIds::GLOW_STRENGTH:
    case KestraFieldsParameterIds::GLOW_RADIUS:
    case KestraFieldsParameterIds::BLUR_RADIUS:
        mRecompose = true;
        break;
    case KestraFieldsParameterIds::DO_TINT:
    case KestraFieldsParameterIds::TINT_STRENGTH:
    case KestraFieldsParameterIds::TINT_DIRECTION:
    case KestraFieldsParameterIds::TINT_COLOR:
        mTintChanged = true;
        mRecompose = true;
        break;
    case KestraFieldsParameterIds::COUNT:
        mRestart = true;
        break;
    default:
        // The target iteration count changes neither the picture nor its composition.
        return;
    }
    drop_cached_frames();
}

void LayerKestra::OnBrushParameterChanged(Parameter* parameter)
{
    // Ids are compared as unsigned, so a negative id wraps far above WAVE_AMPLITUDE and is ignored
    // too: -1 becomes 4294967295.
    if (unsigned(parameter->GetId()) > unsigned(KestraBrushParameterIds::WAVE_AMPLITUDE))
        return;
    mRestart = true;
    drop_cached_frames();
}

void LayerKestra::Update()
{
    LayerBitmap::Update();
    // exchange reads and clears in one step, so a tint request set by another thread while
    // UpdateTintImage runs stays set for the next Update.
    if (mTintChanged.exchange(false))
        UpdateTintImage();
}

void LayerKestra::ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder)
{
    // The commit step runs only after every allocation has succeeded, so a throw leaves the layer
    // as it was.
    PrepareResizeArtwork(width, height, scaleContents, oldBorder, newBorder)();
}

std::function<void()> LayerKestra::PrepareResizeArtwork(int width, int height, bool scaleContents, int,
                                                        int newBorder)
{
    // The images cover the whole canvas, its border too, as when the layer is made: the composition
    // and the tint read them over the canvas's box.
    int64_t const w = width + 2 * int64_t(newBorder);
    int64_t const h = height + 2 * int64_t(newBorder);
    if (width <= 0 || height <= 0 || newBorder < 0)
        throw std::invalid_argument("Invalid artwork size or border.");
    // w and h are summed in 64 bits so they cannot wrap: width 2147483000 with border 1000 gives
    // 2147485000, above INT_MAX, which throws.
    if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
        throw std::bad_alloc();
    // The images are had before the fields move: a resize that cannot be had leaves both.
    const PreparedImages images = MakeImages(int(w), int(h));
    auto tint = std::make_shared<Image>(int(w), int(h));
    // The old size is read now, from the current image, so that the fields know what they are
    // resized from. The closure captures this, so it must run while the layer exists.
    const int oldWidth = mpImage->GetWidth();
    const int oldHeight = mpImage->GetHeight();
    return [this, images, tint, oldWidth, oldHeight, w, h, scaleContents] {
        mpKestraFields->Resize(oldWidth, oldHeight, int(w), int(h), scaleContents);
        TakeImages(images);
        mpTintImage->TakeBuffer(*tint);
        // The swapped-in tint buffer holds no gradient yet, so the next Update repaints it at the
        // new size.
        mTintChanged = true;
        mRestart = true;
    };
}

LayerType::Enum LayerKestra::GetType() const
{
    return LayerType::KESTRA;
}

void LayerKestra::Clear()
{
    LayerBitmap::Clear();
    mRestart = true;
    // The count is reset here and the restart flag set, so the main loop starts the render over on
    // the cleared bitmap.
    mIterations = 0;
}

void LayerKestra::UpdateTintImage()
{
    float strength;
    ColorAuc colour;
    int direction;
    {
        Parameters<KestraFieldsParameterIds::Enum>& parameters = *mpKestraFields->mpParameters;
        QMutexLocker lock(parameters.GetMutex().GetMutex());
        strength = parameters.GetFloat(KestraFieldsParameterIds::TINT_STRENGTH)->GetValue();
        direction = parameters.GetEnum(KestraFieldsParameterIds::TINT_DIRECTION)->GetValue();
        auto* tint = dynamic_cast<ParameterColor*>(parameters.Get(KestraFieldsParameterIds::TINT_COLOR));
        // A tint parameter that is not a colour parameter yields transparent black, so nothing
        // shows.
        colour = tint ? tint->GetValue() : ColorAuc(0, 0, 0, 0);
    }
    // Strength becomes alpha and is clamped: 0.5 gives 127, and 1.3 gives 331, clamped to 255.
    const QColor tint(colour.r, colour.g, colour.b, qBound(0, int(strength * 255.0f), 255));

    QImage* picture = ImageWithMargin::Instance().GetImage();
    // The tint image is cleared first, so a null picture or an unknown direction leaves it
    // transparent.
    mpTintImage->Clear(ColorAucPremultiplied(0, 0, 0, 0));
    if (picture && !picture->isNull()) {
        picture->fill(Qt::transparent);
        const int w = picture->width();
        const int h = picture->height();
        // Each direction rotates the painter so that the gradient always runs along its x axis.
        struct Layout
        {
            qreal angle;
            QPointF from, to;
            QRect fill;
        };
        Layout layout{};
        bool paint = true;
        switch (direction) {
        case ImageEffectsTintDirection::UP:
            layout = {270, QPointF(-h, 0), QPointF(0, 0), QRect(QPoint(-h, 0), QPoint(-1, w - 1))};
            break;
        case ImageEffectsTintDirection::DOWN:
            // rotate(90) maps painter (x, y) to picture (-y, x), so the gradient from (0, 0) to
            // (h, 0) runs down the picture, transparent at the top and full tint at the bottom.
            layout = {90, QPointF(0, 0), QPointF(h, 0), QRect(QPoint(0, -w), QPoint(h - 1, -1))};
            break;
        case ImageEffectsTintDirection::LEFT:
            layout = {180, QPointF(-w, 0), QPointF(0, 0), QRect(QPoint(-w, -h), QPoint(-1, -1))};
            break;
        case ImageEffectsTintDirection::RIGHT:
            layout = {0, QPointF(0, 0), QPointF(w, 0), QRect(QPoint(0, 0), QPoint(w - 1, h - 1))};
            break;
        default:
            paint = false;
        }
        if (paint) {
            QLinearGradient gradient(layout.from, layout.to);
            gradient.setColorAt(0.0, QColor(0, 0, 0, 0));
            gradient.setColorAt(1.0, tint);
            QPainter painter(picture);
            painter.rotate(layout.angle);
            painter.fillRect(layout.fill, gradient);
        }
        qimage_to_image<QImage::Format_ARGB32>(picture, mpTintImage.get(), 0, 0, -1, -1, 0, 0);
    }
    // A recompose is asked for even when nothing was painted, so a cleared tint also reaches the
    // picture.
    mRecompose = true;
}
