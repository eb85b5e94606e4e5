#pragma once

#include "common/qt/colors/list_view_item_delegate_interface.h"

class ColorsView;

// Draws the paper colours as plain swatches; its parent object is the ColorsView that shows them.
class PaperColorItemDelegate : public ListViewItemDelegateInterface
{
    Q_OBJECT
public:
    PaperColorItemDelegate(ColorsView* parent, QString const& name);

    void DrawContent(QRectF const& rect, QPainter* painter, QModelIndex const& index) const override;
    QSize ContentSize() const override;

private:
    ColorsView* View() const;
};
