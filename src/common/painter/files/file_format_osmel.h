#pragma once

#include "common/painter/files/file_format.h"

#include <QMap>
#include <QString>

class Fluid;
class LayerFluid;
class PainterQtInterface;
class QImage;
class QTextStream;

// The wet-media artwork file (".mrv"): a zip holding "artwork.xml" with one line per wet layer,
// for each wet layer its picture and its two simulation planes ("layer%1.png", "layer%1_mida.dat",
// "layer%1_flow.dat"), "canvas.png" and a copy of the paper picture, "paper.png". Pictures and
// planes are loaded onto the layer whose line names them. Save and Load need the wet-media
// simulation front; without one they refuse.
class FileFormatOsmel : public FileFormat
{
public:
    FileFormatOsmel(PainterQtInterface* painter, Fluid* fluid);

    QString GetExtension() const { return QStringLiteral("mrv"); }
    // Writes through a temporary file, so a failed save leaves any earlier file whole; throws
    // std::runtime_error with the message of the step that failed.
    void Save(QString const& path, QImage& scratch);
    bool Load(QString const& path);
    bool LoadXml(QString const& path);
    bool LoadLayerData(QString const& path);
    static bool LoadLayerImage(LayerFluid* layer, QByteArray const& bytes, int* dotsPerMetre);
    // Keeps the paper picture in the user's Papers folder (once: an identical file there is
    // reused) and selects it. The name comes from the file: only a plain file name is used. Bytes
    // that are no paper the engine takes (a PNG of bounded size) are refused with a warning.
    bool SavePaper(QByteArray const& bytes, QString const& name);

    static constexpr qint64 kMaxPaperBytes = qint64(64) << 20;
    // The largest wet alpha a stored plane may hold, either way: a third of a million times the
    // amount that is opaque (3000), far beyond what painting deposits, and far from where the sums
    // over the layers would leave the float range.
    static constexpr float kMaxWetAlpha = 1e9f;

private:
    void WriteDescription(QTextStream& out);

    PainterQtInterface* mpPainter;
    Fluid* mpFluid;
    // The wet layers LoadXml made, by the entry-name stem ("layer%1") their line names.
    QMap<QString, LayerFluid*> mStemLayers;
};
