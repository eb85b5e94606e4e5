#pragma once

#include "common/painter/tools/tool.h"
#include "common/qt/keyboard/keyboard_action_interface.h"

#include <functional>

class QAction;

// The concrete keyboard actions. The keyboard manager registers the menu commands, the canvas move
// and the timeline and remove actions; the others serve the wet-media tool set.

// A main-window menu command: Qt fires it through the shortcut on its QAction, so the action
// itself takes no key and only keeps the shortcut in step.
class KeyboardActionMenu : public KeyboardActionInterface
{
public:
    KeyboardActionMenu(PainterQtInterface* painter, QAction* action);
    void SetShortcut(QString const& text, bool portable) override;
    bool HandleKeyPress(QKeyEvent*) override { return false; }
    bool HandleKeyRelease(QKeyEvent*) override { return false; }
    void FinishAction() override {}

    QAction* mpAction;
};

// A mode that lasts while its key is held: a start step on the press and an end step on the
// release, both run in the painter thread. Refused while a picture is being placed.
class KeyboardActionHeld : public KeyboardActionInterface
{
public:
    using KeyboardActionInterface::KeyboardActionInterface;
    bool HandleKeyPress(QKeyEvent* event) override;
    void FinishAction() override;

protected:
    virtual void StartStep() = 0;
    // buttonsDown: a mouse button was held when the key was released.
    virtual void EndStep(bool buttonsDown) = 0;
    void Post(std::function<void()> step);
    // The end of a temporary tool switch, unless a stroke is still being drawn.
    void RestoreTool(bool buttonsDown);
};

class KeyboardActionMixMode : public KeyboardActionHeld
{
public:
    explicit KeyboardActionMixMode(PainterQtInterface* painter);
    using KeyboardActionHeld::KeyboardActionHeld;

protected:
    void StartStep() override;
    void EndStep(bool buttonsDown) override;
};

class KeyboardActionPickColor : public KeyboardActionHeld
{
public:
    explicit KeyboardActionPickColor(PainterQtInterface* painter);
    using KeyboardActionHeld::KeyboardActionHeld;

protected:
    void StartStep() override;
    void EndStep(bool buttonsDown) override;
};

class KeyboardActionBlow : public KeyboardActionHeld
{
public:
    explicit KeyboardActionBlow(PainterQtInterface* painter);
    using KeyboardActionHeld::KeyboardActionHeld;

protected:
    void StartStep() override;
    void EndStep(bool buttonsDown) override;
};

class KeyboardActionMoveCanvas : public KeyboardActionInterface
{
public:
    explicit KeyboardActionMoveCanvas(PainterQtInterface* painter);
    using KeyboardActionInterface::KeyboardActionInterface;
    bool HandleKeyPress(QKeyEvent* event) override;
    void FinishAction() override;
};

// Actions whose press has a single effect and never stays active.
class KeyboardActionOnce : public KeyboardActionInterface
{
public:
    using KeyboardActionInterface::KeyboardActionInterface;
    bool HandleKeyPress(QKeyEvent* event) override;
    // Releases never concern a single-effect action.
    bool HandleKeyRelease(QKeyEvent*) override { return false; }

protected:
    virtual bool AcceptsAutoRepeat() const { return false; }
    virtual void Run() = 0;
};

class KeyboardActionSelectLastBrush : public KeyboardActionOnce
{
public:
    explicit KeyboardActionSelectLastBrush(PainterQtInterface* painter);
    KeyboardActionSelectLastBrush(QString const& id, QString const& name, QString const& key,
                                  PainterQtInterface* painter, ToolId::Enum tool);

    ToolId::Enum mToolId;

protected:
    void Run() override;
};

#define HALVANE_SELECT_TOOL_ACTION(Class)                                                                    \
    class Class : public KeyboardActionSelectLastBrush                                                       \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Class(PainterQtInterface* painter);                                                         \
        using KeyboardActionSelectLastBrush::KeyboardActionSelectLastBrush;                                  \
    };
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectWatercolor)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectAcrylic)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectPastel)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectPencil)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectInkPen)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectMarker)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectAirbrush)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectEraser)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectBlendTool)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectSmudgeTool)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectWetTool)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectDryTool)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectTiltTool)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectTransformTool)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectPickColorTool)
HALVANE_SELECT_TOOL_ACTION(KeyboardActionSelectBlowTool)
#undef HALVANE_SELECT_TOOL_ACTION

// A single-effect action built from its texts and what it does.
#define HALVANE_ONCE_ACTION(Class, Repeat)                                                                   \
    class Class : public KeyboardActionOnce                                                                  \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Class(PainterQtInterface* painter);                                                         \
        using KeyboardActionOnce::KeyboardActionOnce;                                                        \
                                                                                                             \
    protected:                                                                                               \
        bool AcceptsAutoRepeat() const override { return Repeat; }                                           \
        void Run() override;                                                                                 \
    };
HALVANE_ONCE_ACTION(KeyboardActionIncreaseBrushSize, true)
HALVANE_ONCE_ACTION(KeyboardActionDecreaseBrushSize, true)
HALVANE_ONCE_ACTION(KeyboardActionFillLayer, false)
HALVANE_ONCE_ACTION(KeyboardActionShowWet, false)
HALVANE_ONCE_ACTION(KeyboardActionFastDry, false)
HALVANE_ONCE_ACTION(KeyboardActionAddKeyframe, false)
HALVANE_ONCE_ACTION(KeyboardActionPlayAnimation, false)
HALVANE_ONCE_ACTION(KeyboardActionRemove, false)
HALVANE_ONCE_ACTION(KeyboardActionNextKeyframe, true)
HALVANE_ONCE_ACTION(KeyboardActionPrevKeyframe, true)
HALVANE_ONCE_ACTION(KeyboardActionNextFrame, true)
HALVANE_ONCE_ACTION(KeyboardActionPrevFrame, true)
#undef HALVANE_ONCE_ACTION
