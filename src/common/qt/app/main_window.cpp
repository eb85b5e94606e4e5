#include "common/qt/app/main_window.h"

#include "common/painter/actions/action_switch_tiling.h"
#include "common/painter/actions/actions.h"
#include "common/painter/core/painter_qt_interface.h"

#include <memory>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{}

MainWindow::~MainWindow() = default;

void MainWindow::SetTiling()
{
    mTiling = !mTiling;
    emit TilingChanged(mTiling);
    if (Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr)
        actions->AddAction(std::make_unique<ActionSwitchTiling>(this));
}
