#pragma once

#include <QColor>
#include <functional>

class Gradient;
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
};

// The program calls it once before the main window exists. Without it the main window shows empty
// panels with the panels' object names.
void register_program_panels(ProgramPanels panels);
ProgramPanels const& program_panels();
