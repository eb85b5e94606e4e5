#pragma once

class Parameter;
class ParametersPtrMap;
class QAbstractSpinBox;
class QSlider;

// Slider and spin-box set-up, and their binding to numeric parameters. GUI thread only.
//
// A slider beside a QDoubleSpinBox runs on the step scale: positions 0..steps with
// steps = trunc(|max - min| / step); beside anything else it shows trunc(min)..trunc(max).
// A step that is not a positive finite number (or too small to count) stands for one hundredth
// of the range, or 1 for an empty range, so no set-up divides by zero.

// Configures one spin box with its signals blocked (and leaves them unblocked).
void setup_spinbox(QAbstractSpinBox* spin, float min, float max, float value, float step);
// Configures a slider and its spin box (either may be null) and links the two; linking a pair
// again replaces the earlier link.
void setup_slider_spinbox(QSlider* slider, QAbstractSpinBox* spin, float min, float max, float value,
                          float step);
// Binds the pair to an INT or FLOAT parameter over its own range, from the widgets to the parameter
// only; the owner keeps the widgets current with ParametersPtrMap::UpdateWidgets.
void setup_slider_spinbox_param(QSlider* slider, QAbstractSpinBox* spin, Parameter* parameter,
                                ParametersPtrMap* map);
// Gives the parameter the input range min..max and binds the pair in both directions.
void setup_slider_spinbox_param(QSlider* slider, QAbstractSpinBox* spin, Parameter* parameter, float min,
                                float max, ParametersPtrMap* map);
// Gives the parameter the input range (and a float parameter the step) and registers the spin box;
// with connect it is bound in both directions.
void setup_spinbox_param(QAbstractSpinBox* spin, Parameter* parameter, float min, float max, float step,
                         ParametersPtrMap* map, bool connect);

// The pieces of the scales, for the registry and the tests.
float binding_step(float min, float max, float step);
int spinbox_decimals(float step);
int step_scale_steps(float min, float max, float step);
// x in double: a spin box's value narrowed to float falls below its step's mark and loses a position.
int step_scale_position(double x, float min, float max, float step);
float step_scale_value(int position, float min, float max, float step);
