#include "common/qt/dialogs/dialog_polygon_filler.h"

DialogPolygonFiller::DialogPolygonFiller(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogPolygonFiller");
}
