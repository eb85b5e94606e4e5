#include "common/qt/canvas/transform_overlay.h"

TransformOverlay::TransformOverlay(QWidget* canvas)
    : QWidget(canvas)
{
    setObjectName("TransformOverlay");
    hide();
}
