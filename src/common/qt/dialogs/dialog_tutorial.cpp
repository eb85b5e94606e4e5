#include "common/qt/dialogs/dialog_tutorial.h"

DialogTutorial::DialogTutorial(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogTutorial");
}

void DialogTutorial::Display(bool atStartup)
{
    mShownAtStartup = atStartup;
    show();
}
