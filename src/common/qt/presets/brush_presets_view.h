#pragma once

#include <QListView>
#include <QPoint>
#include <QUrl>

class BrushPresetsModel;
class RemoteData;

// The grid of brush preset icons. A click (press and release on the same preset) is reported with
// SelectionChanged; presets dropped onto it (preset files from a file manager, links from a web
// browser) are fetched, checked and saved into the presets folder.
//
// Dropped data is untrusted: links found in HTML are taken only with http or https, parsed
// strictly; local files only from the drop's own list of files; every body is capped in size and
// every download in time; the bytes go through a private temporary file.
class BrushPresetsView : public QListView
{
    Q_OBJECT
public:
    // The largest preset file taken from a drop.
    static constexpr qint64 kMaxBrushBytes = 8 * 1024 * 1024;
    static constexpr int kDownloadTimeoutMs = 20000;

    explicit BrushPresetsView(QWidget* parent = nullptr);
    ~BrushPresetsView() override;

    void SetModel(BrushPresetsModel* model);
    int GetSelectedRow() const;

    // Adds the bytes as a new preset named after the source's file name; true when they formed a
    // valid preset file.
    bool AddBrushFromData(QString const& source, QByteArray const& data);
    bool AddBrushFromFile(QString const& path, QString const& name);

    // The image link of dropped HTML: http or https only, parsed strictly; empty otherwise.
    static QUrl ImageUrlFromHtml(QString const& html);
    // The preset name a link or file name gives ("a/My_Brush.png" gives "My Brush").
    static QString NameFromSource(QString const& source);
    // The HTTP client, made at the first download (it starts Qt's network threads).
    RemoteData* GetRemoteData();

signals:
    void SelectionChanged(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void AddDroppedData(QString const& source, QByteArray const& data);

    BrushPresetsModel* mpModel = nullptr;
    QPoint mPressPosition;
    RemoteData* mpRemoteData = nullptr;
};
