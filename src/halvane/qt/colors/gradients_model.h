#pragma once

#include <QAbstractListModel>
#include <QDir>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

class Gradient;

// The gradient presets of one folder: a PNG preview per gradient, named "%05d.png", with the
// gradient's text in the image's comment. Rows keep the folder's listing order, then the order of
// adding; a row's name is its file's base name.
class GradientsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    GradientsModel(QDir const& dir, QObject* parent = nullptr);
    ~GradientsModel() override;

    // Lists the folder again from scratch. Files without a readable gradient are skipped with a
    // warning and left on disk.
    void LoadAll();
    // Appends a copy; with save it is written as the next numbered preset file and named after it.
    // Throws std::runtime_error when the file cannot be written (the row stays).
    Gradient* AddGradient(Gradient const& gradient, bool save);
    // Removes the row and deletes its file; only a file of this folder is ever deleted.
    void RemoveGradient(int row);
    Gradient* GradientAt(int row) const { return mGradients[size_t(row)].get(); }
    QString NextFileName();
    QString FilePath(int row) const;

    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(QModelIndex const& index) const override;
    QVariant data(QModelIndex const& index, int role) const override;

    QSize mIconSize{10, 10};

private:
    QDir mDir;
    std::vector<std::unique_ptr<Gradient>> mGradients;
};
