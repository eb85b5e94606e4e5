#pragma once

#include "common/painter/files/file_format.h"
#include "common/painter/layers/layer.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class KestraFields;
class LayerBitmap;
class Palette;
class PainterQtInterface;
class QDomDocument;
class QDomElement;
class QImage;
class QTextStream;

// The program's own artwork file (".hlv"): "artwork.xml", one "layer<N>.png" per bitmap-derived
// layer and "canvas.png" in a zip container. Save and Load run where the artwork may change: in
// the painter thread between two main-loop passes, or while the painter is paused.
class FileFormatKestra : public FileFormat
{
public:
    explicit FileFormatKestra(PainterQtInterface* painter);

    static QString GetExtension();

    // Writes the painter's artwork to path; scratch is a 32-bit straight-alpha image of the canvas
    // size used for every picture. Throws std::runtime_error on failure; the file at path is then
    // left as it was.
    void Save(QString const& path, QImage* scratch);

    // Reads an artwork into the freshly set-up artwork of the painter, in four passes. False when
    // the layers, pictures or timeline cannot be read; throws std::runtime_error for structural
    // errors and for numbers the program never writes (not finite, unknown sampling), the latter
    // before anything is changed. Files past the reader's limits are refused with a message too:
    // elements nested too deep, entries larger than they may be, layers that would not fit in
    // memory (before any is made), pictures other than PNG.
    bool Load(QString const& path);
    bool SetupLayers(QString const& path);
    bool LoadLayerImages(QString const& path);
    // One PNG picture into a layer, top-left aligned and clipped; false when it cannot be decoded
    // or holds more than four times the layer's pixels. *dotsPerMetre gets its horizontal resolution.
    static bool LoadLayerImage(LayerBitmap* layer, QByteArray const& data, int* dotsPerMetre);
    // The pixels of the layer's image, at least 1; its picture entry is bounded by them.
    static qint64 PicturePixels(LayerBitmap const* layer);
    bool LoadTimeline(QString const& path);
    bool LoadFinalRenderSettings(QString const& path);

    // Fills a light-field layer's set from its element; the stored field values are multiplied by
    // scale. Always true; throws std::runtime_error for a missing required element.
    bool SetupKestraLayer(KestraFields* fields, QDomElement const& layerElement, float scale);
    // The children of a light-field layer element, at three tabs and deeper.
    static void WriteKestraLayer(QTextStream& out, KestraFields const& fields, Palette* palette);

    // Number texts of the description.
    static QString FloatText(float value);
    static QString BoolText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
    // The text of a single-quoted attribute value: ampersand, brackets and quotes as entities.
    static QString EscapeText(QString const& text);
    // The render path as stored: relative (and true) when it lies inside the artwork's folder.
    static QString RelativeRenderPath(QString const& artworkFolder, QString const& renderPath,
                                      bool* relative);

    // Throws std::runtime_error when the description holds a number the program never writes.
    static void CheckNumbers(QDomDocument const& document);
    // Throws std::runtime_error when the layers the element describes would take more than budget
    // bytes at width x height pixels; a budget of 0 refuses nothing.
    static void CheckLayerMemory(QDomElement const& layersElement, int width, int height, uint64_t budget);
    // The canvas sample factors the program offers.
    static bool IsKnownSampling(float sampling);

private:
    void WriteDescription(QTextStream& out, QString const& path);
    void WriteTimeline(QTextStream& out);
    void WriteFinalRender(QTextStream& out, QString const& path);
    // A new layer of the type at the next position, made current; null when none was made.
    Layer* CreateLayer(LayerType::Enum type);

    // The field editor's lock on guides, false without an editor.
    bool SnapToGrid();

    PainterQtInterface* mpPainter;
};
