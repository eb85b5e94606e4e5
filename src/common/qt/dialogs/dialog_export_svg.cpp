/*
 * Constructs the SVG export dialog and gives it its object name.
 */
#include "common/qt/dialogs/dialog_export_svg.h"

DialogExportSvg::DialogExportSvg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogExportSvg");
}
