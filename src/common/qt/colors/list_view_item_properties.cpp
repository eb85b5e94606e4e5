/*
 * Turns style-sheet length texts into whole pixel counts.
 */
#include "common/qt/colors/list_view_item_properties.h"

int ListViewItemProperties::Number(QString const& text)
{
    QString const number = text.endsWith("px") ? text.left(text.size() - 2) : text;
    // toInt yields 0 for text that is not a plain integer, such as "1.5".
    return number.toInt();
}
