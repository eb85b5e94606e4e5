/*
 * Keeps a palette as a vector of entries that every row change passes through with begin/end
 * notifications. New colours are placed by a linear scan with a three-way colour comparison, or
 * put at the front while the model is ordered by recency. Load keeps each colour's last line from
 * the file and orders those colours the same way. Save writes them in arrival-key order. The
 * destructor saves to the remembered file name.
 */
#include "common/qt/colors/colors_model.h"

#include "common/painter/base/random.h"
#include "common/painter/base/value_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <unordered_map>

namespace
{
// Result of comparing a new colour with a placed one: Same means it is taken as already present.
enum class Order
{
    Same,
    Before,
    NotBefore
};

// The HSV and HSL figures of a colour, read once.
struct ColorKey
{
    int h, s, v, l;
    explicit ColorKey(QColor const& c)
        : h(c.hsvHue())
        , s(c.hsvSaturation())
        , v(c.value())
        , l(c.lightness())
    {}
};

// Ranks greys before chromatic colours (saturation and value both above 9), greys by lightness,
// then bright (value at least 160) before dark, each group by hue. Example: dark red v=100 against
// bright blue v=200: both chromatic, only blue is bright, so NotBefore and blue stays ahead.
Order compare_colors(ColorKey const& a, ColorKey const& b)
{
    // Equal HSV, greys of equal value, and any two blacks all count as one colour, whatever their
    // hue.
    if ((a.h == b.h && a.s == b.s && a.v == b.v) || (a.s == 0 && b.s == 0 && a.v == b.v) ||
        (a.v == 0 && b.v == 0))
        return Order::Same;
    bool const chromaticA = a.s > 9 && a.v > 9;
    bool const chromaticB = b.s > 9 && b.v > 9;
    if (!chromaticA && chromaticB)
        return Order::Before;
    if (!chromaticA && !chromaticB)
        return a.l < b.l ? Order::Before : Order::NotBefore;
    if (chromaticA && !chromaticB)
        return Order::NotBefore;
    bool const brightA = a.v >= 160;
    bool const brightB = b.v >= 160;
    if (brightA == brightB)
        return a.h < b.h ? Order::Before : Order::NotBefore;
    return brightA ? Order::Before : Order::NotBefore;
}

// The first row the colour goes before, or the end; *same is set when a same colour comes first.
template <class KeyAt> int find_insert_position(int count, KeyAt keyAt, ColorKey const& key, bool* same)
{
    *same = false;
    // Linear scan, so placing n colours one by one costs O(n²) comparisons.
    for (int row = 0; row < count; ++row) {
        Order const order = compare_colors(key, keyAt(row));
        if (order == Order::Same) {
            *same = true;
            return row;
        }
        if (order == Order::Before)
            return row;
    }
    return count;
}

// Builds the message for a file that cannot be opened, with an optional tail naming the reason.
std::runtime_error open_error(QString const& path, char const* tail = "")
{
    return std::runtime_error(("Can not open file '" + path + "'").toUtf8().toStdString() + tail);
}
} // namespace

ColorsModel::ColorsModel(QObject* parent)
    : QAbstractListModel(parent)
{}

ColorsModel::~ColorsModel()
{
    // A destructor must not throw, so a failed save is only reported on stderr.
    if (!mFileName.isEmpty()) {
        try {
            Save(mFileName);
        } catch (std::exception const& e) {
            std::cerr << "Palette not saved: " << e.what() << std::endl;
        }
    }
}

int ColorsModel::rowCount(QModelIndex const&) const
{
    return int(mEntries.size());
}

Qt::ItemFlags ColorsModel::flags(QModelIndex const& index) const
{
    // Only the root accepts drops; rows are selectable but not editable or draggable.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant ColorsModel::data(QModelIndex const& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    if (role != Qt::DecorationRole && role != Qt::UserRole && role != Qt::UserRole + 1)
        return QVariant();
    // Both roles use a square pixmap of the swatch size filled with the colour.
    QPixmap pixmap(mSwatchSize, mSwatchSize);
    pixmap.fill(mEntries[size_t(index.row())].mColor);
    // The same pixmap is given for the Selected mode so that a selected swatch still shows its
    // true colour.
    if (role == Qt::DecorationRole) {
        QIcon icon;
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        icon.addPixmap(pixmap, QIcon::Selected, QIcon::Off);
        return icon;
    }
    return pixmap;
}

// An empty model restarts keys at 0; otherwise the new key is above every present key, so sorting
// by key puts it last.
uint32_t ColorsModel::NextKey() const
{
    if (mEntries.empty())
        return 0;
    uint32_t largest = 0;
    for (ColorEntry const& e : mEntries)
        largest = std::max(largest, e.mKey);
    return largest + 1;
}

int ColorsModel::IndexOf(QColor const& color) const
{
    for (size_t i = 0; i < mEntries.size(); ++i)
        if (colors_equal(mEntries[i].mColor, color))
            return int(i);
    return -1;
}

int ColorsModel::AddEntry(ColorEntry const& entry)
{
    // An exactly equal colour returns its row without inserting and keeps the existing key and
    // name.
    int const present = IndexOf(entry.mColor);
    if (present >= 0)
        return present;
    bool same = false;
    int const row = find_insert_position(
        rowCount(), [this](int r) { return ColorKey(mEntries[size_t(r)].mColor); }, ColorKey(entry.mColor),
        &same);
    // A colour that merely compares Same to an existing one is not inserted; the row of that
    // neighbour is returned.
    if (same)
        return row;
    beginInsertRows(QModelIndex(), row, row);
    mEntries.insert(mEntries.begin() + row, entry);
    endInsertRows();
    return row;
}

void ColorsModel::InsertFront(ColorEntry const& entry)
{
    // Walks from the end so that erasing a row does not shift the rows still to be checked.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (colors_equal(mEntries[size_t(row)].mColor, entry.mColor)) {
            beginRemoveRows(QModelIndex(), row, row);
            mEntries.erase(mEntries.begin() + row);
            endRemoveRows();
        }
    }
    beginInsertRows(QModelIndex(), 0, 0);
    mEntries.insert(mEntries.begin(), entry);
    endInsertRows();
}

int ColorsModel::AddColor(QColor const& color)
{
    ColorEntry entry{color, NextKey(), QString()};
    // While ordered by recency the newest goes first and replaces any equal colour; otherwise it
    // goes into colour order.
    if (mOrderByRecency) {
        InsertFront(entry);
        return 0;
    }
    return AddEntry(entry);
}

void ColorsModel::RemoveColor(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    mEntries.erase(mEntries.begin() + row);
    endRemoveRows();
}

void ColorsModel::Clear()
{
    if (mEntries.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, rowCount() - 1);
    mEntries.clear();
    endRemoveRows();
}

void ColorsModel::FillRandom()
{
    Clear();
    srand15(unsigned(time(nullptr)));
    for (int i = 0; i < 100; ++i) {
        // The modulus limits each channel to 0..254, and near-equal colours merge, so fewer than
        // 100 rows may result.
        int const blue = rand15() % 255;
        int const green = rand15() % 255;
        int const red = rand15() % 255;
        AddColor(QColor(red, green, blue, 255));
    }
}

void ColorsModel::SortByColor()
{
    // Re-adding in the current row order means that, of two colours comparing Same, the one
    // earlier in the list survives.
    std::vector<ColorEntry> const copy = mEntries;
    Clear();
    for (ColorEntry const& e : copy)
        AddEntry(e);
    mOrderByRecency = false;
}

void ColorsModel::SortByRecency()
{
    std::vector<ColorEntry> copy = mEntries;
    Clear();
    std::stable_sort(copy.begin(), copy.end(),
                     [](ColorEntry const& a, ColorEntry const& b) { return a.mKey < b.mKey; });
    // Ascending keys reversed give newest first.
    std::reverse(copy.begin(), copy.end());
    if (!copy.empty()) {
        beginInsertRows(QModelIndex(), 0, int(copy.size()) - 1);
        mEntries = copy;
        endInsertRows();
    }
    mOrderByRecency = true;
}

void ColorsModel::Load(QString const& path, bool remember)
{
    // Only a palette that is ours to write is remembered: a missing file (created at exit) or one
    // read in full. A file that is there but unreadable keeps its content.
    if (remember && !QFileInfo::exists(path))
        mFileName = path;
    // A folder, device or pipe is no palette (opening a pipe would wait for a writer).
    QFileInfo const info(path);
    // A size above the limit is refused before any row changes.
    if (info.exists() && (!info.isFile() || info.size() > kMaxFileSize))
        throw open_error(path, ": not a palette file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw open_error(path);

    // Every line goes to the front, replacing an equal colour, so the last line of a colour wins;
    // then the survivors, newest first, are placed in colour order. All colours read are RGB, so
    // equal colours are equal red, green and blue (an unreadable colour counts as black).
    std::vector<ColorEntry> lines;
    QTextStream stream(&file);
    // Each line's key is its zero-based line number, so saving writes lines back in file order.
    uint32_t counter = 0;
    while (!stream.atEnd()) {
        QString const line = stream.readLine();
        QStringList const parts = line.split('\t', Qt::SkipEmptyParts);
        // A blank line or an unreadable name still gives a black entry, which then counts as that
        // colour.
        ColorEntry entry{QColor(0, 0, 0, 255), counter, QString()};
        if (!parts.isEmpty())
            entry.mColor.setNamedColor(parts[0]);
        if (parts.size() >= 2)
            entry.mName = parts[1];
        lines.push_back(entry);
        ++counter;
    }
    if (file.error() != QFileDevice::NoError)
        throw open_error(path);

    // Maps each colour's RGB, with alpha masked off, to its last line number.
    std::unordered_map<QRgb, size_t> last;
    for (size_t i = 0; i < lines.size(); ++i)
        last[lines[i].mColor.rgb() & 0xffffffu] = i;
    std::vector<ColorEntry> ordered;
    std::vector<ColorKey> keys;
    // Walks newest line first, so among colours that compare Same the later line is kept.
    for (size_t i = lines.size(); i-- > 0;) {
        if (last[lines[i].mColor.rgb() & 0xffffffu] != i)
            continue;
        ColorKey const key(lines[i].mColor);
        bool same = false;
        int const row = find_insert_position(
            int(keys.size()), [&keys](int r) { return keys[size_t(r)]; }, key, &same);
        if (same)
            continue;
        ordered.insert(ordered.begin() + row, lines[i]);
        keys.insert(keys.begin() + row, key);
    }

    // A full reset replaces the rows in one step; any exception above leaves them unchanged.
    beginResetModel();
    mEntries = std::move(ordered);
    mOrderByRecency = false;
    endResetModel();
    if (remember)
        mFileName = path;
}

void ColorsModel::Save(QString const& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(("Can not open file '" + path + "' for writing").toUtf8().toStdString());
    // Sorted by key so the file keeps arrival order whatever the shown order.
    std::vector<ColorEntry> copy = mEntries;
    std::stable_sort(copy.begin(), copy.end(),
                     [](ColorEntry const& a, ColorEntry const& b) { return a.mKey < b.mKey; });
    {
        QTextStream stream(&file);
        for (ColorEntry const& e : copy) {
            stream << e.mColor.name();
            if (!e.mName.isEmpty())
                stream << '\t' << e.mName;
            stream << '\n';
        }
        stream.flush();
        // Cancelling makes commit fail, so a partial write never replaces the file and the throw
        // below follows.
        if (stream.status() != QTextStream::Ok)
            file.cancelWriting();
    }
    if (!file.commit())
        throw std::runtime_error(("Can not open file '" + path + "' for writing").toUtf8().toStdString());
}

int ColorsModelRecent::AddColor(QColor const& color)
{
    InsertFront(ColorEntry{color, NextKey(), QString()});
    // After the newest colour is put at row 0, rows from 200 on are dropped, so the oldest colour
    // falls off.
    if (rowCount() > kMaxColors) {
        beginRemoveRows(QModelIndex(), kMaxColors, rowCount() - 1);
        mEntries.resize(kMaxColors);
        endRemoveRows();
    }
    return 0;
}
