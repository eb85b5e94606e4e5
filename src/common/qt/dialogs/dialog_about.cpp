#include "common/qt/dialogs/dialog_about.h"

DialogAbout::DialogAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogAbout");
}

void DialogAbout::on_buttonWebsite_clicked() {}
