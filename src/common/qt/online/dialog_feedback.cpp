#include "common/qt/online/dialog_feedback.h"

DialogFeedback::DialogFeedback(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogFeedback");
}
