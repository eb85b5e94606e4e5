#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

struct ColorEntry
{
    QColor mColor;
    // Order of arrival: the line of the file, or one more than the largest key for later colours.
    uint32_t mKey = 0;
    QString mName;
};

// The colours of a palette, each at most once, kept in colour order (greys dark to light, bright
// colours by hue, then the others by hue) and shown as square swatches. A palette loaded with its
// file remembered writes itself back there when it is destroyed.
//
// Palette file: one colour a line, "#rrggbb", optionally a TAB and a name, every line ended by LF.
class ColorsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Larger palette files are refused as damaged.
    static constexpr qint64 kMaxFileSize = 256 * 1024;

    explicit ColorsModel(QObject* parent = nullptr);
    ~ColorsModel() override;

    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    QVariant data(QModelIndex const& index, int role) const override;
    Qt::ItemFlags flags(QModelIndex const& index) const override;

    // Adds in colour order (newest first while ordered by recency); returns the colour's row.
    virtual int AddColor(QColor const& color);
    // Adds an entry with its key and name in colour order; returns the colour's row.
    virtual int AddEntry(ColorEntry const& entry);

    ColorEntry const& EntryAt(int row) const { return mEntries[size_t(row)]; }
    void RemoveColor(int row);
    void Clear();
    int IndexOf(QColor const& color) const;
    // At most 100 random colours, channels 0..254, from the program's 15-bit generator.
    void FillRandom();
    void SortByColor();
    void SortByRecency();

    // Throws std::runtime_error when the file cannot be read (the rows stay then). With remember
    // the destructor writes the palette back to path: after a successful load, or when no file is
    // there yet; a file that exists but could not be read is never overwritten.
    void Load(QString const& path, bool remember);
    // Written whole to a temporary file that replaces path; throws std::runtime_error on failure.
    void Save(QString const& path) const;

    QString const& FileName() const { return mFileName; }
    int SwatchSize() const { return mSwatchSize; }
    void SetSwatchSize(int size) { mSwatchSize = size; }

protected:
    void InsertFront(ColorEntry const& entry);
    uint32_t NextKey() const;

    std::vector<ColorEntry> mEntries;
    QString mFileName;
    int mSwatchSize = 14;
    bool mOrderByRecency = false;
};

// The 200 most recent distinct colours, newest first.
class ColorsModelRecent : public ColorsModel
{
    Q_OBJECT
public:
    static constexpr int kMaxColors = 200;
    using ColorsModel::ColorsModel;
    int AddColor(QColor const& color) override;
};
