#pragma once

#include "common/qt/widgets/list_widget.h"

// A ListWidget under its own class name, for style-sheet rules of one-column lists.
class ListWidgetOneColumn : public ListWidget
{
    Q_OBJECT
public:
    explicit ListWidgetOneColumn(QWidget* parent = nullptr);
};
