/*
 * A ListWidget that adds nothing but its own class name.
 */
#include "common/qt/widgets/list_widget_one_column.h"

ListWidgetOneColumn::ListWidgetOneColumn(QWidget* parent)
    : ListWidget(parent)
{}
