/*
 * Keeps a list model of gradient presets backed by PNG files in one folder. The constructor limits
 * the folder listing to *.png files, and LoadAll reads each file into a Gradient and appends it
 * through AddGradient without saving. AddGradient with save also writes the preview image and then
 * the gradient's metadata to the next free numbered file. RemoveGradient deletes a row's file only
 * after FilePath and a folder check both allow it, and data draws a preview pixmap at mIconSize on
 * every request.
 */
#include "halvane/qt/colors/gradients_model.h"

#include "common/painter/image/gradient.h"
#include "halvane/qt/colors/gradient_drawing.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <stdexcept>

namespace
{
// Size of the preview image written into each saved preset file, independent of the icon size
// views draw at.
constexpr int kPresetWidth = 160;
constexpr int kPresetHeight = 22;
} // namespace

GradientsModel::GradientsModel(QDir const& dir, QObject* parent)
    : QAbstractListModel(parent)
    , mDir(dir)
{
    mDir.setFilter(QDir::Files);
    mDir.setNameFilters(QStringList() << "*.png");
    LoadAll();
}

GradientsModel::~GradientsModel() = default;

void GradientsModel::LoadAll()
{
    // The rows are emptied in their own reset before any file is read, so views never hold indexes
    // into the old list while loading runs.
    beginResetModel();
    mGradients.clear();
    endResetModel();
    mDir.refresh();
    // One working gradient is reused for every file; AddGradient copies it, so the next load may
    // overwrite it.
    Gradient working(QColor(0, 0, 0, 0));
    for (QFileInfo const& info : mDir.entryInfoList()) {
        working.mName = info.completeBaseName();
        if (!working.LoadFromFile(info.absoluteFilePath())) {
            qWarning("Gradient preset skipped, no gradient in %s", qPrintable(info.fileName()));
            continue;
        }
        AddGradient(working, false);
    }
}

Gradient* GradientsModel::AddGradient(Gradient const& gradient, bool save)
{
    int const row = int(mGradients.size());
    beginInsertRows(QModelIndex(), row, row);
    // The row holds its own copy, so the caller can change or destroy its gradient afterwards.
    auto copy = std::make_unique<Gradient>(QColor(0, 0, 0, 0));
    copy->Set(gradient);
    Gradient* added = copy.get();
    mGradients.push_back(std::move(copy));
    endInsertRows();
    if (!save)
        return added;

    QString const fileName = NextFileName();
    // With save, the row is renamed after its new file so that FilePath finds it later; for
    // example, a folder whose highest number is 00003 gives the name 00004.
    added->mName = QFileInfo(fileName).completeBaseName();
    QString const path = mDir.path() + "/" + fileName;
    // The preview PNG is written first and the metadata into the same path second; if either step
    // fails, the row appended above stays in the model.
    if (!draw_gradient_pixmap(*added, QSize(kPresetWidth, kPresetHeight)).save(path))
        throw std::runtime_error("Failed to save gradient to file");
    if (!added->SaveToFile(path))
        throw std::runtime_error("Failed to save gradient metadata to file");
    return added;
}

QString GradientsModel::FilePath(int row) const
{
    // A name is a plain base name; one that could lead out of the folder names no file.
    QString const name = mGradients[size_t(row)]->mName;
    if (name.isEmpty() || name.contains('/') || name.contains('\\') || name == "." || name == "..")
        return QString();
    return mDir.path() + "/" + name + ".png";
}

void GradientsModel::RemoveGradient(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // The path is taken before the erase below, while the row's gradient still exists.
    QString const path = FilePath(row);
    if (!path.isEmpty()) {
        QFileInfo const info(path);
        // Only a regular file of the preset folder itself, never what a link points to elsewhere.
        if (info.exists() && !info.isSymLink() && info.isFile() &&
            info.absoluteDir().canonicalPath() == QDir(mDir.path()).canonicalPath())
            QFile::remove(path);
    }
    mGradients.erase(mGradients.begin() + row);
    endRemoveRows();
}

QString GradientsModel::NextFileName()
{
    mDir.refresh();
    // Only base names that parse completely as decimal numbers count. Files 00002.png and
    // 00010.png give 00011.png; an empty folder gives 00001.png.
    unsigned long largest = 0;
    for (QFileInfo const& info : mDir.entryInfoList()) {
        bool ok = false;
        unsigned long const number = info.completeBaseName().toULong(&ok, 10);
        if (ok && number > largest)
            largest = number;
    }
    return QString::asprintf("%05lu.png", largest + 1);
}

int GradientsModel::rowCount(QModelIndex const& parent) const
{
    // A flat list: only the root has rows.
    return parent.isValid() ? 0 : int(mGradients.size());
}

Qt::ItemFlags GradientsModel::flags(QModelIndex const& index) const
{
    // The invalid index is the empty area of the view, which accepts drops but has nothing to
    // drag.
    if (!index.isValid())
        return Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
}

QVariant GradientsModel::data(QModelIndex const& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    // Both user roles return the bare pixmap; every other role, including the display text,
    // returns nothing.
    if (role != Qt::DecorationRole && role != Qt::UserRole && role != Qt::UserRole + 1)
        return QVariant();
    // The preview is drawn fresh on each call, at the size last put into mIconSize.
    QPixmap const pixmap = draw_gradient_pixmap(*mGradients[size_t(index.row())], mIconSize);
    if (role == Qt::DecorationRole) {
        QIcon icon;
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        // The same pixmap is given for the selected state, so a selected preset shows its preview
        // rather than one the icon derives.
        icon.addPixmap(pixmap, QIcon::Selected, QIcon::Off);
        return icon;
    }
    return pixmap;
}
