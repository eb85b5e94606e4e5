/*
 * Finds the shortcut of a main-window command by its id and turns it into a tooltip suffix. When
 * the window has a keyboard manager, that manager's answer is final, even when it does not know
 * the id. Only when there is no manager are the window's QActions searched for a matching "id"
 * property, and the first match wins.
 */
#include "common/qt/panels/shortcut_tooltip.h"

#include "common/qt/widgets/message_helpers.h"

#include "common/qt/app/main_window.h"
#include "common/qt/keyboard/keyboard_action_interface.h"
#include "common/qt/keyboard/keyboard_manager.h"

#include <QAction>
#include <QWidget>

bool shortcut_tooltip(char const* id, QString* suffix)
{
    QWidget* window = main_window_widget();
    if (!window)
        return false;
    // The keyboard actions know every shortcut, those without a menu command too.
    if (auto* main = qobject_cast<MainWindow*>(window))
        if (KeyboardManager* keys = main->GetKeyboardManager()) {
            std::shared_ptr<KeyboardActionInterface> action = keys->GetAction(QString::fromLatin1(id));
            if (!action)
                return false;
            *suffix = KeyboardActionInterface::ShortcutToolTip(*action);
            return true;
        }
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->property("id").toString() != QLatin1String(id))
            continue;
        // The shortcut is given as native text, so a Ctrl+S shortcut gives "(Ctrl+S)". An action
        // without a shortcut gives an empty suffix but still returns true.
        QString const text = action->shortcut().toString(QKeySequence::NativeText);
        *suffix = text.isEmpty() ? QString() : "(" + text + ")";
        return true;
    }
    return false;
}
