#include "common/qt/online/dialog_publish_preferences.h"

DialogPublishPreferences::DialogPublishPreferences(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogPublishPreferences");
}
