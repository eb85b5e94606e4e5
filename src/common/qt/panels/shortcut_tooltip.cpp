#include "common/qt/panels/shortcut_tooltip.h"

#include "common/qt/widgets/message_helpers.h"

#include <QAction>
#include <QWidget>

bool shortcut_tooltip(char const* id, QString* suffix)
{
    QWidget* window = main_window_widget();
    if (!window)
        return false;
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->property("id").toString() != QLatin1String(id))
            continue;
        QString const text = action->shortcut().toString(QKeySequence::NativeText);
        *suffix = text.isEmpty() ? QString() : "(" + text + ")";
        return true;
    }
    return false;
}
