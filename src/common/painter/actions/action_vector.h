#pragma once

#include "common/painter/actions/action.h"

// The actions on editable (vector) layers; the painter recognises them by this class.
class ActionVector : public Action
{
public:
    using Action::Action;
};
