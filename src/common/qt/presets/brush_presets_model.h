#pragma once

#include "common/qt/presets/brush_preset.h"

#include <QAbstractListModel>
#include <QDir>
#include <memory>
#include <vector>

// The brush presets of one folder, one row each, shown as an icon with the preset's name. Rows
// keep the locale-aware order of their names at insertion; a name that is taken gets a number.
// Every row remembers the file it came from or went to, so deleting a row deletes that file.
class BrushPresetsModel : public QAbstractListModel
{
public:
    BrushPresetsModel(QDir const& folder, QObject* parent = nullptr);
    ~BrushPresetsModel() override;

    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    QVariant data(QModelIndex const& index, int role) const override;
    Qt::ItemFlags flags(QModelIndex const& index) const override;

    // Inserts a copy under a free name; with save, writes it into the folder (throws
    // std::runtime_error when that fails, keeping the row). The copy is returned.
    BrushPreset* AddPreset(BrushPreset const& preset, bool save, int* row = nullptr);
    // Deletes the row's file and the row; a file that cannot be deleted keeps its row.
    void RemovePreset(int row);
    int IndexOfName(QString const& name) const;
    int InsertionRow(QString const& name) const;
    QString MakeUniqueName(QString const& name, int& row) const;

    BrushPreset const* GetPreset(int row) const;
    QString GetFilePath(int row) const;
    // A file name inside the folder for a preset name typed or downloaded by anyone: separators
    // and control characters replaced, never empty or hidden, never an existing file's name.
    // Empty when no such name can be made.
    QString FilePathFor(QString const& name) const;

private:
    QDir mFolder;
    std::vector<std::unique_ptr<BrushPreset>> mPresets;
    std::vector<QString> mFilePaths;
};
