#include "common/qt/timeline/timeline_dock.h"

#include "common/painter/core/painter_qt_interface.h"
#include "common/qt/timeline/frame_store.h"
#include "common/qt/timeline/painter_render_host.h"
#include "common/qt/timeline/render_mode.h"
#include "common/qt/widgets/message_helpers.h"

#include <QApplication>

TimelineDock::TimelineDock(QWidget* parent)
    : QDockWidget(tr("Timeline"), parent)
{
    setObjectName("TimelineDock");
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setWidget(new QWidget(this));
    mpRenderHost = std::make_unique<PainterRenderHost>();
    mpRenderMode = new RenderMode(this, this);
    mpRenderMode->SetHost(mpRenderHost.get());
    connect(mpRenderMode, &RenderMode::RenderModeChanged, this, &TimelineDock::RenderModeChanged);
    connect(mpRenderMode, &RenderMode::FinalRenderFinished, this, &TimelineDock::FinalRenderFinished);
}

TimelineDock::~TimelineDock()
{
    // Only the frame folder this run made goes; a failure is reported and the exit goes on.
    QString error;
    if (!FrameStore::RemoveCreatedFolder(&error))
        show_error(error);
}

void TimelineDock::SetPainter(PainterQtInterface* painter)
{
    mpRenderHost->SetPainter(painter);
    if (!painter)
        return;
    connect(painter, &PainterQtInterface::RepaintStarted, mpRenderMode, &RenderMode::OnRepaintStarted,
            Qt::QueuedConnection);
    connect(painter, &PainterQtInterface::RepaintFinished, mpRenderMode, &RenderMode::OnRepaintFinished,
            Qt::QueuedConnection);
}

bool TimelineDock::HasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void TimelineDock::StartRender(bool on)
{
    mpRenderMode->StartRender(on);
}

void TimelineDock::UpdateToolTips() {}

void TimelineDock::CopyKeyframes() {}

void TimelineDock::PasteKeyframes() {}
