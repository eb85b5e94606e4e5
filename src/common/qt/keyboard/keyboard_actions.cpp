/*
 * Defines the concrete keyboard actions and what each one does once its shortcut matches. Menu
 * actions mirror a QAction's shortcut. Held actions switch a temporary tool or mode on press and
 * switch it back on release, with both steps posted through the painter's ExecKeepState. The
 * move-canvas action turns viewport moving on and off directly, and one-shot actions run a single
 * effect per accepted press. The macros stamp out classes that differ only in id, name, default
 * key and, for tools, a ToolId. Most effects do nothing when the painter or its tool manager is
 * missing.
 */
#include "common/qt/keyboard/keyboard_actions.h"

#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameters.h"
#include "common/painter/core/painter.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/tools/tool_manager.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace
{

// Null when the painter is not a Painter, so Painter-only state is skipped for other
// implementations.
Painter* as_painter(PainterQtInterface* painter)
{
    return dynamic_cast<Painter*>(painter);
}

ToolManager* tools_of(PainterQtInterface* painter)
{
    return painter ? painter->GetToolManager() : nullptr;
}

void set_mix_mode_parameter(PainterQtInterface* painter, bool on)
{
    // Does nothing when the painter has no color picker.
    BrushPickColor* picker = painter->GetBrushPickColor();
    if (!picker)
        return;
    ParameterBool* mix = picker->GetMixModeParameter();
    mix->SetValue(on);
    mix->NotifyChanged();
}

} // namespace

// ---- menu commands -----------------------------------------------------------------------------

KeyboardActionMenu::KeyboardActionMenu(PainterQtInterface* painter, QAction* action)
    : KeyboardActionInterface(action->property("id").toString(), action->property("name").toString(),
                              action->shortcut().toString(QKeySequence::PortableText), painter)
    , mpAction(action)
{
    // Whether the action is listed on the preferences page comes from the QAction's show_in_pref
    // property; a missing property reads as false.
    mShowInPreferences = action->property("show_in_pref").toBool();
}

void KeyboardActionMenu::SetShortcut(QString const& text, bool portable)
{
    KeyboardActionInterface::SetShortcut(text, portable);
    // The base call first converts the text to portable form, so the QAction is given text in the
    // format it parses; e.g. Win+Z reaches it as Meta+Z.
    mpAction->setShortcut(QKeySequence(mShortcut, QKeySequence::PortableText));
}

// ---- held modes --------------------------------------------------------------------------------

bool KeyboardActionHeld::HandleKeyPress(QKeyEvent* event)
{
    Painter* painter = as_painter(mpPainter);
    // While a scalable image is active, the press is declined so that later actions can still see
    // it.
    if (painter && painter->IsScalableImageActive())
        return false;
    // Auto-repeats are ignored, so holding the key starts the mode only once.
    if (event->isAutoRepeat() || !MatchesKeyPress(event))
        return false;
    mActive = true;
    // The start step is posted rather than run here, while mActive is set at once so that the
    // matching release can finish the action.
    Post([this] { StartStep(); });
    return true;
}

void KeyboardActionHeld::FinishAction()
{
    if (!mActive)
        return;
    mActive = false;
    // Read here, in the GUI thread that owns the pointer state, and handed to the step.
    const bool buttonsDown = QGuiApplication::mouseButtons() != Qt::NoButton;
    // buttonsDown is captured by value, so the step works from the pointer state at the moment of
    // release.
    Post([this, buttonsDown] { EndStep(buttonsDown); });
}

void KeyboardActionHeld::Post(std::function<void()> step)
{
    // Without a painter, both steps are dropped, but mActive still toggles.
    if (mpPainter)
        mpPainter->ExecKeepState(step, "");
}

void KeyboardActionHeld::RestoreTool(bool buttonsDown)
{
    // While drawing, the canvas restores the tool when the pointer is released.
    if (buttonsDown)
        return;
    // Drawing is finished before the previous tool is brought back.
    mpPainter->FinishDrawing();
    if (ToolManager* tools = tools_of(mpPainter))
        tools->RestorePreviousTool();
}

KeyboardActionMixMode::KeyboardActionMixMode(PainterQtInterface* painter)
    : KeyboardActionHeld("mix_mode", "Mix Mode (hold)", "X", painter)
{}

void KeyboardActionMixMode::StartStep()
{
    // Mix mode is switched on even when the color picker is already the current tool; in that case
    // only the temporary tool switch is skipped.
    set_mix_mode_parameter(mpPainter, true);
    if (Painter* painter = as_painter(mpPainter))
        painter->mTemporaryToolKeyHeld = true;
    ToolManager* tools = tools_of(mpPainter);
    if (!tools || tools->GetCurrentToolId() == ToolId::PICK_COLOR)
        return;
    mpPainter->FinishDrawing();
    tools->SetTemporaryTool(ToolId::PICK_COLOR);
}

void KeyboardActionMixMode::EndStep(bool buttonsDown)
{
    set_mix_mode_parameter(mpPainter, false);
    if (Painter* painter = as_painter(mpPainter))
        painter->mTemporaryToolKeyHeld = false;
    RestoreTool(buttonsDown);
}

KeyboardActionPickColor::KeyboardActionPickColor(PainterQtInterface* painter)
    : KeyboardActionHeld("hold_alt", "Hold Alt", "Alt", painter)
{
    // Bound to Alt by default and not listed on the preferences page.
    mShowInPreferences = false;
}

void KeyboardActionPickColor::StartStep()
{
    mpPainter->FinishDrawing();
    if (ToolManager* tools = tools_of(mpPainter))
        tools->SetTemporaryTool(ToolId::PICK_COLOR);
}

void KeyboardActionPickColor::EndStep(bool buttonsDown)
{
    RestoreTool(buttonsDown);
}

KeyboardActionBlow::KeyboardActionBlow(PainterQtInterface* painter)
    : KeyboardActionHeld("hold_shift", "Hold Shift", "Shift", painter)
{
    mShowInPreferences = false;
}

void KeyboardActionBlow::StartStep()
{
    mpPainter->FinishDrawing();
    if (ToolManager* tools = tools_of(mpPainter))
        tools->SetTemporaryTool(ToolId::BLOW);
}

void KeyboardActionBlow::EndStep(bool buttonsDown)
{
    if (Painter* painter = as_painter(mpPainter))
        painter->mTemporaryToolKeyHeld = false;
    RestoreTool(buttonsDown);
}

// ---- moving the canvas -------------------------------------------------------------------------

KeyboardActionMoveCanvas::KeyboardActionMoveCanvas(PainterQtInterface* painter)
    : KeyboardActionInterface("move_canvas", "Move Canvas (hold)", QString(), painter)
{}

bool KeyboardActionMoveCanvas::HandleKeyPress(QKeyEvent* event)
{
    // Unlike the held modes, viewport moving starts and stops directly, not through ExecKeepState.
    // Its default shortcut is empty, so only a key the user assigns can start it.
    if (event->isAutoRepeat() || !MatchesKeyPress(event))
        return false;
    mActive = true;
    if (Painter* painter = as_painter(mpPainter))
        painter->SetMovingViewport(true);
    return true;
}

void KeyboardActionMoveCanvas::FinishAction()
{
    // Finishing an inactive action does nothing, so extra releases do not turn moving off a second
    // time.
    if (!mActive)
        return;
    mActive = false;
    if (Painter* painter = as_painter(mpPainter))
        painter->SetMovingViewport(false);
}

// ---- single effects ----------------------------------------------------------------------------

bool KeyboardActionOnce::HandleKeyPress(QKeyEvent* event)
{
    // Auto-repeat is accepted only for classes whose AcceptsAutoRepeat returns true. Otherwise a
    // held key runs the effect once.
    if ((event->isAutoRepeat() && !AcceptsAutoRepeat()) || !MatchesKeyPress(event))
        return false;
    Run();
    return true;
}

// Delegates to the general constructor with ToolId::NONE. The tool classes below pass their own
// ToolId instead.
KeyboardActionSelectLastBrush::KeyboardActionSelectLastBrush(PainterQtInterface* painter)
    : KeyboardActionSelectLastBrush("select_last_brush", "Last brush", "B", painter, ToolId::NONE)
{}

KeyboardActionSelectLastBrush::KeyboardActionSelectLastBrush(QString const& id, QString const& name,
                                                             QString const& key, PainterQtInterface* painter,
                                                             ToolId::Enum tool)
    : KeyboardActionOnce(id, name, key, painter)
    , mToolId(tool)
{}

void KeyboardActionSelectLastBrush::Run()
{
    if (ToolManager* tools = tools_of(mpPainter))
        tools->SelectToolOrLastBrush(mToolId);
}

// Each expansion defines only a constructor. An empty key leaves the action without a default
// shortcut, so it matches no press until one is assigned.
#define HALVANE_SELECT_TOOL(Class, id, name, key, tool)                                                      \
    Class::Class(PainterQtInterface* painter)                                                                \
        : KeyboardActionSelectLastBrush(id, name, key, painter, tool)                                        \
    {}
HALVANE_SELECT_TOOL(KeyboardActionSelectWatercolor, "select_watercolor", "Watercolor", "", ToolId::WATERCOLOR)
HALVANE_SELECT_TOOL(KeyboardActionSelectAcrylic, "select_acrylic", "Acrylic", "", ToolId::ACRYLIC)
HALVANE_SELECT_TOOL(KeyboardActionSelectPastel, "select_pastel", "Pastel", "", ToolId::PASTEL)
HALVANE_SELECT_TOOL(KeyboardActionSelectPencil, "select_pencil", "Pencil", "", ToolId::PENCIL)
HALVANE_SELECT_TOOL(KeyboardActionSelectInkPen, "select_ink_pen", "Ink Pen", "", ToolId::INK_PEN)
HALVANE_SELECT_TOOL(KeyboardActionSelectMarker, "select_marker", "Marker", "", ToolId::MARKER)
HALVANE_SELECT_TOOL(KeyboardActionSelectAirbrush, "select_airbrush", "Airbrush", "", ToolId::AIRBRUSH)
HALVANE_SELECT_TOOL(KeyboardActionSelectEraser, "select_eraser", "Eraser", "E", ToolId::WET_ERASER)
HALVANE_SELECT_TOOL(KeyboardActionSelectBlendTool, "select_blend", "Blend tool", "N", ToolId::BLEND)
HALVANE_SELECT_TOOL(KeyboardActionSelectSmudgeTool, "select_smudge", "Smudge tool", "S", ToolId::SMUDGE)
HALVANE_SELECT_TOOL(KeyboardActionSelectWetTool, "select_wet", "Wet tool", "W", ToolId::WET)
HALVANE_SELECT_TOOL(KeyboardActionSelectDryTool, "select_dry", "Dry tool", "D", ToolId::DRY)
HALVANE_SELECT_TOOL(KeyboardActionSelectTiltTool, "select_tilt", "Tilt tool", "L", ToolId::TILT)
HALVANE_SELECT_TOOL(KeyboardActionSelectTransformTool, "select_transform", "Transform", "T",
                    ToolId::TRANSFORM)
HALVANE_SELECT_TOOL(KeyboardActionSelectPickColorTool, "select_pick_color", "Pick color tool", "I",
                    ToolId::PICK_COLOR)
HALVANE_SELECT_TOOL(KeyboardActionSelectBlowTool, "select_blow", "Blow tool", "O", ToolId::BLOW)
#undef HALVANE_SELECT_TOOL

#define HALVANE_ONCE(Class, id, name, key)                                                                   \
    Class::Class(PainterQtInterface* painter)                                                                \
        : KeyboardActionOnce(id, name, key, painter)                                                         \
    {}
HALVANE_ONCE(KeyboardActionIncreaseBrushSize, "increase_brush_size", "Increase Brush Size", "]")
HALVANE_ONCE(KeyboardActionDecreaseBrushSize, "decrease_brush_size", "Decrease Brush Size", "[")
HALVANE_ONCE(KeyboardActionFillLayer, "fill_layer", "Fill layer", "F")
HALVANE_ONCE(KeyboardActionShowWet, "show_wet", "Show Wet", "H")
HALVANE_ONCE(KeyboardActionFastDry, "fast_dry", "Fast Dry", "F")
HALVANE_ONCE(KeyboardActionAddKeyframe, "add_keyframe", "Add Keyframe", "S")
HALVANE_ONCE(KeyboardActionPlayAnimation, "play_anim", "Play", "Space")
HALVANE_ONCE(KeyboardActionRemove, "remove", "Remove/Clean", "Del")
HALVANE_ONCE(KeyboardActionNextKeyframe, "next_keyframe", "Next Keyframe", "Ctrl+Right")
HALVANE_ONCE(KeyboardActionPrevKeyframe, "prev_keyframe", "Previous Keyframe", "Ctrl+Left")
HALVANE_ONCE(KeyboardActionNextFrame, "next_frame", "Next Frame", "Right")
HALVANE_ONCE(KeyboardActionPrevFrame, "prev_frame", "Previous Frame", "Left")
#undef HALVANE_ONCE

void KeyboardActionIncreaseBrushSize::Run()
{
    if (ToolManager* tools = tools_of(mpPainter))
        tools->IncreaseBrushSize();
}

void KeyboardActionDecreaseBrushSize::Run()
{
    if (ToolManager* tools = tools_of(mpPainter))
        tools->DecreaseBrushSize();
}

void KeyboardActionFillLayer::Run()
{
    // Takes its key so that no later action sees it; filling has no effect of its own here.
}

void KeyboardActionShowWet::Run()
{
    // Toggles the fluid's showWater parameter. A missing fluid or parameter leaves the press taken
    // but without effect.
    Fluid* fluid = mpPainter ? mpPainter->GetFluid() : nullptr;
    if (!fluid)
        return;
    ParameterBool* show = fluid->mParams.GetParameters().GetBool(FluidParameterIds::showWater);
    if (!show)
        return;
    show->SetValue(!show->GetValue());
    show->NotifyChanged();
}

void KeyboardActionFastDry::Run()
{
    // The painter pointer is copied into the lambda, so the deferred step does not go through this
    // action.
    PainterQtInterface* painter = mpPainter;
    if (!painter)
        return;
    // Fast Dry shares the default key F with Fill layer. Because the first action that takes a
    // press hides it from later ones, which of the two runs depends on the order in which actions
    // are asked.
    painter->ExecKeepState(
        [painter] {
            Fluid* fluid = painter->GetFluid();
            // Without a fluid or engine, the posted step does nothing.
            if (fluid && fluid->mpEngine)
                fluid->mpEngine->FastDry();
        },
        "");
}

void KeyboardActionAddKeyframe::Run()
{
    // These actions only emit a painter signal; the work is done by whatever is connected to it.
    if (mpPainter)
        emit mpPainter->AddKeyframe_signal();
}

void KeyboardActionPlayAnimation::Run()
{
    if (mpPainter)
        emit mpPainter->PlayAnimation_signal();
}

void KeyboardActionRemove::Run()
{
    if (mpPainter)
        emit mpPainter->Remove_signal();
}

void KeyboardActionNextKeyframe::Run()
{
    if (mpPainter)
        emit mpPainter->NextKeyframe_signal();
}

void KeyboardActionPrevKeyframe::Run()
{
    if (mpPainter)
        emit mpPainter->PrevKeyframe_signal();
}

void KeyboardActionNextFrame::Run()
{
    if (mpPainter)
        emit mpPainter->NextFrame_signal();
}

void KeyboardActionPrevFrame::Run()
{
    if (mpPainter)
        emit mpPainter->PrevFrame_signal();
}
