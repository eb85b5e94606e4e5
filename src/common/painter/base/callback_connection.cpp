/*
 * Instantiates the two connection handle types that the header declares extern, once.
 */
#include "common/painter/base/callback_connection.h"

#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"

template class CallbackConnection<Callbacks<ParameterInt*>>;
template class CallbackConnection<Callbacks<ParameterFloat*>>;
