#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <memory>

struct CanvasEditorHooks;
class Gradient;
class Mouse;
class QObject;
class Layer;
class PainterQtInterface;
class Parameter;
class QWidget;

// The main window's panels that the program supplies (the front end does not know them).
struct MainWindowPanel
{
    enum Enum
    {
        CONTROLS,
        PARAMETERS,
        NAVIGATOR,
        GRADIENTS,
        MODIFIERS,
        CONTRAST,
        FILTERS,
    };
};

// The light-field layer's parameters the main window follows or sets.
struct LightFieldParameter
{
    enum Enum
    {
        DO_TINT,
        DO_GLOW,
        TARGET_ITERATIONS,
    };
};

// The on-canvas field editor the program makes once the painter core is ready; it lives as long as
// `owner`. Every function runs in the GUI thread; an empty one counts as absent.
struct ProgramFieldEditor
{
    std::shared_ptr<void> owner;
    std::function<bool()> editMode;
    std::function<bool()> cropMode;
    std::function<void(bool)> setCropMode;
    std::function<bool()> lockOnGuides;
    std::function<void(bool)> setLockOnGuides;
    // Listeners run in the target's thread: the edit mode switched; the editor went back to idle at
    // the end of a pointer release (after a crop, for one). Each runs at once with the current state.
    std::function<void(QObject* target, std::function<void(bool)>)> onEditMode;
    std::function<void(QObject* target, std::function<void()>)> onModeReset;
    // An Edit command by its action id, with the canvas's pointer state; false when it did nothing.
    std::function<bool(QString const& id, Mouse const& mouse)> runCommand;
    // Lets go of the field set before the layers it belongs to go (new artwork, open).
    std::function<void()> releaseFields;
    // Takes the current layer's field set again (GUI thread).
    std::function<void()> relinkFields;
    // Re-reads the guideline settings (after the preferences were accepted).
    std::function<void()> updateGuidelines;
    // The painter core has set up an artwork: what depends on its size follows it.
    std::function<void()> artworkInitialized;
};

// What the program registers: a maker of each panel (with its dock as parent) and the palette
// panel's gradient, read and written through the panel made for GRADIENTS.
struct ProgramPanels
{
    std::function<QWidget*(MainWindowPanel::Enum, QWidget* dock)> create;
    // A copy of the panel's gradient, taken under its lock; from any thread.
    std::function<Gradient(QWidget* panel)> copyGradient;
    // The panel's own gradient, which it edits in the GUI thread; read there only.
    std::function<Gradient const*(QWidget* panel)> currentGradient;
    // Both run in the GUI thread.
    std::function<void(QWidget* panel, Gradient const&)> setGradient;
    std::function<void(QWidget* panel, QColor const&)> setBasicColor;
    // Hands the painter to a panel made by create, once the painter core is ready (GUI thread).
    std::function<void(QWidget* panel, PainterQtInterface* painter)> painterReady;
    // The parameter of a light-field layer; null for any other layer.
    std::function<Parameter*(Layer* layer, LightFieldParameter::Enum which)> lightFieldParameter;
    // Asks a light-field layer for a new render (any thread).
    std::function<void(Layer* layer)> restartLightField;
    // The iterations a light-field layer has rendered of its current picture (any thread).
    std::function<int(Layer* layer)> lightFieldIterationsDone;
    // Lets the light-field render go on towards its target from where it stands (GUI thread).
    std::function<void(PainterQtInterface* painter)> continueLightField;
    // Whether the fields were moved on the canvas since the render was last switched on; clears
    // the mark (GUI thread).
    std::function<bool(PainterQtInterface* painter)> takeFieldsChanged;
    // The light-field editor: whether its selection can be deleted, and deleting it. Without
    // them the Delete command treats fields as not editable and deletes none.
    std::function<bool(PainterQtInterface* painter)> fieldSelectionEditable;
    std::function<void(PainterQtInterface* painter)> deleteFields;
    // Makes the field editor for the set-up painter core and fills the canvas's editor hooks.
    std::function<ProgramFieldEditor(PainterQtInterface* painter, CanvasEditorHooks* hooks)> fieldEditor;
};

// The program calls it once before the main window exists. Without it the main window shows empty
// panels with the panels' object names.
void register_program_panels(ProgramPanels panels);
ProgramPanels const& program_panels();
