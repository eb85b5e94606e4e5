#pragma once

// What undo steps change outside the layer stack's own objects, as the framework sees it; the front
// end's panels and windows implement these, so the steps never depend on widgets.

#include <functional>
#include <vector>

class Actions;
class Gradient;
class Layer;
class QColor;

// The layer list that shows the stack: every stack change that undo makes goes through it.
class LayerStackUndoTarget
{
public:
    virtual ~LayerStackUndoTarget() = default;
    // Inserts an existing layer object at the position and makes it current; records nothing.
    virtual void CopyLayerToLayersModel(Layer* layer, int position) = 0;
    // Takes the layer at the position out without deleting it.
    virtual void RemoveLayerAtPos(int position) = 0;
    // Moves the rows, in the order given, in front of the destination row.
    virtual void MoveRow(std::vector<int> rows, int destination, bool makeAction) = 0;
    // Replaces the layer at the position by a bitmap layer with its picture; null when that fails.
    virtual Layer* ConvertLayersToBitmapLayers(int position) = 0;
    virtual Actions* GetActions() const = 0;
    // Runs f, which replaces the whole layer list, so that the list's views start over afterwards.
    virtual void ResetWrapper(std::function<void()> const& f) { f(); }
};

// The gradient editor whose gradient and basic colour undo puts back.
class GradientUndoTarget
{
public:
    virtual ~GradientUndoTarget() = default;
    virtual void SetGradientWithoutUndo(Gradient const& gradient) = 0;
    virtual void SetBasicColorWithoutUndo(QColor const& color) = 0;
};

// The switch of the tiling mode.
class TilingUndoTarget
{
public:
    virtual ~TilingUndoTarget() = default;
    virtual void SetTiling() = 0;
};
