#include "common/qt/online/dialog_publish.h"

DialogPublish::DialogPublish(PainterQtInterface* painter, QWidget* parent)
    : QDialog(parent)
    , mpPainter(painter)
{
    setObjectName("DialogPublish");
}
