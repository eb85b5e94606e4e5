#include "common/qt/timeline/dialog_final_render.h"

DialogFinalRender::DialogFinalRender(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogFinalRender");
}
