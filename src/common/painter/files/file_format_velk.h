#pragma once

#include "common/painter/files/file_format.h"

#include <QMap>
#include <QString>

class EditorPath;
class Layer;
class LayerBitmap;
class PainterQtInterface;
class QDomElement;
class QImage;
class QTextStream;

// The strand artwork file (".vka"): a zip holding "artwork.xml" with one line per bitmap layer,
// a "layer%1.png" picture for every layer derived from the bitmap layer and "canvas.png". A
// picture is loaded onto the layer whose line names it.
class FileFormatVelk : public FileFormat
{
public:
    explicit FileFormatVelk(PainterQtInterface* painter);

    QString GetExtension() const { return QStringLiteral("vka"); }
    // Writes through a temporary file, so a failed save leaves any earlier file whole; throws
    // std::runtime_error with the message of the step that failed.
    void Save(QString const& path, QImage& scratch);
    bool Load(QString const& path);
    bool LoadXml(QString const& path);
    bool LoadLayerImages(QString const& path);
    static bool LoadLayerImage(LayerBitmap* layer, QByteArray const& bytes, int* dotsPerMetre);
    // Reads a stroke-path element; throws std::runtime_error for a missing required element, a
    // refused value, an unknown strand parameter, or a painter without a strand brush.
    bool LoadEditorPath(EditorPath* path, QDomElement const& e, int version);

    static QString BlendingModeName(int mode);
    static int BlendingModeFromName(QString const& name);

private:
    void WriteDescription(QTextStream& out);

    PainterQtInterface* mpPainter;
    // The layers LoadXml made, by the picture their line names.
    QMap<QString, Layer*> mPictureLayers;
};
