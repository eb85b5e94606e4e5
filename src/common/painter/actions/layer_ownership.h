#pragma once

#include <cstddef>
#include <vector>

class Layer;
class LayerManager;
class LayerStackUndoTarget;

// Deletes the layer when the layer manager does not hold it: an action owns a layer only while it
// is out of the manager, so an action dropped before its layers left the manager frees nothing in
// use. Compares pointers only; a layer still in the manager is never touched. The manager must
// outlive the undo stack.
void delete_layer_out_of_manager(LayerManager* manager, Layer* layer, int id);

// The layers a layer action keeps, each with the position it stood at and its id, in ascending
// order of the positions.
class KeptLayers
{
public:
    // The layer at each position, once, whatever the order and repeats of the list; a position that
    // holds none is skipped.
    KeptLayers(LayerManager* manager, std::vector<int> const& positions);

    std::size_t Count() const { return mLayers.size(); }
    bool IsEmpty() const { return mLayers.empty(); }
    Layer* GetLayer(std::size_t i) const { return mLayers[i]; }
    int GetPosition(std::size_t i) const { return mPositions[i]; }
    int GetId(std::size_t i) const { return mIds[i]; }

    // Inserts every layer at its position, from the first to the last.
    void InsertAll(LayerStackUndoTarget* model) const;
    // Takes out at every position, from the last down to the first.
    void TakeOutAll(LayerStackUndoTarget* model) const;
    // Deletes the kept layers that the manager does not hold (see delete_layer_out_of_manager).
    void DeleteThoseOutOf(LayerManager* manager) const;

private:
    std::vector<int> mPositions;
    std::vector<Layer*> mLayers;
    std::vector<int> mIds;
};
