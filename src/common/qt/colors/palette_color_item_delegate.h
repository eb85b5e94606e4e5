#pragma once

#include <QItemDelegate>

// Draws a palette swatch as a filled square with a one-pixel frame; its parent object is the
// ColorsView that shows the palette.
class PaletteColorItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit PaletteColorItemDelegate(QObject* parent);

    void paint(QPainter* painter, QStyleOptionViewItem const& option,
               QModelIndex const& index) const override;
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;

    // The effective DPI / 96, rounded, at least 1.
    static int PixelFactor();
    // Selected, else hovered, else the view's background so an idle frame disappears.
    static QColor OutlineColor(QStyleOptionViewItem const& option, QWidget const* view);
    // The option rectangle with its right and bottom edges in by the pixel factor.
    static QRect SwatchRect(QRect const& rect);
};
