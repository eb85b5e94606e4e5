#pragma once

#include "common/qt/widgets/message_helpers.h"

#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <vector>

// Replaces every message box with a record of what it would have shown, for its lifetime.
// Boxes open in the GUI thread only, so the records are written there.
struct MessageBoxRecorder
{
    struct Box
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        Qt::TextFormat format;
        QMessageBox::StandardButtons buttons;
        QWidget* parent;
        QThread* thread;
    };

    std::vector<Box> boxes;
    std::atomic<int> count{0};

    MessageBoxRecorder()
    {
        install_message_box_reporter();
        set_message_box_hook([this](QMessageBox& b) {
            boxes.push_back({b.icon(), b.windowTitle(), b.text(), b.textFormat(), b.standardButtons(),
                             b.parentWidget(), QThread::currentThread()});
            ++count;
        });
    }
    ~MessageBoxRecorder() { set_message_box_hook({}); }
};
