#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

// Rejects every modal dialog of the given class that opens while it lives, and notes each one
// (class and title, or a message box's text), so a test can say which it did not come for.
struct ModalCloser
{
    int count = 0;
    QStringList seen;
    QTimer timer;
    explicit ModalCloser(char const* className = "QDialog")
    {
        QObject::connect(&timer, &QTimer::timeout, [this, className] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog || !modal->inherits(className))
                return;
            ++count;
            auto* box = qobject_cast<QMessageBox*>(dialog);
            seen << QString("%1 \"%2\"").arg(dialog->metaObject()->className(),
                                            box ? box->text() : dialog->windowTitle());
            dialog->reject();
        });
        timer.start(5);
    }
};
