#pragma once

#include <QString>
#include <QStringList>

// The decisions of the main window's file flows, kept apart from the window so they can be checked
// one case at a time.

struct CloseQuestion
{
    enum Enum { NONE, PLAIN, WITH_NOTE };
};

// Whether closing the artwork could lose anything, from its layers and its two saved flags.
CloseQuestion::Enum choose_close_question(int layerCount, bool singleLayerIsBitmap, bool saved,
                                          bool savedInOwnFormat);

struct SaveChoice
{
    enum Enum { SAVE_AS, IN_PLACE };
};

// Save: in place for an artwork file, or for a picture when no layers would be flattened away.
SaveChoice::Enum choose_save(QString const& currentFile, int layerCount, QString const& artworkExtension);

// The extension that the first "(*.ext" of a name filter names; empty when it names none.
QString extension_from_filter(QString const& filter);

// The name typed in a save dialog, given the filter's extension when it has no suffix of its own.
QString name_with_filter_suffix(QString const& name, QString const& filter);

// The name an iterative save writes: the path itself when nothing exists there, else the base name
// with the next free "_<number>" before the complete suffix.
QString next_numbered_file_name(QString const& path);

// The recent list after the file was used: at the front, once, at most `cap` entries.
QStringList recent_list_with(QStringList list, QString const& file, int cap);

// Whether the file is opened as an artwork (by its extension, in any case).
bool is_artwork_file(QString const& path, QString const& artworkExtension);
