#pragma once

#include "common/painter/base/coord2d.h"

#include <QByteArray>
#include <QDomElement>
#include <QPixmap>
#include <QSaveFile>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <string>
#include <vector>

class Image;
class PainterQtInterface;
class QDomDocument;
class QDomNode;
class QImage;
class QTextStream;

// The base of the artwork formats and what they share: every artwork is a zip container holding
// "artwork.xml", layer entries and "canvas.png". The helpers read one named entry, take a required
// child element, read the canvas facts of a description and peek at a file without loading it.
class FileFormat
{
public:
    // An artwork format that a program plugs in: its file-name extension (without the dot) and
    // how it reads and writes a painter's artwork (as its own Load and Save do).
    struct ArtworkFormat
    {
        QString extension;
        std::function<bool(QString const& path, PainterQtInterface* painter)> load;
        std::function<void(QString const& path, PainterQtInterface* painter, QImage* scratch)> save;
    };
    // A later registration of an extension replaces the earlier one; extensions match in any case.
    static void RegisterArtworkFormat(ArtworkFormat format);
    // The registered format for the path's extension; false when there is none.
    static bool FindArtworkFormat(QString const& path, ArtworkFormat* format);
    // Opens the artwork through the registered format of its extension. Throws std::runtime_error
    // "Unknown artwork format." when none is registered; otherwise as the format's load does.
    static bool LoadArtwork(QString const& path, PainterQtInterface* painter);
    static void SaveArtwork(QString const& path, PainterQtInterface* painter, QImage* scratch);

    FileFormat() = default;
    ~FileFormat() = default;

    // What a file may make the reader take, so that a damaged or made-up file is refused before it
    // costs the stack or the memory.
    // The writer nests ten levels; the DOM parser and its nodes recurse once per level.
    static constexpr int kMaxXmlDepth = 64;
    // Many times the largest description the writer makes (an animated light-field layer with a
    // keyframe on every frame of every field is about a megabyte), and a DOM that still fits.
    static constexpr qint64 kMaxDescriptionBytes = qint64(64) << 20;
    // The largest PNG entry taken for a layer or canvas of that many pixels (saturating): the
    // pictures the loader takes reach four times those pixels at four bytes each, a sixteenth more
    // covers PNG's filter bytes, chunk headers and an incompressible stream, and 1 MiB its other
    // chunks.
    static qint64 MaxPictureBytes(qint64 pixels);

    // The whole entry of exactly that name (of several, the last); false when the archive, the
    // entry or a read fails, or when the entry declares more than maxBytes: then *tooLarge is set
    // (when given) and nothing of it is read. Never throws.
    static bool ReadZipEntry(QString const& zipPath, QString const& entryName, QByteArray& data,
                             qint64 maxBytes = kMaxDescriptionBytes, bool* tooLarge = nullptr);
    // The first child element of that tag name; throws std::runtime_error "error: missing <name> tag".
    static QDomElement GetChildElement(QDomNode const& parent, QString const& name);
    // The canvas facts of a description; the out-values are defined only when it returns true.
    static bool ParseCanvasInfo(QByteArray xml, Coord2d<float>& size, int& layerCount, int& safeBoundary,
                                int& units, float& sampling);
    // "canvas.png" decoded as PNG; null when it cannot be read or decoded, when the entry declares
    // more than maxBytes or the picture more than maxPixels.
    static QPixmap ReadCanvasPreview(QString const& zipPath, qint64 maxBytes, qint64 maxPixels);
    // The canvas facts of an artwork file, the size taken from its canvas picture when the two differ.
    static bool PeekArtwork(QString const& zipPath, Coord2d<float>& size, int& layerCount, int& safeBoundary,
                            int& units, float& sampling);

    // "artwork.xml" of the file, decoded as UTF-8 up to the first zero byte and parsed; false when
    // it cannot be read or parsed. Throws std::runtime_error when it is larger than
    // kMaxDescriptionBytes or nests deeper than kMaxXmlDepth.
    static bool ReadArtworkXml(QString const& zipPath, QDomDocument& document);
    // Decodes data as PNG, whatever it holds; false when it is no PNG, cannot be decoded or its
    // header declares more than maxPixels.
    static bool DecodePng(QByteArray const& data, qint64 maxPixels, QImage* image);
    // The same for a JPEG (the start of image and the marker after it).
    static bool DecodeJpeg(QByteArray const& data, qint64 maxPixels, QImage* image);
    // A layer's stored picture decoded into target (ARGB32, clipped to it): false when it is no PNG,
    // cannot be decoded, or declares more than four times the layer's pixels (the decoder would
    // allocate it whole first). Its resolution goes to *dotsPerMetre when given.
    static bool DecodeLayerPicture(QByteArray const& bytes, qint64 layerPixels, Image* target, int* dotsPerMetre);
    // After an entry was read whole: true when nothing of it is left and it closes without error.
    static bool FinishEntry(QuaZipFile& entry);
    // After the last entry: true when the archive had and has no error on closing.
    static bool FinishZip(QuaZip& zip);
    // Whether data begins with the PNG signature.
    static bool IsPng(QByteArray const& data);
    static bool IsJpeg(QByteArray const& data);
    // A picture entry is only ever decoded as PNG; throws std::runtime_error "File '%1' is not a
    // PNG picture." with the entry's name when data is none.
    static void RequirePng(QByteArray const& data, QString const& entryName);
    // Throws std::runtime_error "Invalid number '%1' in attribute '%2' of <%3>." for the first of
    // the attributes, at root or below, whose text reads as a number that no finite float holds
    // (is_unusable_float_text); with a value tag, the texts of the children of elements of that
    // name are checked too ("Invalid number '%1' in " valueName "."). Walked without recursion.
    static void CheckFloatNumbers(QDomElement const& root, std::vector<char const*> const& attributes,
                                  char const* valueTag = nullptr, char const* valueName = nullptr);

    // The layers of a file may take half the memory available when it is loaded; the rest is left
    // to the canvas, the undo history and the rest of the system.
    static constexpr uint64_t kLayerMemoryDivisor = 2;
    // The bytes the layers of a loaded file may take: a share of the machine's available memory,
    // or of what the process's own limits (address space, data segment, control group) leave when
    // that is less; 0 when the memory is unknown.
    static uint64_t LayerMemoryBudget();
    // Throws std::runtime_error when the layers that the children of layersElement make would take
    // more than budget bytes, bytesOf giving each child's bytes (0 for one that makes no layer); a
    // budget of 0 refuses nothing. Loaders check this before they make the first layer.
    static void CheckLayerMemory(QDomElement const& layersElement, uint64_t budget,
                                 std::function<double(QDomElement const&)> const& bytesOf);
    // The bytes of one image of the painter's canvas size, four a pixel: what each image of a new
    // layer takes.
    static double CanvasImageBytes(PainterQtInterface* painter);
    // The refusal of an entry that declares more than it may hold.
    static std::string EntryTooLargeMessage(QString const& entryName, qint64 maxBytes);
    // Whether name is exactly "layer" + decimal digits + suffix (a top-level entry); the number
    // goes to position. Numbers too large for an int do not count.
    static bool ParseLayerEntryName(QString const& name, QString const& suffix, int* position);

    // The resolution of stored pictures: dots per metre from the canvas's dots per inch, truncated;
    // a value that came from a stored picture gives its dots per metre back exactly.
    static int DotsPerMetre(float dotsPerInch);
    static float DotsPerInch(int dotsPerMetre);
};

// Writes one artwork container: UTF-8 entry names, deflate at the default level, the archive
// comment "Created in " + the application title. The container is written beside the target and
// replaces it only when Commit succeeds, so a failed save keeps the previous file.
class ArtworkZipWriter
{
public:
    // Throws std::runtime_error "Can not create the file." when the container cannot be made.
    explicit ArtworkZipWriter(QString const& path);
    ~ArtworkZipWriter();
    ArtworkZipWriter(ArtworkZipWriter const&) = delete;
    ArtworkZipWriter& operator=(ArtworkZipWriter const&) = delete;

    // Opens a new entry for writing, a regular file of mode 0644; false when it cannot be opened.
    bool OpenEntry(QString const& name);
    // The open entry, to write into.
    QuaZipFile& Entry() { return mEntry; }
    void CloseEntry() { mEntry.close(); }
    // The entry's zip error (0 when none).
    int EntryError() const { return mEntry.getZipError(); }
    // Writes a whole UTF-8 text entry through write; throws std::runtime_error "Can not write xml to
    // the file." when the entry cannot be opened or written.
    void WriteTextEntry(QString const& name, std::function<void(QTextStream&)> const& write);
    // Writes image as a PNG entry at dotsPerMetre through scratch (cleared first when the image does
    // not cover it); throws "Can not add new image to the file." or saveError.
    void WritePicture(QString const& name, Image const* image, QImage& scratch, int dotsPerMetre,
                      char const* saveError);
    // Sets the comment, closes the archive and puts it in place of the target. Throws
    // std::runtime_error "Can not close the file." when any step fails.
    void Commit();

private:
    QSaveFile mFile;
    QuaZip mZip;
    QuaZipFile mEntry;
};
