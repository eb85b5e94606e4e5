#include "common/qt/dialogs/dialog_preferences.h"

DialogPreferences::DialogPreferences(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogPreferences");
}
