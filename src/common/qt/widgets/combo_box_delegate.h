#pragma once

#include <QColor>
#include <QItemDelegate>

// Draws a combo box's separator items as one thin line and gives every other item the height of
// the current DPI.
class ComboBoxDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit ComboBoxDelegate(QObject* parent = nullptr);

    // 20 pixels at 96 DPI, scaled to the effective DPI; at least 1.
    static int ItemHeight();
    static bool IsSeparator(QModelIndex const& index);

    void paint(QPainter* painter, QStyleOptionViewItem const& option,
               QModelIndex const& index) const override;
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;

    QColor mSeparatorColor = Qt::black;
    int mSeparatorPaddingLeft = 0;
    int mSeparatorPaddingRight = 0;
    int mSeparatorPaddingTop = 1;
    int mSeparatorPaddingBottom = 1;
    int mSeparatorWidth = 1;
};
