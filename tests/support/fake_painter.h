#pragma once

#include "common/painter/actions/actions.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/tools/tool_manager.h"

#include <QThread>
#include <atomic>

// A painter that records what the threading base asks of it.
class FakePainter : public PainterQtInterface
{
    Q_OBJECT
public:
    ToolManager* GetToolManager() override { return mHasToolManager ? &mTools : nullptr; }
    LayerManager* GetLayerManager() override { return nullptr; }
    bool IsArtworkInitialized() override { return true; }
    void Pause() override { ++mPauses; }
    void Resume() override { ++mResumes; }
    void GuiPause() override { ++mGuiPauses; }
    void GuiResume() override { ++mGuiResumes; }

    QThread* GetThread() override { return mpThread; }
    Actions* GetActions() override { return mHasActions ? &mActions : nullptr; }
    void SetStateOn(bool on) override { mStateCounter += on ? 1 : -1; }
    bool IsStateOn() override { return mStateCounter == 0; }

    ToolManager mTools;
    Actions mActions;
    QThread* mpThread = nullptr;
    bool mHasToolManager = true;
    bool mHasActions = true;
    std::atomic<int> mStateCounter{0};
    std::atomic<int> mPauses{0}, mResumes{0}, mGuiPauses{0}, mGuiResumes{0};
};
