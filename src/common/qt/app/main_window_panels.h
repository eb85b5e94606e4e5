#pragma once

#include <QColor>
#include <functional>

class Gradient;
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

// What the program registers: a maker of each panel (with its dock as parent) and the palette
// panel's gradient, read and written through the panel made for GRADIENTS.
struct ProgramPanels
{
    std::function<QWidget*(MainWindowPanel::Enum, QWidget* dock)> create;
    // A copy of the panel's gradient, taken under its lock; from any thread.
    std::function<Gradient(QWidget* panel)> copyGradient;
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
    // The light-field editor: whether its selection can be deleted, and deleting it. Without
    // them the Delete command treats fields as not editable and deletes none.
    std::function<bool(PainterQtInterface* painter)> fieldSelectionEditable;
    std::function<void(PainterQtInterface* painter)> deleteFields;
};

// The program calls it once before the main window exists. Without it the main window shows empty
// panels with the panels' object names.
void register_program_panels(ProgramPanels panels);
ProgramPanels const& program_panels();
