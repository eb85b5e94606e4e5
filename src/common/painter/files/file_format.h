#pragma once

#include "common/painter/base/coord2d.h"

#include <QByteArray>
#include <QDomElement>
#include <QPixmap>
#include <QSaveFile>
#include <QString>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

class QDomDocument;
class QDomNode;

// The base of the artwork formats and what they share: every artwork is a zip container holding
// "artwork.xml", layer entries and "canvas.png". The helpers read one named entry, take a required
// child element, read the canvas facts of a description and peek at a file without loading it.
class FileFormat
{
public:
    FileFormat() = default;
    ~FileFormat() = default;

    // The whole entry of exactly that name (of several, the last); false when the archive, the
    // entry or a read fails. Never throws.
    static bool ReadZipEntry(QString const& zipPath, QString const& entryName, QByteArray& data);
    // The first child element of that tag name; throws std::runtime_error "error: missing <name> tag".
    static QDomElement GetChildElement(QDomNode const& parent, QString const& name);
    // The canvas facts of a description; the out-values are defined only when it returns true.
    static bool ParseCanvasInfo(QByteArray xml, Coord2d<float>& size, int& layerCount, int& safeBoundary,
                                int& units, float& sampling);
    // "canvas.png" decoded; null when it cannot be read or decoded.
    static QPixmap ReadCanvasPreview(QString const& zipPath);
    // The canvas facts of an artwork file, the size taken from its canvas picture when the two differ.
    static bool PeekArtwork(QString const& zipPath, Coord2d<float>& size, int& layerCount, int& safeBoundary,
                            int& units, float& sampling);

    // "artwork.xml" of the file, decoded as UTF-8 up to the first zero byte and parsed; false when
    // it cannot be read or parsed.
    static bool ReadArtworkXml(QString const& zipPath, QDomDocument& document);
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

    // Opens a new entry for writing; false when it cannot be opened.
    bool OpenEntry(QString const& name);
    // The open entry, to write into.
    QuaZipFile& Entry() { return mEntry; }
    void CloseEntry() { mEntry.close(); }
    // The entry's zip error (0 when none).
    int EntryError() const { return mEntry.getZipError(); }
    // Sets the comment, closes the archive and puts it in place of the target. Throws
    // std::runtime_error "Can not close the file." when any step fails.
    void Commit();

private:
    QSaveFile mFile;
    QuaZip mZip;
    QuaZipFile mEntry;
};
