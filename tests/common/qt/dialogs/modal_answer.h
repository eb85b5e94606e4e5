#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

// Answers the next modal dialog that opens: the function gets the active modal widget, polled
// until one shows. The wait is long (a sanitizer build on a busy machine takes seconds to show a
// dialog): it only keeps a dialog that never opens from polling for ever.
inline void answer_next_modal(std::function<void(QWidget*)> answer,
                              QDeadlineTimer deadline = QDeadlineTimer(120000))
{
    QTimer::singleShot(10, [answer, deadline] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
            return;
        }
        if (!deadline.hasExpired())
            answer_next_modal(answer, deadline);
    });
}
