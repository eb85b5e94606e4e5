#pragma once

#include <QColor>
#include <QDialog>
#include <QModelIndex>
#include <QPixmap>
#include <QString>

class ColorsModel;
class QListWidgetItem;
class Ui_DialogPaperSelect;

// The user data folder + "/Papers/paper_1.png".
QString default_paper_path();

// The name a texture copied into a folder gets when its name is taken there: the base name (up
// to the first dot) split at "_"; a last part that is a number n becomes n + 1 ("paper_9" gives
// "paper_10", "7" gives "_8"), else "_1" is appended; then "." and the suffix after the last dot.
QString next_paper_name(QString const& path);

// A width x height preview of the texture's top-left corner tinted with the paper colour: each
// channel is the paper's plus (r + g + b) x gain / 765 - offset, truncated, clamped, opaque. The
// texture falls back to the default paper, then to the first file of the paper folder; null when
// none loads. Textures are read from regular files only, a declared size beyond
// kMaxPaperTextureSide is refused before decoding, and only the corner shown is decoded.
QPixmap paper_preview_pixmap(QString const& path, QColor const& paperColor, int width, int height, float gain,
                             float offset);
constexpr int kMaxPaperTextureSide = 32768;

// The top-left width x height corner of an image file (outside the image: transparent black);
// null for a file that is not a regular, readable image within the size limit.
QImage read_paper_corner(QString const& path, int width, int height);

// Chooses a paper texture from the folder "/Papers" of the user data, a paper colour from the
// palette "/Colors/paper.colors" and the texture's visibility. Created for one use and deleted
// after it: the palette is written back when the dialog is destroyed.
class DialogPaperSelect : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPaperSelect(QWidget* parent = nullptr);
    ~DialogPaperSelect() override;

    void SelectPaperTexture(QString const& path);
    void SelectPaperColor(QColor const& color);
    void SetTextureVisibility(float value);

    // The stored path of the selected texture, empty when none is selected.
    QString GetPaperTexture() const;
    // The selected colour, opaque white when none is selected.
    QColor GetPaperColor() const;
    float GetTextureVisibility() const;

    void LoadPaperTextures();
    bool FindPaperTexture(QString const& path);
    ColorsModel* GetColorsModel() const { return mpColorsModel; }

public slots:
    void OnPaperItemDoubleClicked(QListWidgetItem* item);
    void on_buttonAddColor_clicked();
    void on_buttonRemoveColor_clicked();
    void on_buttonAddTexture_clicked();
    void on_buttonRemoveTexture_clicked();
    void ColorsViewItemClicked(QModelIndex index);
    void ColorsViewSelectionChanged(int row);

private:
    Ui_DialogPaperSelect* mpUi;
    ColorsModel* mpColorsModel = nullptr;
};
