/*
 * Shows presets as icons, reports clicks, and turns drops from outside into saved presets. A click
 * is detected by comparing the rows under the press and the release. A drop yields one URL: the
 * image link in dropped HTML, otherwise the first listed URL when it is a local file or http(s). A
 * local file is read at once; a remote one is fetched through a RemoteData made on first use, with
 * a size cap and a timeout. Either way the bytes go to AddDroppedData, which writes them to a
 * temporary file, loads it as a BrushPreset, adds it to the model with saving, and reports
 * failures in a message.
 */
#include "common/qt/presets/brush_presets_view.h"

#include "common/painter/app/data_locations.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/presets/brush_presets_model.h"
#include "common/qt/widgets/message_helpers.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <exception>

BrushPresetsView::BrushPresetsView(QWidget* parent)
    : QListView(parent)
{
    setDragEnabled(true);
    setDragDropOverwriteMode(false);
    // Moves inside the view are left to QListView; dropEvent ignores drops whose source is this
    // view, so only outside drops add presets.
    setDragDropMode(QAbstractItemView::InternalMove);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setViewMode(QListView::IconMode);
    setIconSize(QSize(58, 58));
    setSpacing(2);
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
}

RemoteData* BrushPresetsView::GetRemoteData()
{
    if (!mpRemoteData) {
        // Parented to the view, so it is destroyed with it; the cap and the timeout apply to every
        // later download.
        mpRemoteData = new RemoteData(this);
        mpRemoteData->SetMaxReplySize(kMaxBrushBytes);
        mpRemoteData->SetTimeout(kDownloadTimeoutMs);
    }
    return mpRemoteData;
}

BrushPresetsView::~BrushPresetsView() = default;

void BrushPresetsView::SetModel(BrushPresetsModel* model)
{
    setModel(model);
    mpModel = model;
}

int BrushPresetsView::GetSelectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // With single selection, the first selected index is the only one.
    return selected.isEmpty() ? -1 : selected.first().row();
}

void BrushPresetsView::mousePressEvent(QMouseEvent* event)
{
    QAbstractItemView::mousePressEvent(event);
    // Only a left-button press is remembered, for mouseReleaseEvent to compare.
    if (event->button() == Qt::LeftButton)
        mPressPosition = event->pos();
}

void BrushPresetsView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex pressed = indexAt(mPressPosition);
    const QModelIndex released = indexAt(event->pos());
    const int a = pressed.isValid() ? pressed.row() : -1;
    const int b = released.isValid() ? released.row() : -1;
    // Pressing on one preset and releasing on another, or on empty space, is not reported as a
    // click.
    if (a == b && a != -1)
        emit SelectionChanged(a);
}

void BrushPresetsView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
}

void BrushPresetsView::dragEnterEvent(QDragEnterEvent* event)
{
    QMimeData const* data = event->mimeData();
    // Image data without URLs is still accepted so that dropEvent can tell the user why it cannot
    // be used.
    if ((data->hasUrls() || data->hasImage()) && event->source() != this)
        event->acceptProposedAction();
    else
        event->ignore();
}

QUrl BrushPresetsView::ImageUrlFromHtml(QString const& html)
{
    // Takes the src of the first img tag, with its letters matched in either case; only a quoted
    // value is captured.
    static const QRegularExpression pattern(QStringLiteral("<\\s*[iI][mM][gG]\\s[^>]*[sS][rR][cC]=[\"']([^\"']*)"));
    const QRegularExpressionMatch m = pattern.match(html);
    if (!m.hasMatch())
        return QUrl();
    const QString source = m.captured(1).trimmed();
    // A relative link has no scheme or host, so it is refused before parsing.
    if (!source.contains(QStringLiteral("://")))
        return QUrl();
    const QUrl url(source, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

QString BrushPresetsView::NameFromSource(QString const& source)
{
    // Takes the part after a slash and before ".png": "dir/Soft_Round.png?s=1" gives "Soft Round",
    // and a source without ".png" gives an empty name.
    static const QRegularExpression pattern(QStringLiteral("/([^/]*)\\.png"));
    const QRegularExpressionMatch m = pattern.match(source);
    if (!m.hasMatch())
        return QString();
    QString name = m.captured(1);
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return name;
}

void BrushPresetsView::dropEvent(QDropEvent* event)
{
    if (event->source() == this)
        return;
    QMimeData const* data = event->mimeData();
    QUrl url;
    // An image link from the HTML wins over the listed URLs, and only the first listed URL is ever
    // tried.
    if (data->hasHtml())
        url = ImageUrlFromHtml(data->html());
    bool local = false;
    if (url.isEmpty() && data->hasUrls() && !data->urls().isEmpty()) {
        const QUrl first = data->urls().first();
        const QString scheme = first.scheme().toLower();
        if (first.isLocalFile()) {
            url = first;
            local = true;
        } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            url = first;
        }
    }
    if (url.isEmpty()) {
        if (data->hasImage())
            show_error(QCoreApplication::translate(
                "BrushPresetsView", "Your browser does not support Drag & Drop metadata.\n\nPlease try another "
                                    "browser or read FAQ on the website for more info."));
        else
            event->ignore();
        return;
    }
    // The drop is accepted before any reading or download; any failure after this point is shown
    // as a message.
    event->acceptProposedAction();
    const QString source = url.toString();
    if (local) {
        // Only a file the drop itself lists, and only when it is small enough to be a preset.
        QFile file(url.toLocalFile());
        const QFileInfo info(file);
        if (!info.isFile() || info.size() > kMaxBrushBytes || !file.open(QIODevice::ReadOnly)) {
            show_error(QStringLiteral("Unable to download the brush."));
            return;
        }
        // Reading one byte past the cap catches a file that grew after its size was checked.
        const QByteArray bytes = file.read(kMaxBrushBytes + 1);
        if (bytes.size() > kMaxBrushBytes) {
            show_error(QStringLiteral("Unable to download the brush."));
            return;
        }
        AddDroppedData(source, bytes);
        return;
    }
    // The download may finish after the view is gone; the guarded pointer then turns the reply
    // into nothing.
    QPointer<BrushPresetsView> self(this);
    GetRemoteData()->Get(
        source,
        [self, source](QByteArray const& bytes) {
            if (self)
                self->AddDroppedData(source, bytes);
        },
        [](int, int) { show_error(QStringLiteral("Unable to download the brush.")); });
}

void BrushPresetsView::AddDroppedData(QString const& source, QByteArray const& data)
{
    // AddPreset throws std::runtime_error when the file cannot be saved; that error is shown like
    // any other failure.
    try {
        if (!AddBrushFromData(source, data))
            show_error(QStringLiteral("The brush is not valid."));
    } catch (std::exception const& e) {
        show_error(QString::fromStdString(e.what()));
    }
}

bool BrushPresetsView::AddBrushFromData(QString const& source, QByteArray const& data)
{
    if (data.size() > kMaxBrushBytes)
        return false;
    // A file of our own: no other user of the shared temporary folder can put one there for us.
    QTemporaryFile file(temp_location() + QStringLiteral("/brush_XXXXXX.png"));
    if (!file.open() || file.write(data) != data.size() || !file.flush())
        return false;
    // The file is closed so its data is complete on disk before LoadFromFile reads it by name;
    // QTemporaryFile removes it when this function returns, after the preset has been copied into
    // the model.
    file.close();
    return AddBrushFromFile(file.fileName(), NameFromSource(source));
}

bool BrushPresetsView::AddBrushFromFile(QString const& path, QString const& name)
{
    BrushPreset preset;
    if (!mpModel || !preset.LoadFromFile(path))
        return false;
    // The name from the source replaces whatever LoadFromFile left; the model may still number it
    // if the name is taken.
    preset.SetName(name);
    int row = -1;
    mpModel->AddPreset(preset, true, &row);
    // The row AddPreset chose, which may be past the sorted place when the name was numbered, is
    // selected and announced the same way a click is.
    setCurrentIndex(mpModel->index(row, 0));
    emit SelectionChanged(row);
    return true;
}
