/*
 * Registers the straight 8-bit colour type with Qt's meta-type system.
 */
#include "common/painter/image/color_a.h"

void register_color_meta_type()
{
    qRegisterMetaType<ColorAuc>("ColorAuc");
}
