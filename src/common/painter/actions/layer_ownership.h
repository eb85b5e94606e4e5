#pragma once

#include <vector>

class Layer;
class LayerManager;

// Deletes the kept layers that the layer manager does not hold: an action owns a layer only while it
// is out of the manager, so an action dropped before its layers left the manager frees nothing in use.
// Compares pointers only; layers still in the manager are never touched. The manager must outlive
// the undo stack.
void delete_layers_out_of_manager(LayerManager* manager, std::vector<Layer*> const& layers,
                                  std::vector<int> const& ids);
