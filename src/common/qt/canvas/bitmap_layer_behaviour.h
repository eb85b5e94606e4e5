#pragma once

#include "common/painter/base/named_mutex.h"
#include "common/qt/canvas/transform_behaviour.h"

#include <QImage>
#include <QString>

class Image;
class LayerBitmap;
class Painter;
class QPaintDevice;

// Draws the source through the mapper into the target; the covered target pixels are replaced,
// alpha included, the others kept. The Image forms wrap the buffers in their own premultiplied
// format, without a copy.
void DrawTransformedImage(QPaintDevice* target, QImage const& source, AffineTransformMapper const& mapper,
                          bool smooth);
void DrawTransformedImage(Image& target, QImage const& source, AffineTransformMapper const& mapper, bool smooth);
void DrawTransformedImage(Image& target, Image const& source, AffineTransformMapper const& mapper, bool smooth);
void DrawTransformedImage(unsigned char* target, int width, int height, unsigned char const* source,
                          int sourceWidth, int sourceHeight, AffineTransformMapper const& mapper, bool smooth);

// Draws its preview picture; Cancel and Confirm are its subclasses'.
class BitmapBehaviour : public TransformBehaviour
{
public:
    explicit BitmapBehaviour(Painter* painter);
    ~BitmapBehaviour() override;

    void Draw(QPainter& painter, AffineTransformMapper const& contentToCanvas,
              AffineTransformMapper const& canvasToWidget) override;
    float GetWidth() override;
    float GetHeight() override;
    BoundingBox<int> GetBoundingBox() override;

protected:
    void SetPreview(QImage const& image);
    QImage GetPreview() const;

    mutable NamedMutex mMutex{"BitmapBehaviour_mutex"};
    Painter* mpPainter;
    QImage mImage;
};

// The transform overlay's content for a bitmap layer moved in place, a picture file or a picture
// in memory; the pictures go into the artwork's first plain bitmap layer. The preview is read by
// the GUI thread and set by the painter thread: both sides hold the mutex.
class BitmapLayerBehaviour : public BitmapBehaviour
{
public:
    BitmapLayerBehaviour(LayerBitmap* layer, Painter* painter);
    ~BitmapLayerBehaviour() override;

    // Posts the initialisation; a null picture with a layer moves the layer, without a layer
    // loads the file of that name.
    void InitImage(QImage image, QString name, LayerBitmap* layer);
    QString GetName();

    void Confirm(AffineTransformMapper const& contentToCanvas) override;
    void Cancel() override;

private:
    void InitFromLayer(LayerBitmap* layer);
    void InitFromFile(QString const& name);
    void InitFromImage(QImage const& image, QString const& name);
    void ConfirmWork(AffineTransformMapper const& mapper);
    void CancelWork();

    LayerBitmap* mpLayer = nullptr;
    QString mName;
};

// Moves, turns and scales an existing bitmap layer in place.
class LayerBehaviour : public BitmapBehaviour
{
public:
    LayerBehaviour(LayerBitmap* layer, Painter* painter);
    void Confirm(AffineTransformMapper const& contentToCanvas) override;
    void Cancel() override;

private:
    LayerBitmap* mpLayer;
};

// Places a picture, in memory or from a file, into the first plain bitmap layer.
class ImportBehaviour : public BitmapBehaviour
{
public:
    ImportBehaviour(QImage image, QString name, Painter* painter);
    void InitImage(QImage image, QString name);
    void Confirm(AffineTransformMapper const& contentToCanvas) override;
    void Cancel() override;
};
