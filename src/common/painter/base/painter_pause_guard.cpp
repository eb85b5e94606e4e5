/*
 * Suspends the painter from another thread for one scope: the constructor saves and clears the
 * tools flag, then pauses; the destructor restores the flag, then resumes.
 */
#include "common/painter/base/painter_pause_guard.h"

#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/tools/tool_manager.h"

#include <QThread>

PainterPauseGuard::PainterPauseGuard(PainterQtInterface* painter)
    : mpPainter(painter)
{
    if (!mpPainter || QThread::currentThread() == mpPainter->GetThread())
        return;
    if (ToolManager* tools = mpPainter->GetToolManager()) {
        // exchange saves the prior flag atomically, so an inner guard saves and puts back false
        // while the outer one puts back the flag it found.
        mSavedToolsEnabled = tools->mToolsEnabled.exchange(false);
    }
    mpPainter->Pause();
}

PainterPauseGuard::~PainterPauseGuard()
{
    if (!mpPainter || QThread::currentThread() == mpPainter->GetThread())
        return;
    if (ToolManager* tools = mpPainter->GetToolManager())
        tools->mToolsEnabled = mSavedToolsEnabled;
    mpPainter->Resume();
}
