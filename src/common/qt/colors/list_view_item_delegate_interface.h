#pragma once

#include "common/qt/colors/list_view_item_properties.h"

#include <QItemDelegate>

// Draws each item as a rounded card in the colours of its properties object and leaves the content
// inside the card to the subclass.
class ListViewItemDelegateInterface : public QItemDelegate
{
    Q_OBJECT
public:
    // name selects the properties object's style-sheet rule.
    ListViewItemDelegateInterface(QObject* parent, QString const& name);

    void paint(QPainter* painter, QStyleOptionViewItem const& option,
               QModelIndex const& index) const override;
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;

    virtual void DrawContent(QRectF const& rect, QPainter* painter, QModelIndex const& index) const = 0;
    virtual QSize ContentSize() const = 0;

    ListViewItemProperties& GetProperties() { return mProperties; }

private:
    ListViewItemProperties mProperties;
};
