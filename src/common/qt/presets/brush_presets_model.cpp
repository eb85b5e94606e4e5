/*
 * Keeps one folder's PNG presets as list rows in two parallel vectors: the owned presets, and the
 * file path each row came from or was saved to (empty when it was never saved). The constructor
 * loads every readable PNG through AddPreset without saving. Later AddPreset calls also save the
 * new row to a file named by FilePathFor, and RemovePreset deletes that file before the row.
 * AddPreset picks the row with IndexOfName, then with InsertionRow for a new name or
 * MakeUniqueName for a taken one. Both vectors change only through AddPreset and RemovePreset,
 * which keeps them the same length.
 */
#include "common/qt/presets/brush_presets_model.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>
#include <stdexcept>

BrushPresetsModel::BrushPresetsModel(QDir const& folder, QObject* parent)
    : QAbstractListModel(parent)
    , mFolder(folder)
{
    // Only plain files ending in .png are listed; a file that LoadFromFile refuses is skipped and
    // gets no row.
    mFolder.setFilter(QDir::Files);
    mFolder.setNameFilters(QStringList() << QStringLiteral("*.png"));
    BrushPreset working;
    for (QFileInfo const& info : mFolder.entryInfoList()) {
        // The name comes from the file name, normalized by SetName, because LoadFromFile leaves
        // the name to the caller.
        working.SetName(info.completeBaseName());
        if (!working.LoadFromFile(info.filePath()))
            continue;
        int row = -1;
        AddPreset(working, false, &row);
        // AddPreset leaves the path empty when not saving, so the chosen row is given the file it
        // was read from; deleting the row then deletes this file.
        mFilePaths[size_t(row)] = info.filePath();
    }
}

BrushPresetsModel::~BrushPresetsModel() = default;

int BrushPresetsModel::rowCount(QModelIndex const&) const
{
    return int(mPresets.size());
}

QVariant BrushPresetsModel::data(QModelIndex const& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    BrushPreset const& preset = *mPresets[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return preset.GetName();
    case Qt::DecorationRole: {
        // 58 by 58 matches the view's icon size; giving the same pixmap for the Selected mode
        // keeps QIcon from making a tinted selected version.
        const QPixmap scaled = preset.GetIcon().scaled(58, 58, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QIcon icon;
        icon.addPixmap(scaled, QIcon::Normal, QIcon::Off);
        icon.addPixmap(scaled, QIcon::Selected, QIcon::Off);
        return icon;
    }
    // Both user roles hand out the icon at its full size, not the scaled one.
    case Qt::UserRole:
    case Qt::UserRole + 1:
        return preset.GetIcon();
    default:
        return QVariant();
    }
}

Qt::ItemFlags BrushPresetsModel::flags(QModelIndex const& index) const
{
    // Only the root index takes drops, so a drop lands on the list as a whole, never onto a row.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

int BrushPresetsModel::IndexOfName(QString const& name) const
{
    for (size_t i = 0; i < mPresets.size(); ++i) {
        if (mPresets[i]->GetName() == name)
            return int(i);
    }
    return -1;
}

// Returns the first row whose name sorts after the new one under the locale, so a name equal to an
// existing one goes after it and sorted rows stay sorted.
int BrushPresetsModel::InsertionRow(QString const& name) const
{
    for (size_t i = 0; i < mPresets.size(); ++i) {
        if (QString::localeAwareCompare(name, mPresets[i]->GetName()) < 0)
            return int(i);
    }
    return rowCount();
}

QString BrushPresetsModel::MakeUniqueName(QString const& name, int& row) const
{
    // The name is matched literally: "C++" or "Brush (1)" must find their own numbered copies.
    const QRegularExpression pattern(QRegularExpression::escape(name) + QStringLiteral(" (\\d{1,2})"));
    // Indexed by the one- or two-digit number found after the name, holding the row that carries
    // that number; -1 where no row does.
    std::vector<int> rowFor(100, -1);
    for (size_t i = 0; i < mPresets.size(); ++i) {
        const QRegularExpressionMatch m = pattern.match(mPresets[i]->GetName());
        if (m.hasMatch())
            rowFor[size_t(m.captured(1).toInt())] = int(i);
    }
    // Counts up from 2 while that number is taken. With "Brush" at row 2, "Brush 02" at row 3 and
    // "Brush 03" at row 4, n stops at 4, the row becomes 5 and the name "Brush 04". With no
    // numbered copy, the row is the one just after the row passed in.
    int n = 2;
    int last = -1;
    while (n < 1000 && n < int(rowFor.size()) && rowFor[size_t(n)] >= 0) {
        last = rowFor[size_t(n)];
        ++n;
    }
    row = last >= 0 ? last + 1 : row + 1;
    return QStringLiteral("%1 %2").arg(name).arg(n, 2, 10, QLatin1Char('0'));
}

QString BrushPresetsModel::FilePathFor(QString const& name) const
{
    QString base;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            base += QLatin1Char('_');
        else
            base += c;
    }
    // ".png" or "..png" would be hidden, and "" names nothing: give such names a visible start.
    if (base.trimmed().isEmpty() || base.startsWith(QLatin1Char('.')))
        base = QStringLiteral("Brush") + base;
    const QString folder = QFileInfo(mFolder.absolutePath()).absoluteFilePath();
    // Tries the name itself, then "name 02", "name 03" and so on up to "name 999".
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(n, 2, 10, QLatin1Char('0'));
        const QFileInfo info(folder + QLatin1Char('/') + candidate + QStringLiteral(".png"));
        // A candidate that does not resolve directly inside this folder gives an empty path
        // instead of a file elsewhere.
        if (info.absolutePath() != folder)
            return QString();
        // Never over another preset's file.
        if (!info.exists() && !info.isSymLink())
            return info.absoluteFilePath();
    }
    return QString();
}

BrushPreset* BrushPresetsModel::AddPreset(BrushPreset const& preset, bool save, int* row)
{
    // A new name keeps its sorted place; a taken name gets the next free number and a row after
    // its numbered copies.
    int at = IndexOfName(preset.GetName());
    QString newName = preset.GetName();
    bool renamed = false;
    if (at < 0) {
        at = InsertionRow(newName);
    } else {
        newName = MakeUniqueName(preset.GetName(), at);
        renamed = true;
    }
    beginInsertRows(QModelIndex(), at, at);
    auto copy = std::make_unique<BrushPreset>(preset);
    if (renamed)
        copy->SetName(newName);
    BrushPreset* result = copy.get();
    mPresets.insert(mPresets.begin() + at, std::move(copy));
    // An empty path stands until a save succeeds, keeping both vectors aligned row for row.
    mFilePaths.insert(mFilePaths.begin() + at, QString());
    endInsertRows();
    // The row is already in the model when saving fails, so the exception leaves it in place with
    // an empty path.
    if (save) {
        const QString path = FilePathFor(result->GetName());
        if (path.isEmpty() || !result->SaveToFile(path))
            throw std::runtime_error(
                QStringLiteral("Failed to save brush to the file '%1'")
                    .arg(path.isEmpty() ? mFolder.path() + QLatin1Char('/') + result->GetName() + QStringLiteral(".png")
                                        : path)
                    .toStdString());
        mFilePaths[size_t(at)] = path;
    }
    if (row)
        *row = at;
    return result;
}

void BrushPresetsModel::RemovePreset(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    const QString path = mFilePaths[size_t(row)];
    // The file goes first: if it exists but cannot be removed, the row stays. A missing file or an
    // empty path removes only the row.
    if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
        return;
    beginRemoveRows(QModelIndex(), row, row);
    mPresets.erase(mPresets.begin() + row);
    mFilePaths.erase(mFilePaths.begin() + row);
    endRemoveRows();
}

BrushPreset const* BrushPresetsModel::GetPreset(int row) const
{
    return row >= 0 && row < rowCount() ? mPresets[size_t(row)].get() : nullptr;
}

QString BrushPresetsModel::GetFilePath(int row) const
{
    return row >= 0 && row < rowCount() ? mFilePaths[size_t(row)] : QString();
}
