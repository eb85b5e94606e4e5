#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

// Runs answer on the first modal widget of class T that becomes active and visible (polled every
// 10 ms, tries times).
template <class T> void when_modal(std::function<void(T*)> answer, int tries = 6000)
{
    QTimer::singleShot(10, [answer, tries] {
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            if (modal->isVisible()) {
                answer(modal);
                return;
            }
        }
        if (tries > 0)
            when_modal<T>(answer, tries - 1);
    });
}
