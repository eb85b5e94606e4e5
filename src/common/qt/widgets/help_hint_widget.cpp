/*
 * A "?" label that owns a frameless top-level label holding the hint. A left click on the "?"
 * moves the hint to its right edge, centred vertically, and toggles it. An application-wide event
 * filter hides the hint on a press on the hint itself, outside the "?", or on a window frame.
 * Presses inside the "?" are left to mousePressEvent, so the toggle still works.
 */
#include "common/qt/widgets/help_hint_widget.h"

#include <QApplication>
#include <QMouseEvent>

HelpHintWidget::HelpHintWidget(QWidget* parent)
    : QLabel("?", parent)
    , mpHintLabel(new QLabel("?", this, Qt::Window | Qt::FramelessWindowHint))
{
    mpHintLabel->hide();
    qApp->installEventFilter(this);
}

QString HelpHintWidget::hint() const
{
    return mpHintLabel->text();
}

void HelpHintWidget::SetHint(QString const& hint)
{
    mpHintLabel->setText(hint);
}

void HelpHintWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        mpHintLabel->move(mapToGlobal(QPoint(width(), height() / 2)));
        // The hint shows when it was hidden and hides when it was shown.
        mpHintLabel->setVisible(mpHintLabel->isHidden());
    }
    QLabel::mousePressEvent(event);
}

bool HelpHintWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == mpHintLabel) {
            mpHintLabel->hide();
        } else {
            auto* press = static_cast<QMouseEvent*>(event);
            // The press position is mapped into this widget, so presses on any widget are compared
            // with the "?" area.
            QPoint const local = mapFromGlobal(press->screenPos().toPoint());
            if (!rect().contains(local))
                mpHintLabel->hide();
        }
    } else if (event->type() == QEvent::NonClientAreaMouseButtonPress) {
        mpHintLabel->hide();
    }
    // Returning false lets every event go on to its target.
    return false;
}
