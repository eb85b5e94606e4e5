#include "common/qt/timeline/timeline_dock.h"

#include <QApplication>

TimelineDock::TimelineDock(QWidget* parent)
    : QDockWidget(tr("Timeline"), parent)
{
    setObjectName("TimelineDock");
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setWidget(new QWidget(this));
}

bool TimelineDock::HasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void TimelineDock::StartRender(bool) {}

void TimelineDock::UpdateToolTips() {}

void TimelineDock::CopyKeyframes() {}

void TimelineDock::PasteKeyframes() {}
