#include "common/qt/online/dialog_update_checker.h"

DialogUpdateChecker::DialogUpdateChecker(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogUpdateChecker");
}

void DialogUpdateChecker::Check() {}
