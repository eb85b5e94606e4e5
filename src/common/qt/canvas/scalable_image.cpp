/*
 * Holds a picture that floats over the canvas while the user fits it into a box, then resamples it
 * into a bitmap layer. A placement starts in the painter thread from a picture, a file or a lifted
 * layer (StartStep): it builds a display copy, fits the box to the canvas and switches the tools
 * off. The handle editor then changes the box through Translate, RotateScale and ScaleAxis, and
 * DrawImage shows the display copy in the GUI thread. Ok or Discard ends the placement, both in
 * the painter thread. The box, pictures, flips and layer are shared under mMutex; activity and
 * revision are atomics, and GUI work is posted back behind a QPointer.
 */
#include "common/qt/canvas/scalable_image.h"

#include "common/qt/canvas/paste_bilinear.h"

#include "common/painter/base/dpi_factor.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/qt/widgets/image_helpers.h"
#include "common/qt/widgets/message_helpers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTransform>
#include <QWidget>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{
QThread* gui_thread()
{
    // The application's own thread, or null before a QCoreApplication exists.
    return QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
}

int round_half_away(float v)
{
    // Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; the scaled sizes in
    // SetupImage and the box edges in Ok both round this way.
    return int(std::lround(v));
}

// A picture copy that reports a failed allocation as one.
QImage checked(QImage image)
{
    // A failed allocation shows up as a null QImage; turning it into bad_alloc lets StartStep's
    // catch report it like any other import error.
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}
} // namespace

// Builds the hidden Ok/Cancel bar as a child of the canvas widget, and routes both the buttons and
// the painter's place and cancel signals to the same slots, so every way of ending a placement
// goes through EndInPainterThread. The handle editor is made later, in OnPainterCoreInitialized.
ScalableImage::ScalableImage(Painter* painter, QWidget* canvasWidget)
    : QObject(canvasWidget)
    , mpCanvasWidget(canvasWidget)
    , mpPainter(painter)
{
    mpScalableImageControls = new QWidget(canvasWidget);
    mpScalableImageControls->setObjectName("mpScalableImageControls");
    mpOkButton = new QPushButton("Ok", mpScalableImageControls);
    mpCancelButton = new QPushButton("Cancel", mpScalableImageControls);
    connect(mpOkButton, SIGNAL(clicked()), this, SLOT(PlaceImage()));
    connect(mpCancelButton, SIGNAL(clicked()), this, SLOT(CancelImage()));
    auto* layout = new QHBoxLayout(mpScalableImageControls);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(mpOkButton);
    layout->addWidget(mpCancelButton);
    mpScalableImageControls->hide();
    connect(painter, SIGNAL(PainterCoreInitialized()), this, SLOT(OnPainterCoreInitialized()));
    connect(painter, SIGNAL(PlaceScalableImage_signal()), this, SLOT(PlaceImage()));
    connect(painter, SIGNAL(CancelScalableImage_signal()), this, SLOT(CancelImage()));
}

ScalableImage::~ScalableImage() = default;

void ScalableImage::OnPainterCoreInitialized()
{
    QMutexLocker lock(mMutex.GetMutex());
    // The editor needs the painter's mouse and viewport, so it is made here; until then
    // mpBoundingBoxEditor is null and each use of it below checks for that.
    mpBoundingBoxEditor = std::make_unique<BoundingBoxEditor>(mpPainter->GetGuiMouse(), mpPainter->GetViewport());
    mpBoundingBoxEditor->mCornerMode = 2;
    mpBoundingBoxEditor->mNoRotationHandle = true;
    mpBoundingBoxEditor->mScaleAboutCentre = false;
    mpBoundingBoxEditor->mRefreshCursor = true;
}

int ScalableImage::GetMode() const
{
    QMutexLocker lock(mMutex.GetMutex());
    // A lifted layer comes first: 1 for a layer move, 2 for a picture without a layer, 0 when
    // neither is held.
    if (mpLayer)
        return 1;
    return mpImage ? 2 : 0;
}

void ScalableImage::SetIsActive(bool active)
{
    mIsActive = active;
    ++mRevision;
    // The flag and the revision change at once in the calling thread; only the visibility waits
    // for the GUI thread. There the flag is read again instead of captured, so when several calls
    // are queued the controls end in the latest state, and QPointer drops the job if the object is
    // gone by then.
    QPointer<ScalableImage> self(this);
    exec_in_thread(gui_thread(), [self] {
        if (!self)
            return;
        self->mpScalableImageControls->setVisible(self->mIsActive.load());
        if (self->mIsActive.load())
            self->UpdateControlsGeometry();
    },
                   true, "");
}

void ScalableImage::InitImage(QImage image, QString name, LayerBitmap* layer)
{
    // The painter thread gets pixels of its own: the caller's picture (a drop's data) may be let
    // go in the GUI thread at any time, its last reference counted inside QtGui.
    mpPainter->ExecKeepState([this, image = image.copy(), name, layer] { StartStep(image, name, layer); }, "");
}

// Gives a lifted layer back: it is drawn on the canvas again and the layer manager refreshes its
// current layer; without a lifted layer nothing happens.
void ScalableImage::LetLayerGo()
{
    if (!mpLayer)
        return;
    mpLayer->SetDrawOnCanvas(true);
    mpLayer = nullptr;
    if (LayerManager* layers = mpPainter->GetLayerManager())
        layers->UpdateCurrentLayer();
}

void ScalableImage::StartStep(QImage image, QString name, LayerBitmap* layer)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Activation comes first, and any layer from an earlier placement is given back before the new
    // source is chosen.
    SetIsActive(true);
    LetLayerGo();
    ToolManager* tools = mpPainter->GetToolManager();
    try {
        // A null picture selects the source: with a layer it is a layer move, without one the name
        // is a file path.
        if (image.isNull() && layer)
            SetLayer(layer);
        else if (image.isNull())
            LoadImage(name);
        else
            SetImage(image, name);
        // The tools stay off only when setup succeeded; EndInPainterThread turns them on again.
        if (tools)
            tools->mToolsEnabled = false;
    } catch (std::exception const& e) {
        // On any failure the tools come back, the placement is discarded (which returns a lifted
        // layer to the canvas), and the message names the source that the branches above chose.
        if (tools)
            tools->mToolsEnabled = true;
        Discard();
        const QString reason = exception_message(e);
        if (image.isNull() && layer)
            show_error(tr("Unable to move the layer.\n\nError: %1").arg(reason));
        else if (image.isNull())
            show_error(tr("Unable to import the file '%1'.\n\nError: %2").arg(QFileInfo(name).absoluteFilePath(), reason));
        else
            show_error(tr("Unable to import the image.\n\nError: %1").arg(reason));
    }
}

void ScalableImage::SetImage(QImage image, QString name)
{
    QMutexLocker lock(mMutex.GetMutex());
    mpLayer = nullptr;
    SetupImage(image, name);
}

void ScalableImage::LoadImage(QString path)
{
    QImage image;
    load_image(image, path);
    QMutexLocker lock(mMutex.GetMutex());
    mpLayer = nullptr;
    // A picture that load_image leaves null makes SetupImage throw.
    SetupImage(image, path);
}

void ScalableImage::SetLayer(LayerBitmap* layer)
{
    QMutexLocker lock(mMutex.GetMutex());
    mpLayer = layer;
    // The layer is hidden from the canvas while it is lifted, so only the floating copy shows;
    // LetLayerGo or Ok shows it again.
    layer->SetDrawOnCanvas(false);
    Image* pixels = layer->GetImage();
    // The whole layer, given by inclusive corners, becomes the display picture; the empty name
    // makes SetupImage call it "imported image".
    SetupImage(image_to_qimage(*pixels, 0, 0, pixels->GetWidth() - 1, pixels->GetHeight() - 1), QString());
}

void ScalableImage::SetupImage(QImage image, QString name)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (image.isNull())
        throw std::runtime_error(tr("Invalid image").toUtf8().toStdString());
    float scale = 1.0f;
    const float limit = float(mMaxImageSize - 1) * float(mMaxImageSize - 1);
    // Halves the scale until the scaled area fits in (mMaxImageSize - 1) squared. With 4096 the
    // limit is 4095 x 4095 = 16,769,025 pixels, so an 8000x6000 picture (48,000,000) needs one
    // halving: scale 0.5, which gives 12,000,000.
    while (float(image.width()) * float(image.height()) * scale * scale > limit)
        scale *= 0.5f;
    mImageScale = scale;
    if (scale != 1.0f) {
        // Only a reduced picture keeps its full-size original, which Ok resamples from. The shown
        // copy, 4000x3000 in the example, uses the fast nearest-pixel transform.
        mpOriginalImage = std::make_unique<QImage>(checked(image.copy()));
        image = checked(image.scaled(round_half_away(float(image.width()) * scale),
                                     round_half_away(float(image.height()) * scale), Qt::IgnoreAspectRatio,
                                     Qt::FastTransformation));
    } else {
        mpOriginalImage.reset();
    }
    // A deep copy, detached from any picture the caller still shares.
    mpImage = std::make_unique<QImage>(checked(image.copy()));
    mName = name.isEmpty() ? QStringLiteral("imported image") : name;

    // Dividing by the scale recovers the original size, so the box starts at full resolution even
    // when only a reduced copy is held.
    const float w0 = float(mpImage->width()) / scale;
    const float h0 = float(mpImage->height()) / scale;
    const float a = w0 / h0;
    Canvas const* canvas = mpPainter->GetCanvas();
    const float cw = float(canvas->GetWidth());
    const float ch = float(canvas->GetHeight());
    float w = w0, h = h0, y0;
    // Fits the width first, then the height, keeping the aspect a. On a 1000x800 canvas a
    // 2000x1000 picture (a = 2) becomes 1000x500 at x0 = 0, y0 = 150; a 500x2000 picture fits by
    // height instead: 200x800 at x0 = 400, y0 = 0.
    if (w0 > cw) {
        w = cw;
        h = cw / a;
    }
    if (h > ch) {
        w = a * ch;
        h = ch;
        y0 = 0.0f;
    } else {
        y0 = (ch - h) / 2.0f;
    }
    const float x0 = (cw - w) / 2.0f;
    mBoundingBox = BoundingBox<float>(x0, y0, x0 + w, y0 + h);
    if (mpBoundingBoxEditor) {
        // Points the editor at this object, whose BoundingBoxEditableObject overrides below apply
        // its edits to mBoundingBox.
        mpBoundingBoxEditor->mpObject = this;
        mpBoundingBoxEditor->SetBoundingBox(BoundingBox<float>());
    }
    // A new picture starts unmirrored, matching its fresh display copy.
    mFlipX = false;
    mFlipY = false;
    ++mRevision;
}

QString ScalableImage::GetName()
{
    QMutexLocker lock(mMutex.GetMutex());
    // baseName drops the directory and everything from the first dot, so a path ending in
    // photo.v2.png gives photo.
    return QFileInfo(mName).baseName();
}

QImage ScalableImage::GetScaledImage()
{
    QMutexLocker lock(mMutex.GetMutex());
    if (!mpImage)
        return QImage();
    // The box size is truncated to whole pixels; an empty box gives 0x0, for which scaled returns
    // a null picture.
    const int w = mBoundingBox.IsEmpty() ? 0 : int(mBoundingBox.x1 - mBoundingBox.x0);
    const int h = mBoundingBox.IsEmpty() ? 0 : int(mBoundingBox.y1 - mBoundingBox.y0);
    return mpImage->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

float ScalableImage::GetImageScale()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mImageScale;
}

QSize ScalableImage::GetDisplaySize()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mpImage ? mpImage->size() : QSize();
}

bool ScalableImage::HasOriginalImage()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mpOriginalImage != nullptr;
}

bool ScalableImage::GetFlipX()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mFlipX;
}

bool ScalableImage::GetFlipY()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mFlipY;
}

// The box is written in the painter thread while the GUI drags and draws it: read it under the lock.
BoundingBox<float> ScalableImage::GetBoundingBox()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mBoundingBox;
}

// Returns the extent of the box's four corners after rotating them by angle (radians) about the
// pivot, measured from the pivot and merged by min and max into a default-constructed box. For the
// box (0,0)-(2,1), pivot (0,0) and a quarter turn, the corners go to (0,0), (0,2), (-1,2) and
// (-1,0). With centred, the result is shifted so that its middle is at the origin.
BoundingBox<float> ScalableImage::GetRotatedBoundingBox(float angle, int pivotX, int pivotY, bool centred)
{
    QMutexLocker lock(mMutex.GetMutex());
    BoundingBox<float> result;
    const float c = std::cos(angle), s = std::sin(angle);
    const BoundingBox<float> b = mBoundingBox;
    const float xs[4] = {b.x0, b.x1, b.x1, b.x0};
    const float ys[4] = {b.y0, b.y0, b.y1, b.y1};
    for (int i = 0; i < 4; ++i) {
        const float x = c * (xs[i] - float(pivotX)) - s * (ys[i] - float(pivotY));
        const float y = s * (xs[i] - float(pivotX)) + c * (ys[i] - float(pivotY));
        result.x0 = std::min(result.x0, x);
        result.y0 = std::min(result.y0, y);
        result.x1 = std::max(result.x1, x);
        result.y1 = std::max(result.y1, y);
    }
    if (centred) {
        const float mx = (result.x0 + result.x1) / 2.0f, my = (result.y0 + result.y1) / 2.0f;
        result.x0 -= mx;
        result.x1 -= mx;
        result.y0 -= my;
        result.y1 -= my;
    }
    return result;
}

void ScalableImage::Translate(float dx, float dy)
{
    QMutexLocker lock(mMutex.GetMutex());
    mBoundingBox.x0 += dx;
    mBoundingBox.x1 += dx;
    mBoundingBox.y0 += dy;
    mBoundingBox.y1 += dy;
    ++mRevision;
}

// Divides each edge's distance from the pivot by s, and ignores the angle: s = 2 about (0,0) takes
// (10,10)-(30,30) to (5,5)-(15,15). A negative s also mirrors. With s = -1 about (20,20), the x
// edges come out as 30 and 10, and the swap puts them back in order. Only the display picture is
// mirrored, never the original, so Ok applies the flags only when it resamples from the original.
void ScalableImage::RotateScale(float s, float, float pivotX, float pivotY)
{
    QMutexLocker lock(mMutex.GetMutex());
    ++mRevision;
    BoundingBox<float>& b = mBoundingBox;
    b.x0 = (b.x0 - pivotX) / s + pivotX;
    b.x1 = (b.x1 - pivotX) / s + pivotX;
    b.y0 = (b.y0 - pivotY) / s + pivotY;
    b.y1 = (b.y1 - pivotY) / s + pivotY;
    if (s < 0.0f) {
        mFlipX = !mFlipX;
        mFlipY = !mFlipY;
        if (mpImage)
            *mpImage = mpImage->mirrored(true, true);
        std::swap(b.x0, b.x1);
        std::swap(b.y0, b.y1);
    }
}

// The one-axis form of RotateScale: axis 0 acts on x and axis 1 on y; any other axis changes
// nothing but still bumps mRevision.
void ScalableImage::ScaleAxis(float s, int axis, float, float pivotX, float pivotY)
{
    QMutexLocker lock(mMutex.GetMutex());
    ++mRevision;
    BoundingBox<float>& b = mBoundingBox;
    if (axis == 0) {
        b.x0 = (b.x0 - pivotX) / s + pivotX;
        b.x1 = (b.x1 - pivotX) / s + pivotX;
        if (s < 0.0f) {
            mFlipX = !mFlipX;
            if (mpImage)
                *mpImage = mpImage->mirrored(true, false);
            std::swap(b.x0, b.x1);
        }
    } else if (axis == 1) {
        b.y0 = (b.y0 - pivotY) / s + pivotY;
        b.y1 = (b.y1 - pivotY) / s + pivotY;
        if (s < 0.0f) {
            mFlipY = !mFlipY;
            if (mpImage)
                *mpImage = mpImage->mirrored(false, true);
            std::swap(b.y0, b.y1);
        }
    }
}

void ScalableImage::MouseMove()
{
    QMutexLocker lock(mMutex.GetMutex());
    // The handles follow the pointer only during a placement.
    if (mpBoundingBoxEditor && mIsActive.load())
        mpBoundingBoxEditor->MouseMove(12);
}

int ScalableImage::GetCursor()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mpBoundingBoxEditor ? mpBoundingBoxEditor->GetCursor() : -1;
}

void ScalableImage::Nudge(float dx, float dy)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (mpBoundingBoxEditor && mIsActive.load())
        mpBoundingBoxEditor->Translate(dx, dy);
}

void ScalableImage::SetControlHeld(bool held)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (mpBoundingBoxEditor)
        mpBoundingBoxEditor->mControlHeld = held;
}

void ScalableImage::Paint(QPainter* painter)
{
    // DrawImage takes the lock itself, so the picture and the handles are drawn under two separate
    // holds. The controls are placed again on each paint, since their place depends on the canvas
    // widget's size.
    DrawImage(*painter);
    {
        QMutexLocker lock(mMutex.GetMutex());
        if (mpBoundingBoxEditor)
            mpBoundingBoxEditor->Draw(painter);
    }
    if (mIsActive.load())
        UpdateControlsGeometry();
}

void ScalableImage::DrawImage(QPainter& painter)
{
    QMutexLocker lock(mMutex.GetMutex());
    Viewport* viewport = mpPainter->GetViewport();
    if (!mpImage || mpImage->isNull() || !viewport)
        return;
    painter.save();
    // Restores the painter on each return after save, so the clip and transform below do not carry
    // over into later drawing.
    ScopedGuard restore([&painter] { painter.restore(); });
    const AffineTransformMapper m = viewport->GetCanvasToViewport();
    const QTransform v(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    const BoundingBox<float> b = mBoundingBox;
    // Maps the picture's pixels onto the box: a picture 400 pixels wide in a box 800 wide gives sx
    // = 2. An empty box gives zero, and nothing is drawn.
    const float sx = b.IsEmpty() ? 0.0f : (b.x1 - b.x0) / float(mpImage->width());
    const float sy = b.IsEmpty() ? 0.0f : (b.y1 - b.y0) / float(mpImage->height());
    QTransform t;
    t.translate(b.x0, b.y0);
    t.scale(sx, sy);
    if (Canvas* canvas = viewport->GetCanvas()) {
        const QRectF artwork(0, 0, canvas->GetArtworkWidth() - 1, canvas->GetArtworkHeight() - 1);
        // The artwork rectangle is built with inclusive last coordinates, so after mapping it
        // grows by one to take in the last pixel; the picture never shows past the artwork.
        painter.setClipRect(v.mapRect(artwork).adjusted(0, 0, 1, 1), Qt::IntersectClip);
    }
    // In Qt's order t applies first, mapping picture pixels to the canvas, and then v maps the
    // canvas to the viewport.
    painter.setTransform(t * v);
    // Smoothing is used only when zoomed out.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m.scaleX < 1.0f);
    painter.drawImage(QPointF(0, 0), *mpImage);
}

void ScalableImage::UpdateControlsGeometry()
{
    const int d = DpiFactor::GetEffectiveDpi();
    // The design size, or what "Ok" and "Cancel" need in the current font and style sheet.
    const QSize needed = mpScalableImageControls->sizeHint();
    // The 100x30 design size at 96 dpi, scaled to the effective dpi and never below the size hint
    // or 1: at 144 dpi it is 150x45.
    const int w = std::max({1, int(std::lround(double(d) * 100 / 96)), needed.width()});
    const int h = std::max({1, int(std::lround(double(d) * 30 / 96)), needed.height()});
    // Centred across the canvas widget and flush with its bottom edge.
    const int left = mpCanvasWidget->width() / 2 - w / 2;
    mpScalableImageControls->setGeometry(left, mpCanvasWidget->height() - h, w, h);
}

void ScalableImage::PlaceImage()
{
    EndInPainterThread(true);
}

void ScalableImage::CancelImage()
{
    EndInPainterThread(false);
}

// Both ways of ending a placement come here. Ok or Discard runs only while a placement is active,
// but the tools are turned on and the signal is emitted in either case. QPointer makes each job do
// nothing if the object is gone before the painter thread or the GUI thread gets to it.
void ScalableImage::EndInPainterThread(bool place)
{
    QPointer<ScalableImage> self(this);
    ToolManager* tools = mpPainter->GetToolManager();
    mpPainter->ExecKeepState(
        [self, this, tools, place] {
            if (!self)
                return;
            if (IsActive()) {
                if (place)
                    Ok();
                else
                    Discard();
            }
            if (tools)
                tools->mToolsEnabled = true;
            exec_in_thread(gui_thread(), [self, place] {
                if (!self)
                    return;
                if (place)
                    emit self->ImagePlaced();
                else
                    emit self->ImageCanceled();
            },
                           true, "");
        },
        "");
}

// Gives back a lifted layer and deactivates; the pictures and the box stay until the next
// placement replaces them.
void ScalableImage::Discard()
{
    QMutexLocker lock(mMutex.GetMutex());
    LetLayerGo();
    SetIsActive(false);
}

// Pauses the GUI for the whole paste, and resumes it when Ok returns or throws. Under the lock it
// picks the target, takes the pictures out of the members and deactivates. It then resamples
// without the lock, records one undo step and marks the changed area dirty.
void ScalableImage::Ok()
{
    Painter* painter = mpPainter;
    painter->GuiPause();
    ScopedGuard resume([painter] { painter->GuiResume(); });
    LayerManager* layers = painter->GetLayerManager();
    QMutexLocker lock(mMutex.GetMutex());
    LayerBitmap* target = mpLayer;
    const bool moving = target != nullptr;
    // An import goes into the layer that GetLayerByType returns for bitmaps. Without one, nothing
    // is placed and the method returns before deactivating.
    if (!target)
        target = dynamic_cast<LayerBitmap*>(layers->GetLayerByType(LayerType::BITMAP));
    if (!target)
        return;
    const BoundingBox<float> b = mBoundingBox;
    // The box edges are rounded half away from zero, and the right and bottom ones made inclusive.
    // (10.4, 20.5)-(110.6, 70.2) gives X0 = 10, Y0 = 21, X1 = 110, Y1 = 69, so 101x49 pixels; a
    // box that rounds to nothing gives a width and height of 0.
    const int X0 = round_half_away(b.x0), Y0 = round_half_away(b.y0);
    const int X1 = round_half_away(b.x1) - 1, Y1 = round_half_away(b.y1) - 1;
    const int width = X1 < X0 || Y1 < Y0 ? 0 : X1 - X0 + 1;
    const int height = X1 < X0 || Y1 < Y0 ? 0 : Y1 - Y0 + 1;
    const bool flipX = mFlipX, flipY = mFlipY;
    // The pictures leave the members before the lock is dropped, so from now on a GUI paint finds
    // no picture, and the paste owns them.
    std::unique_ptr<QImage> display = std::move(mpImage);
    std::unique_ptr<QImage> original = std::move(mpOriginalImage);
    SetIsActive(false);
    lock.unlock();

    try {
        // The undo step is a bitmap step of the target; it records against the current layer, so
        // the target is made current, and its pixels taken as the state before, first.
        if (layers->GetCurrentLayerId() != target->GetId())
            layers->SetCurrentLayerById(target->GetId(), true);
        painter->UpdateOldSnapPix();
        if (mOnPaste)
            mOnPaste();
        Image* pixels = target->GetImage();
        const int tw = pixels->GetWidth(), th = pixels->GetHeight();
        if (moving) {
            // A moved layer is empty outside its new place: it is drawn into a fresh buffer that
            // then takes the old pixels' place.
            Image buffer(tw, th);
            buffer.Clear(Image::Color(0, 0, 0, 0));
            // The source is the layer's own unmirrored pixels, so the flip flags apply as they
            // stand.
            if (width > 0 && height > 0)
                paste_bilinear(pixels->GetPixels(), tw, th, buffer.GetPixels(), tw, th, width, height, X0, Y0, flipX,
                               flipY);
            pixels->Swap(buffer);
        } else if (width > 0 && height > 0) {
            // An import goes over the target's own pixels, which it keeps around the picture.
            QImage const& source = original ? *original : *display;
            Image picture(source.width(), source.height());
            copy_qimage_to_image(source, picture, 0, 0, -1, -1, 0, 0);
            // The handle edits never mirrored the original but did mirror the display copy, so
            // only a paste from the original applies the flags.
            const bool mirror = original != nullptr;
            paste_bilinear(picture.GetPixels(), picture.GetWidth(), picture.GetHeight(), pixels->GetPixels(), tw, th,
                           width, height, X0, Y0, mirror && flipX, mirror && flipY);
        }
    } catch (...) {
        // The moved layer comes back as Discard would let it go.
        QMutexLocker relock(mMutex.GetMutex());
        LetLayerGo();
        throw;
    }

    // The undo step is recorded after the pixels change, against the state that UpdateOldSnapPix
    // took before them.
    painter->CreateBitmapStrokeAction(0);
    {
        QMutexLocker relock(mMutex.GetMutex());
        if (moving) {
            // The moved layer is drawn on the canvas again, now with its new pixels, and is no
            // longer held.
            target->SetDrawOnCanvas(true);
            mpLayer = nullptr;
        }
    }
    Image* pixels = target->GetImage();
    // The placed rectangle, clamped to the canvas.
    BoundingBox<int> dirty(std::max(X0, 0), std::max(Y0, 0), X1, Y1);
    if (Canvas* canvas = painter->GetCanvas()) {
        dirty.x1 = std::min(dirty.x1, canvas->GetWidth() - 1);
        dirty.y1 = std::min(dirty.y1, canvas->GetHeight() - 1);
    }
    // The old place of a moved layer changes too.
    if (moving)
        dirty = pixels->GetBox();
    if (!dirty.IsEmpty())
        pixels->AddDirtyRect(dirty.x0, dirty.y0, dirty.x1, dirty.y1);
    layers->UpdateLayer(target);
    // Deactivating again bumps the revision once more after the layer has changed.
    SetIsActive(false);
}
