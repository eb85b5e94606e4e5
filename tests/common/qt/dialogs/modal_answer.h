#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Answers the next modal dialog that opens: the function gets the active modal widget (polled
// until one shows, for at most a few seconds).
inline void answer_next_modal(std::function<void(QWidget*)> answer, int tries = 300)
{
    QTimer::singleShot(10, [answer, tries] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
            return;
        }
        if (tries > 0)
            answer_next_modal(answer, tries - 1);
    });
}
