#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/tools/bounding_box_editable_object.h"
#include "common/painter/tools/placed_picture.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class BoundingBoxEditor;
class LayerBitmap;
class Painter;
class QPainter;
class QPushButton;
class QWidget;

// A picture floating over the canvas while the user moves and scales it with handles: an
// imported picture, or the current layer picked up by the transform tool. "Ok" (Return, leaving
// the transform tool) places it into a bitmap layer with one undo step; "Cancel" (Escape) abandons
// it. The object lives in the GUI thread; the steps that touch layers run in the painter thread.
class ScalableImage : public QObject, public BoundingBoxEditableObject, public PlacedPicture
{
    Q_OBJECT
public:
    ScalableImage(Painter* painter, QWidget* canvasWidget);
    ~ScalableImage() override;

    // Starts a placement: a picture (with its name), a file (a null picture and its path) or a
    // layer (a null picture and the layer). Any thread; the work runs in the painter thread.
    void InitImage(QImage image, QString name, LayerBitmap* layer);
    // The paste step; painter thread.
    void Ok();
    void Discard() override;
    bool IsActive() const override { return mIsActive.load(); }
    // Grows whenever the placed picture moves, turns, scales, flips, changes or comes and goes.
    uint64_t GetRevision() const { return mRevision.load(); }
    int GetMode() const override;
    void Paint(QPainter* painter);
    void DrawImage(QPainter& painter);
    void SetIsActive(bool active);
    void SetImage(QImage image, QString name);
    void LoadImage(QString path);
    void SetLayer(LayerBitmap* layer);
    void SetupImage(QImage image, QString name);
    QString GetName();
    QImage GetScaledImage();
    void UpdateControlsGeometry();
    // The handles follow the pointer (GUI thread).
    void MouseMove();
    // Moves the picture with its handles by whole pixels (the arrow keys; GUI thread).
    void Nudge(float dx, float dy);
    // Control went down or up while the picture is placed (GUI thread).
    void SetControlHeld(bool held);

    // What a test reads.
    float GetImageScale();
    QSize GetDisplaySize();
    bool HasOriginalImage();
    bool GetFlipX();
    bool GetFlipY();
    BoundingBoxEditor* GetEditor() const { return mpBoundingBoxEditor.get(); }
    // The handle editor's cursor for the pointer it last saw; -1 without a handle editor.
    int GetCursor();
    QWidget* GetControls() const { return mpScalableImageControls; }

    // BoundingBoxEditableObject
    BoundingBox<float> GetBoundingBox() override;
    BoundingBox<float> GetRotatedBoundingBox(float angle, int pivotX, int pivotY, bool centred) override;
    void Translate(float dx, float dy) override;
    void RotateScale(float s, float angle, float pivotX, float pivotY) override;
    void ScaleAxis(float s, int axis, float angle, float pivotX, float pivotY) override;

    // Test seam: runs inside the pixel work of the paste, before the target changes.
    std::function<void()> mOnPaste;

signals:
    void ImagePlaced();
    void ImageCanceled();

public slots:
    void OnPainterCoreInitialized();
    void PlaceImage();
    void CancelImage();

private:
    void StartStep(QImage image, QString name, LayerBitmap* layer);
    // Places (Ok) or discards the picture in the painter thread, turns the tools on again and
    // tells the GUI thread.
    void EndInPainterThread(bool place);
    void LetLayerGo();

    QWidget* mpCanvasWidget;
    Painter* mpPainter;
    std::unique_ptr<QImage> mpImage;
    std::unique_ptr<QImage> mpOriginalImage;
    BoundingBox<float> mBoundingBox;
    std::unique_ptr<BoundingBoxEditor> mpBoundingBoxEditor;
    bool mFlipX = false;
    bool mFlipY = false;
    QString mName;
    LayerBitmap* mpLayer = nullptr;
    std::atomic<bool> mIsActive{false};
    std::atomic<uint64_t> mRevision{0};
    int mMaxImageSize = 4096;
    float mImageScale = 1.0f;
    mutable NamedMutex mMutex{"ScalableImage_mutex"};
    QWidget* mpScalableImageControls;
    QPushButton* mpOkButton;
    QPushButton* mpCancelButton;
};
