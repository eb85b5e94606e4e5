/*
 * Lets the user pick a paper texture from image files in the Papers data folder, a paper colour
 * from a saved palette, and a texture visibility percentage. It also builds tinted preview pixmaps
 * of a paper. Textures are copied into the folder or deleted from it, and the list is then
 * rebuilt. Each list item stores its file's absolute path, which the lookups and getters use. The
 * free functions read only the top-left corner of an image, so previews and icons never decode
 * more than they show.
 */
#include "common/qt/dialogs/dialog_paper_select.h"

#include "common/painter/app/data_locations.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/colors/colors_model.h"
#include "common/qt/colors/colors_view.h"
#include "common/qt/widgets/list_widget.h"
#include "common/qt/widgets/message_helpers.h"
#include "common/qt/widgets/paper_color_item_delegate.h"
#include "common/qt/widgets/paper_selection_model.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/q_slider_click_n_go.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <stdexcept>

// Form of the paper dialog: texture and colour columns with add and remove buttons, a visibility
// slider and spin box, and OK and Cancel wired straight to accept and reject. The add and remove
// buttons reach their on_..._clicked slots by object name.
class Ui_DialogPaperSelect
{
public:
    QVBoxLayout* verticalLayout;
    QGridLayout* gridLayout;
    QLabel* label;
    ListWidget* papers;
    QPushButton* buttonAddTexture;
    QPushButton* buttonRemoveTexture;
    QLabel* label_2;
    ColorsView* colorsView;
    QPushButton* buttonAddColor;
    QPushButton* buttonRemoveColor;
    QLabel* labelTextureStrength;
    QSliderClickNGo* sliderTextureStrength;
    QSpinBox* spinboxTextureStrength;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName("DialogPaperSelect");
        dialog->resize(610, 340);
        dialog->setWindowTitle(QDialog::tr("Select Paper"));
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName("verticalLayout");
        gridLayout = new QGridLayout();
        gridLayout->setObjectName("gridLayout");
        gridLayout->setSpacing(10);
        gridLayout->setContentsMargins(-1, 0, -1, -1);
        auto small_button = [dialog](char const* name, char const* icon) {
            auto* b = new QPushButton(dialog);
            b->setObjectName(name);
            b->setFixedSize(24, 24);
            b->setFocusPolicy(Qt::ClickFocus);
            b->setIcon(QIcon(icon));
            return b;
        };
        // Builds one column and writes the new title label and buttons back through the reference
        // parameters, setting those members as a side effect.
        auto column = [&](QLabel*& title, char const* titleName, char const* text, QWidget* list,
                          QPushButton*& add, char const* addName, QPushButton*& remove,
                          char const* removeName, char const* layoutName, char const* rowName) {
            auto* col = new QVBoxLayout();
            col->setObjectName(layoutName);
            col->setSpacing(4);
            col->setContentsMargins(-1, -1, 0, 4);
            title = new QLabel(text, dialog);
            title->setObjectName(titleName);
            col->addWidget(title);
            col->addWidget(list);
            auto* row = new QHBoxLayout();
            row->setObjectName(rowName);
            row->setSpacing(0);
            row->addStretch();
            add = small_button(addName, ":/icons/final/hires/add-2.png");
            remove = small_button(removeName, ":/icons/final/hires/remove-2.png");
            row->addWidget(add);
            row->addWidget(remove);
            col->addLayout(row);
            return col;
        };
        papers = new ListWidget(dialog);
        papers->setObjectName("papers");
        papers->setViewMode(QListView::IconMode);
        papers->setMovement(QListView::Static);
        papers->setResizeMode(QListView::Adjust);
        papers->setSelectionRectVisible(false);
        colorsView = new ColorsView(dialog);
        colorsView->setObjectName("colorsView");
        gridLayout->addLayout(column(label, "label", "Paper Texture", papers, buttonAddTexture,
                                     "buttonAddTexture", buttonRemoveTexture, "buttonRemoveTexture",
                                     "verticalLayout_2", "horizontalLayout_2"),
                              0, 0);
        gridLayout->addLayout(column(label_2, "label_2", "Paper Color", colorsView, buttonAddColor,
                                     "buttonAddColor", buttonRemoveColor, "buttonRemoveColor",
                                     "verticalLayout_3", "horizontalLayout_3"),
                              0, 1);
        auto* strength = new QHBoxLayout();
        strength->setObjectName("horizontalLayout");
        labelTextureStrength = new QLabel("Texture visibility:", dialog);
        labelTextureStrength->setObjectName("labelTextureStrength");
        sliderTextureStrength = new QSliderClickNGo(dialog);
        sliderTextureStrength->setObjectName("sliderTextureStrength");
        sliderTextureStrength->setOrientation(Qt::Horizontal);
        sliderTextureStrength->setRange(0, 100);
        sliderTextureStrength->setValue(100);
        spinboxTextureStrength = new QSpinBox(dialog);
        spinboxTextureStrength->setObjectName("spinboxTextureStrength");
        spinboxTextureStrength->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spinboxTextureStrength->setRange(0, 100);
        spinboxTextureStrength->setValue(100);
        strength->addWidget(labelTextureStrength);
        strength->addWidget(sliderTextureStrength);
        strength->addWidget(spinboxTextureStrength);
        gridLayout->addLayout(strength, 1, 0);
        verticalLayout->addLayout(gridLayout);
        buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
        buttonBox->setObjectName("buttonBox");
        verticalLayout->addWidget(buttonBox);
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        QMetaObject::connectSlotsByName(dialog);
    }
};

namespace
{
QString paper_folder()
{
    return data_location() + "/Papers";
}

// Scales a size meant for 96 DPI to the effective DPI, rounds it, and keeps it at least 1. At 144
// DPI, 52 becomes 144*52/96 = 78.
int scaled(int n)
{
    int const dpi = DpiManager::Instance().GetEffectiveDpi();
    return std::max(1, int(std::lround(float(dpi) * float(n) / 96.0f)));
}
} // namespace

// The texture tried when the requested one is missing; the file itself may not exist.
QString default_paper_path()
{
    return data_location() + "/Papers/" + "paper_1.png";
}

QString next_paper_name(QString const& path)
{
    QFileInfo const info(path);
    QString const name = info.fileName();
    int const firstDot = name.indexOf('.');
    int const lastDot = name.lastIndexOf('.');
    QString const base = firstDot < 0 ? name : name.left(firstDot);
    QString const suffix = lastDot < 0 ? QString() : name.mid(lastDot + 1);
    QStringList parts = base.split('_');
    bool number = false;
    uint const n = parts.last().toUInt(&number, 10);
    QString next;
    if (number) {
        parts.removeLast();
        next = parts.join('_') + "_" + QString::number(qulonglong(n) + 1);
    } else {
        next = base + "_1";
    }
    return info.absolutePath() + "/" + next + "." + suffix;
}

// Returns a width by height ARGB32 image of the file's top-left area. The result is null for a
// non-positive size, a path that is not an existing file, an unreadable header, a side over
// kMaxPaperTextureSide, or a failed decode. A smaller file fills only its own area, so a 60x40
// file read at 82x82 leaves the rest transparent.
QImage read_paper_corner(QString const& path, int width, int height)
{
    QFileInfo const info(path);
    if (width <= 0 || height <= 0 || !info.exists() || !info.isFile())
        return QImage();
    QImageReader reader(path);
    // size() reads only the header, so oversized files are rejected before any pixels are decoded.
    QSize const size = reader.size();
    if (!size.isValid() || size.width() > kMaxPaperTextureSide || size.height() > kMaxPaperTextureSide)
        return QImage();
    QRect const corner = QRect(0, 0, width, height).intersected(QRect(QPoint(0, 0), size));
    if (corner.isEmpty())
        return QImage();
    // The clip is set only when the file exceeds the request, so the reader decodes just the
    // corner.
    if (corner.size() != size)
        reader.setClipRect(corner);
    QImage const part = reader.read();
    if (part.isNull())
        return QImage();
    QImage result(width, height, QImage::Format_ARGB32);
    result.fill(0);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, part.convertToFormat(QImage::Format_ARGB32));
    return result;
}

// Tints a paper with paperColor for a preview. The texture falls back to the default paper and
// then to the first file by name in the folder; a null pixmap results if all fail. For each pixel,
// v is the channel sum scaled by gain, minus offset, and v is added to each channel of the paper
// colour, clamped to 0 to 255 and made opaque. Paper (200,180,160) with v = -30 gives
// (170,150,130); v = 80 gives (255,255,240).
QPixmap paper_preview_pixmap(QString const& path, QColor const& paperColor, int width, int height, float gain,
                             float offset)
{
    QImage image = read_paper_corner(path, width, height);
    if (image.isNull())
        image = read_paper_corner(default_paper_path(), width, height);
    if (image.isNull()) {
        QDir const folder(paper_folder());
        QStringList const files = folder.exists() ? folder.entryList(QDir::Files, QDir::Name) : QStringList();
        if (!files.isEmpty())
            image = read_paper_corner(folder.filePath(files.first()), width, height);
    }
    if (image.isNull())
        return QPixmap();
    float const k = gain * 0.0013071897f;
    int const paper[3] = {paperColor.red(), paperColor.green(), paperColor.blue()};
    for (int y = 0; y < image.height(); ++y) {
        // Reading each scan line as QRgb holds because read_paper_corner only returns
        // Format_ARGB32 images.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRgb const p = line[x];
            // Transparent pixels outside a small file sum to zero, so they become the paper colour
            // shifted by -offset and made opaque.
            float const v = float(qRed(p) + qGreen(p) + qBlue(p)) * k - offset;
            int out[3];
            for (int c = 0; c < 3; ++c)
                out[c] = std::max(0, std::min(255, int(float(paper[c]) + v)));
            line[x] = qRgba(out[0], out[1], out[2], 255);
        }
    }
    return QPixmap::fromImage(image);
}

DialogPaperSelect::DialogPaperSelect(QWidget* parent)
    : QDialog(parent)
    , mpUi(new Ui_DialogPaperSelect)
{
    // Must run before LoadPaperTextures, which fills the list created here.
    mpUi->setupUi(this);
    LoadPaperTextures();
    int const swatch = scaled(52);
    mpColorsModel = new ColorsModel(this);
    mpColorsModel->SetSwatchSize(swatch);
    // If loading paper.colors throws, the model is filled by FillRandom instead.
    try {
        mpColorsModel->Load(data_location() + "/Colors/paper.colors", true);
    } catch (std::exception const&) {
        mpColorsModel->FillRandom();
    }
    auto* delegate = new PaperColorItemDelegate(mpUi->colorsView, "paperSelect");
    delegate->GetProperties().mTightMargin = false;
    mpUi->colorsView->setItemDelegate(delegate);
    mpUi->colorsView->SetColorsModel(mpColorsModel);
    mpUi->colorsView->setEnabled(true);
    mpUi->colorsView->setIconSize(QSize(swatch, swatch));
    connect(mpUi->colorsView, &ColorsView::SelectionChanged, this,
            &DialogPaperSelect::ColorsViewSelectionChanged);
    connect(mpUi->colorsView, &QAbstractItemView::clicked, this, &DialogPaperSelect::ColorsViewItemClicked);
    connect(mpUi->papers, &QListWidget::itemDoubleClicked, this,
            &DialogPaperSelect::OnPaperItemDoubleClicked);
    setup_slider_spinbox(mpUi->sliderTextureStrength, mpUi->spinboxTextureStrength, 0, 100, 100, 1);
    // Hides the macOS focus rectangle on every child that exists now; widgets added later keep the
    // default.
    for (QWidget* w : findChildren<QWidget*>())
        w->setAttribute(Qt::WA_MacShowFocusRect, false);
}

DialogPaperSelect::~DialogPaperSelect()
{
    delete mpUi;
}

// Appends one item per file in the Papers folder, sorted by name ignoring case. It does not clear
// the list itself, so the reload paths clear it first. Each item shows the file's icon-sized
// corner and its name up to the first dot, and stores the absolute path under Qt::UserRole. A file
// that cannot be read is still listed, with an empty icon.
void DialogPaperSelect::LoadPaperTextures()
{
    QListWidget* papers = mpUi->papers;
    QItemSelectionModel* old = papers->selectionModel();
    // setSelectionModel does not delete the previous selection model, so the old one is scheduled
    // for deletion. The new model is parented to the list's model.
    auto* selection = new PaperSelectionModel(papers->model());
    selection->setParent(papers->model());
    papers->setSelectionModel(selection);
    if (old && old != selection)
        old->deleteLater();
    int const icon = scaled(82);
    papers->setIconSize(QSize(icon, icon));
    QDir const folder(paper_folder());
    if (folder.exists()) {
        QFileInfoList const files =
            folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (QFileInfo const& file : files) {
            QImage const corner = read_paper_corner(file.absoluteFilePath(), icon, icon);
            auto* item =
                new QListWidgetItem(QIcon(QPixmap::fromImage(corner)), file.fileName().section('.', 0, 0));
            item->setData(Qt::UserRole, file.absoluteFilePath());
            papers->addItem(item);
        }
    }
    papers->setCurrentRow(0);
}

// The stored absolute path must match exactly; on a match the row is also made current.
bool DialogPaperSelect::FindPaperTexture(QString const& path)
{
    for (int row = 0; row < mpUi->papers->count(); ++row) {
        if (mpUi->papers->item(row)->data(Qt::UserRole).toString() == path) {
            mpUi->papers->setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// Tries the given path, then the default paper, then the first row; an empty list is left without
// a selection.
void DialogPaperSelect::SelectPaperTexture(QString const& path)
{
    if (FindPaperTexture(path) || FindPaperTexture(default_paper_path()))
        return;
    if (mpUi->papers->count() > 0)
        mpUi->papers->setCurrentRow(0);
}

// Keeps scanning after a match, so among equal swatches the last one becomes current; with no
// match the selection is unchanged.
void DialogPaperSelect::SelectPaperColor(QColor const& color)
{
    for (int row = 0; row < mpColorsModel->rowCount(); ++row)
        if (mpColorsModel->EntryAt(row).mColor == color)
            mpUi->colorsView->setCurrentIndex(mpColorsModel->index(row, 0));
}

// Stores a 0 to 1 value as a whole percent, truncating: 0.555 becomes 55, which
// GetTextureVisibility returns as 0.55.
void DialogPaperSelect::SetTextureVisibility(float value)
{
    mpUi->spinboxTextureStrength->setValue(int(value * 100.0f));
}

QString DialogPaperSelect::GetPaperTexture() const
{
    QList<QListWidgetItem*> const selected = mpUi->papers->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(Qt::UserRole).toString();
}

QColor DialogPaperSelect::GetPaperColor() const
{
    int const row = mpUi->colorsView->SelectedRow();
    return row < 0 ? QColor(255, 255, 255, 255) : mpColorsModel->EntryAt(row).mColor;
}

float DialogPaperSelect::GetTextureVisibility() const
{
    return float(mpUi->spinboxTextureStrength->value()) * 0.01f;
}

void DialogPaperSelect::OnPaperItemDoubleClicked(QListWidgetItem*)
{
    accept();
}

// Starts from the current paper colour. A cancelled colour dialog returns an invalid colour and
// nothing is added; otherwise the new swatch is selected.
void DialogPaperSelect::on_buttonAddColor_clicked()
{
    QColor const color = QColorDialog::getColor(GetPaperColor(), this, QString());
    if (!color.isValid())
        return;
    int const row = mpColorsModel->AddColor(color);
    mpUi->colorsView->setCurrentIndex(mpColorsModel->index(row, 0));
}

void DialogPaperSelect::on_buttonRemoveColor_clicked()
{
    int const row = mpUi->colorsView->SelectedRow();
    if (row >= 0)
        mpColorsModel->RemoveColor(row);
}

// Copies each chosen PNG into the Papers folder. A taken name is bumped until free: with
// paper_1.png present, the copy becomes paper_2.png. A failed mkpath is recorded but copying is
// still tried. After the rebuild the last copied file is selected; if none was copied,
// SelectPaperTexture falls back. All failures are shown in one message.
void DialogPaperSelect::on_buttonAddTexture_clicked()
{
    QStringList const files =
        QFileDialog::getOpenFileNames(this, "Add paper", QString(), "PNG images (*.png)");
    if (files.isEmpty())
        return;
    mpUi->papers->clear();
    QStringList failed;
    if (!QDir().mkpath(paper_folder()))
        failed << paper_folder();
    QString last;
    for (QString const& file : files) {
        QString destination = data_location() + "/Papers/" + QFileInfo(file).fileName();
        while (QFileInfo::exists(destination))
            destination = next_paper_name(destination);
        if (QFile::copy(file, destination))
            last = destination;
        else
            failed << file;
    }
    LoadPaperTextures();
    SelectPaperTexture(last);
    if (!failed.isEmpty())
        show_error("Could not add the paper textures:\n" + failed.join('\n'));
}

// With nothing selected, no file is deleted but the list is still rebuilt. The old row is clamped
// to the new count, so removing row 4 of 5 selects row 3.
void DialogPaperSelect::on_buttonRemoveTexture_clicked()
{
    QString const path = GetPaperTexture();
    if (!path.isEmpty() && !QFile::remove(path))
        show_error("Could not remove the paper texture " + path);
    int const row = mpUi->papers->currentRow();
    mpUi->papers->clear();
    LoadPaperTextures();
    int const count = mpUi->papers->count();
    if (count > 0)
        mpUi->papers->setCurrentRow(std::max(0, std::min(row, count - 1)));
}

void DialogPaperSelect::ColorsViewItemClicked(QModelIndex) {}

void DialogPaperSelect::ColorsViewSelectionChanged(int) {}
