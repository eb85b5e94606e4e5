/*
 * Gives the transform overlay a bitmap preview and, on confirm, writes the preview through an
 * affine mapper into a bitmap layer as one undoable step. Each behaviour posts its setup, confirm
 * and cancel work to the painter with ExecKeepState. That work pauses the painter's GUI updates
 * and sets, swaps or clears the preview under the shared mutex, which the GUI thread's Draw and
 * size queries also take. Setup disables the painter's tools, and the confirm and cancel paths
 * turn them back on. Moving a layer hides it from the canvas while its own pixels, wrapped without
 * a copy, serve as the preview.
 */
#include "common/qt/canvas/bitmap_layer_behaviour.h"

#include "common/painter/base/error_report.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/qt/widgets/image_helpers.h"
#include "common/qt/widgets/message_helpers.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QObject>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <stdexcept>

namespace
{
// The values are passed field by field: QTransform maps x' = m11·x + m21·y + dx and y' = m12·x +
// m22·y + dy.
QTransform to_qtransform(AffineTransformMapper const& m)
{
    return QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
}

// Image holds premultiplied ARGB: its buffers are wrapped in that format, so alpha survives.
QImage wrap(Image& image)
{
    // Rows are taken as width × 4 bytes with no padding, so a 100-pixel-wide image gives 400-byte
    // rows. The view writes into the Image's own buffer and must not outlive it.
    return QImage(image.GetPixels(), image.GetWidth(), image.GetHeight(), image.GetWidth() * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

QImage wrap_const(Image const& image)
{
    // With a const pointer, Qt treats the buffer as read-only, so a write to this view would
    // detach into a copy rather than touch the source.
    return QImage(image.GetPixels(), image.GetWidth(), image.GetHeight(), image.GetWidth() * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

void set_tools_enabled(Painter* painter, bool enabled)
{
    // Without a tool manager, the flag is left as it is.
    if (ToolManager* tools = painter->GetToolManager())
        tools->mToolsEnabled = enabled;
}

// The preview drawn through both mappers, filtered only when shown shrunk.
void draw_preview(QPainter& painter, QImage const& image, Painter* core, AffineTransformMapper const& a,
                  AffineTransformMapper const& b)
{
    // An empty preview, as after a confirm, draws nothing.
    if (image.isNull())
        return;
    const QPainter::RenderHints hints = painter.renderHints();
    const QTransform old = painter.transform();
    // The product applies a first and then b, taking content straight to widget coordinates. If a
    // scales by 2 and b shifts x by 10, the content point (1, 0) lands at (12, 0).
    const QTransform t(a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22, a.m21 * b.m11 + a.m22 * b.m21,
                       a.m21 * b.m12 + a.m22 * b.m22, a.dx * b.m11 + a.dy * b.m21 + b.dx,
                       a.dx * b.m12 + a.dy * b.m22 + b.dy);
    // The smaller combined axis scale picks the filter. For example, 0.5 × 1.5 = 0.75 is below 1,
    // so the shrunk preview is smoothed, while an enlargement keeps hard pixels.
    const float s = std::min(a.scaleX * b.scaleX, a.scaleY * b.scaleY);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, s < 1.0f);
    Viewport* viewport = core ? core->GetViewport() : nullptr;
    // Without a viewport or a canvas the preview is not clipped. Otherwise it is cut to the canvas
    // box, which is taken to widget coordinates by b alone.
    if (Canvas* canvas = viewport ? viewport->GetCanvas() : nullptr) {
        const BoundingBox<int> box = canvas->GetBoundingBox();
        painter.setClipRect(to_qtransform(b).mapRect(QRectF(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0)),
                            Qt::IntersectClip);
    }
    // Passing false replaces the painter's transform instead of combining with it, since t already
    // carries both mappers.
    painter.setTransform(t, false);
    painter.drawImage(QRectF(0, 0, image.width(), image.height()), image,
                      QRectF(0, 0, image.width(), image.height()));
    painter.setTransform(old, false);
    // Clearing every hint before setting the saved ones restores exactly the caller's hints, not
    // just the smoothing flag.
    painter.setRenderHints(QPainter::RenderHints(~int(0)), false);
    painter.setRenderHints(hints, true);
}

// The undo step records the current layer: the target is made current, and its pixels taken as
// the state before, ahead of any change.
void prepare_undo(Painter* painter, LayerBitmap* target)
{
    LayerManager* layers = painter->GetLayerManager();
    if (layers->GetCurrentLayerId() != target->GetId())
        layers->SetCurrentLayerById(target->GetId(), true);
    painter->UpdateOldSnapPix();
}

void finish_write(Painter* painter, LayerBitmap* target)
{
    painter->CreateBitmapStrokeAction(0);
    Image* image = target->GetImage();
    // The whole image is marked dirty as an inclusive box: a 100 × 50 image gives (0, 0) to (99,
    // 49).
    const BoundingBox<int> box(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
    image->AddDirtyRect(box.x0, box.y0, box.x1, box.y1);
    painter->GetLayerManager()->UpdateCurrentLayer(box, nullptr);
}
} // namespace

void DrawTransformedImage(QPaintDevice* target, QImage const& source, AffineTransformMapper const& mapper, bool smooth)
{
    // The painter ends its drawing when it goes out of scope, so the target holds the result once
    // this returns.
    QPainter painter(target);
    painter.setTransform(to_qtransform(mapper));
    // Without smoothing, the default hints leave edges and scaled pixels unfiltered.
    if (smooth)
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::NoPen);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), source);
}

void DrawTransformedImage(Image& target, QImage const& source, AffineTransformMapper const& mapper, bool smooth)
{
    QImage view = wrap(target);
    DrawTransformedImage(&view, source, mapper, smooth);
}

void DrawTransformedImage(Image& target, Image const& source, AffineTransformMapper const& mapper, bool smooth)
{
    QImage view = wrap(target);
    DrawTransformedImage(&view, wrap_const(source), mapper, smooth);
}

void DrawTransformedImage(unsigned char* target, int width, int height, unsigned char const* source,
                          int sourceWidth, int sourceHeight, AffineTransformMapper const& mapper, bool smooth)
{
    // Both buffers are read as 4 bytes per pixel in tightly packed rows and are wrapped without
    // copying. The source view is read-only.
    QImage view(target, width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
    const QImage from(source, sourceWidth, sourceHeight, sourceWidth * 4, QImage::Format_ARGB32_Premultiplied);
    DrawTransformedImage(&view, from, mapper, smooth);
}

// ---- BitmapLayerBehaviour ----------------------------------------------------------------------

BitmapLayerBehaviour::BitmapLayerBehaviour(LayerBitmap* layer, Painter* painter)
    : BitmapBehaviour(painter)
{
    // A null picture together with a layer selects the layer-moving path of InitImage.
    InitImage(QImage(), QString(), layer);
}

BitmapLayerBehaviour::~BitmapLayerBehaviour() = default;

void BitmapLayerBehaviour::InitImage(QImage image, QString name, LayerBitmap* layer)
{
    // The painter thread gets pixels of its own, as the placed picture does (ScalableImage).
    mpPainter->ExecKeepState(
        [this, image = image.copy(), name, layer] {
            // Any std::exception from the three paths, such as a failed load, re-enables the
            // tools. It is then reported with a message chosen by the same test of the source.
            try {
                if (!image.isNull())
                    InitFromImage(image, name);
                else if (layer)
                    InitFromLayer(layer);
                else
                    InitFromFile(name);
                // The tools are disabled only once the preview is set. Confirm and Cancel turn
                // them back on.
                set_tools_enabled(mpPainter, false);
            } catch (std::exception const& e) {
                set_tools_enabled(mpPainter, true);
                const QString reason = exception_message(e);
                if (!image.isNull())
                    show_error(QObject::tr("Unable to import the image.\n\nError: %1").arg(reason));
                else if (layer)
                    show_error(QObject::tr("Unable to move the layer.\n\nError: %1").arg(reason));
                else
                    show_error(QObject::tr("Unable to import the file '%1'.\n\nError: %2")
                                   .arg(QFileInfo(name).absoluteFilePath(), reason));
            }
        },
        "");
}

void BitmapLayerBehaviour::InitFromLayer(LayerBitmap* layer)
{
    QMutexLocker lock(mMutex.GetMutex());
    mpLayer = layer;
    // The layer stops being drawn on the canvas, so only the transformed preview shows until
    // Confirm or Cancel shows it again.
    layer->SetDrawOnCanvas(false);
    mName = QStringLiteral("imported image");
    // The preview wraps the layer's own pixels, so it shows whatever the layer holds until
    // ConfirmWork replaces it.
    mImage = wrap(*layer->GetImage());
}

void BitmapLayerBehaviour::InitFromFile(QString const& name)
{
    QImage image;
    {
        // The mutex is released before load_image, so the GUI thread's Draw is not held up by a
        // slow file.
        QMutexLocker lock(mMutex.GetMutex());
        mpLayer = nullptr;
        mName = name;
    }
    load_image(image, name);
    // This throw reaches the catch in InitImage, which shows the file-import error.
    if (image.isNull())
        throw std::runtime_error(QObject::tr("Unable to load image").toUtf8().toStdString());
    QMutexLocker lock(mMutex.GetMutex());
    mImage = image;
    // An empty file name falls back to the default name.
    if (mName.isEmpty())
        mName = QStringLiteral("imported image");
}

void BitmapLayerBehaviour::InitFromImage(QImage const& image, QString const& name)
{
    if (image.isNull())
        throw std::runtime_error(QObject::tr("Invalid image").toUtf8().toStdString());
    QMutexLocker lock(mMutex.GetMutex());
    mpLayer = nullptr;
    mName = name.isEmpty() ? QStringLiteral("imported image") : name;
    mImage = image;
}

QString BitmapLayerBehaviour::GetName()
{
    QMutexLocker lock(mMutex.GetMutex());
    // Only the base name is returned: "/pics/photo.tar.gz" gives "photo".
    return QFileInfo(mName).baseName();
}

void BitmapLayerBehaviour::Confirm(AffineTransformMapper const& contentToCanvas)
{
    // The mapper is copied into the lambda because the posted work may run after the caller's
    // object is gone.
    const AffineTransformMapper mapper = contentToCanvas;
    mpPainter->ExecKeepState([this, mapper] { ConfirmWork(mapper); }, "");
}

void BitmapLayerBehaviour::Cancel()
{
    mpPainter->ExecKeepState([this] { CancelWork(); }, "");
}

void BitmapLayerBehaviour::ConfirmWork(AffineTransformMapper const& mapper)
{
    Painter* painter = mpPainter;
    painter->GuiPause();
    // The guard resumes GUI updates on every exit, including the early return and any exception.
    ScopedGuard resume([painter] { painter->GuiResume(); });
    QMutexLocker lock(mMutex.GetMutex());
    LayerBitmap* target = mpLayer;
    if (!target)
        target = dynamic_cast<LayerBitmap*>(painter->GetLayerManager()->GetLayerByType(LayerType::BITMAP));
    // With nowhere to write, only the tools are re-enabled and the preview is left as it is.
    if (!target) {
        lock.unlock();
        set_tools_enabled(painter, true);
        return;
    }
    prepare_undo(painter, target);
    if (mpLayer) {
        // A moved layer cannot be drawn onto itself, since the preview reads those same pixels.
        // The result goes into a fresh transparent buffer of the same size, and any pixels mapped
        // outside it are lost.
        Image moved(mImage.width(), mImage.height());
        moved.Clear(Image::Color(0, 0, 0, 0));
        DrawTransformedImage(moved, mImage, mapper, true);
        // The preview views the buffer that the swap frees: it goes first.
        mImage = QImage();
        target->GetImage()->Swap(moved);
    } else {
        // A placed picture is drawn over the target's pixels, keeping those it does not cover.
        DrawTransformedImage(*target->GetImage(), mImage, mapper, true);
    }
    // The mutex is not held while the undo step is created and the layer is redrawn.
    lock.unlock();
    finish_write(painter, target);
    lock.relock();
    // mpLayer is read again under the relocked mutex. A moved layer is shown on the canvas again
    // and forgotten.
    if (mpLayer) {
        mpLayer->SetDrawOnCanvas(true);
        mpLayer = nullptr;
    }
    // An empty preview makes the sizes 0 and turns Draw into a no-op.
    mImage = QImage();
    lock.unlock();
    set_tools_enabled(painter, true);
}

void BitmapLayerBehaviour::CancelWork()
{
    Painter* painter = mpPainter;
    painter->GuiPause();
    ScopedGuard resume([painter] { painter->GuiResume(); });
    QMutexLocker lock(mMutex.GetMutex());
    // Nothing was written, so only a moved layer needs to be shown and redrawn. For a picture,
    // only the tools come back.
    if (mpLayer) {
        mpLayer->SetDrawOnCanvas(true);
        painter->GetLayerManager()->UpdateCurrentLayer();
    }
    set_tools_enabled(painter, true);
}

// ---- BitmapBehaviour and its two sources -------------------------------------------------------

BitmapBehaviour::BitmapBehaviour(Painter* painter)
    : mpPainter(painter)
{}

BitmapBehaviour::~BitmapBehaviour() = default;

void BitmapBehaviour::SetPreview(QImage const& image)
{
    QMutexLocker lock(mMutex.GetMutex());
    // The painter thread sets the preview and the GUI thread reads it, and both go through this
    // mutex.
    mImage = image;
}

QImage BitmapBehaviour::GetPreview() const
{
    QMutexLocker lock(mMutex.GetMutex());
    return mImage;
}

void BitmapBehaviour::Draw(QPainter& painter, AffineTransformMapper const& contentToCanvas,
                           AffineTransformMapper const& canvasToWidget)
{
    QMutexLocker lock(mMutex.GetMutex());
    // The mutex is held for the whole draw, so a confirm cannot swap away the wrapped layer buffer
    // mid-paint.
    draw_preview(painter, mImage, mpPainter, contentToCanvas, canvasToWidget);
}

float BitmapBehaviour::GetWidth()
{
    QMutexLocker lock(mMutex.GetMutex());
    return float(mImage.width());
}

float BitmapBehaviour::GetHeight()
{
    QMutexLocker lock(mMutex.GetMutex());
    return float(mImage.height());
}

BoundingBox<int> BitmapBehaviour::GetBoundingBox()
{
    QMutexLocker lock(mMutex.GetMutex());
    // The box is inclusive: a 640 × 480 preview gives (0, 0, 639, 479), and an empty one gives (0,
    // 0, −1, −1).
    return BoundingBox<int>(0, 0, mImage.width() - 1, mImage.height() - 1);
}

LayerBehaviour::LayerBehaviour(LayerBitmap* layer, Painter* painter)
    : BitmapBehaviour(painter)
    , mpLayer(layer)
{
    // Setup is posted like BitmapLayerBehaviour's: the layer is hidden, its own pixels are wrapped
    // without a copy as the preview, and the tools are disabled.
    mpPainter->ExecKeepState(
        [this] {
            mpLayer->SetDrawOnCanvas(false);
            SetPreview(wrap(*mpLayer->GetImage()));
            set_tools_enabled(mpPainter, false);
        },
        "");
}

void LayerBehaviour::Confirm(AffineTransformMapper const& contentToCanvas)
{
    const AffineTransformMapper mapper = contentToCanvas;
    mpPainter->ExecKeepState(
        [this, mapper] {
            Painter* painter = mpPainter;
            painter->GuiPause();
            ScopedGuard resume([painter] { painter->GuiResume(); });
            QMutexLocker lock(mMutex.GetMutex());
            // prepare_undo makes the layer current and takes its pixels before the swap changes
            // them.
            prepare_undo(painter, mpLayer);
            Image moved(mImage.width(), mImage.height());
            moved.Clear(Image::Color(0, 0, 0, 0));
            DrawTransformedImage(moved, mImage, mapper, true);
            // The preview wraps the layer buffer that Swap hands to moved, and that buffer is
            // freed when this lambda ends, so the preview is cleared first.
            mImage = QImage();
            mpLayer->GetImage()->Swap(moved);
            lock.unlock();
            // As in ConfirmWork, the undo step and the redraw run without the mutex. The layer is
            // shown again only after them.
            finish_write(painter, mpLayer);
            mpLayer->SetDrawOnCanvas(true);
            set_tools_enabled(painter, true);
        },
        "");
}

void LayerBehaviour::Cancel()
{
    mpPainter->ExecKeepState(
        [this] {
            Painter* painter = mpPainter;
            painter->GuiPause();
            ScopedGuard resume([painter] { painter->GuiResume(); });
            QMutexLocker lock(mMutex.GetMutex());
            // The layer's pixels were never changed, so it is only shown and redrawn.
            mpLayer->SetDrawOnCanvas(true);
            painter->GetLayerManager()->UpdateCurrentLayer();
            set_tools_enabled(painter, true);
        },
        "");
}

ImportBehaviour::ImportBehaviour(QImage image, QString name, Painter* painter)
    : BitmapBehaviour(painter)
{
    // Unlike BitmapLayerBehaviour::InitImage, the picture is captured without a deep copy, and
    // QImage shares its data implicitly.
    InitImage(image, name);
}

void ImportBehaviour::InitImage(QImage image, QString name)
{
    mpPainter->ExecKeepState(
        [this, image, name] {
            try {
                // A null picture means the file of that name is loaded. Any exception from
                // load_image is reported by the catch below.
                if (image.isNull()) {
                    QImage loaded;
                    load_image(loaded, name);
                    SetPreview(loaded);
                } else {
                    SetPreview(image);
                }
                set_tools_enabled(mpPainter, false);
            } catch (std::exception const& e) {
                set_tools_enabled(mpPainter, true);
                const QString reason = exception_message(e);
                if (image.isNull())
                    show_error(QObject::tr("Unable to import the file '%1'.\n\nError: %2")
                                   .arg(QFileInfo(name).absoluteFilePath(), reason));
                else
                    show_error(QObject::tr("Unable to import the image.\n\nError: %1").arg(reason));
            }
        },
        "");
}

void ImportBehaviour::Confirm(AffineTransformMapper const& contentToCanvas)
{
    const AffineTransformMapper mapper = contentToCanvas;
    mpPainter->ExecKeepState(
        [this, mapper] {
            Painter* painter = mpPainter;
            painter->GuiPause();
            ScopedGuard resume([painter] { painter->GuiResume(); });
            QMutexLocker lock(mMutex.GetMutex());
            // The picture always goes into the bitmap layer the layer manager finds by type. With
            // no such layer, or one of another class, only the tools come back.
            auto* target = dynamic_cast<LayerBitmap*>(painter->GetLayerManager()->GetLayerByType(LayerType::BITMAP));
            if (!target) {
                lock.unlock();
                set_tools_enabled(painter, true);
                return;
            }
            prepare_undo(painter, target);
            // The picture is drawn in place: layer pixels outside its mapped area are kept.
            DrawTransformedImage(*target->GetImage(), mImage, mapper, true);
            lock.unlock();
            finish_write(painter, target);
            set_tools_enabled(painter, true);
        },
        "");
}

void ImportBehaviour::Cancel()
{
    mpPainter->ExecKeepState(
        [this] {
            Painter* painter = mpPainter;
            painter->GuiPause();
            ScopedGuard resume([painter] { painter->GuiResume(); });
            QMutexLocker lock(mMutex.GetMutex());
            // Nothing was drawn, so cancelling only re-enables the tools and leaves the preview as
            // it is.
            set_tools_enabled(painter, true);
        },
        "");
}
