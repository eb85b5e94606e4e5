#include "common/qt/widgets/parameter_binding.h"

#include "common/painter/base/float_to_int.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/base/scoped_guard.h"
#include "common/qt/widgets/lambda_connector_helper.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace
{
char const* const kLinkPartner = "halvaneLinkPartner";
char const* const kPairTypeError =
    "setup_slider_spinbox_param(): Invalid parameter type! Numeric type expected!";
char const* const kSpinTypeError = "setup_spinbox_param(): Invalid parameter type! Numeric type expected!";

// The callback connection of a binding. Taking the binding off also marks it gone, so that a call
// the parameter posted to the GUI thread before then finds nothing to do when it arrives.
class BindingConnection : public CallbackConnectionInterface
{
public:
    BindingConnection(std::unique_ptr<CallbackConnectionInterface> inner,
                      std::shared_ptr<std::atomic<bool>> live)
        : mInner(std::move(inner))
        , mLive(std::move(live))
    {}
    bool IsExpired() const override { return mInner->IsExpired(); }
    void Block() override { mInner->Block(); }
    void Unblock() override { mInner->Unblock(); }
    bool Disconnect() override
    {
        *mLive = false;
        return mInner->Disconnect();
    }

private:
    std::unique_ptr<CallbackConnectionInterface> mInner;
    std::shared_ptr<std::atomic<bool>> mLive;
};

void check_numeric(Parameter* parameter, char const* message)
{
    ParameterType::Enum const type = parameter->GetType();
    if (type != ParameterType::INT && type != ParameterType::FLOAT)
        throw std::runtime_error(message);
}

// Sets the input range; when it changed, the parameter's listeners hear of it though the value did not.
void update_input_range(Parameter* parameter, float min, float max)
{
    if (parameter->GetType() == ParameterType::FLOAT) {
        auto* p = static_cast<ParameterFloat*>(parameter);
        RangeMap* map = p->GetRangeMap();
        if (min == map->mInMin && max == map->mInMax)
            return;
        map->mInMin = min;
        map->mInMax = max;
        p->GetCallbacks().Process("", p);
        p->GetTypedCallbacks().Process("", p);
    } else {
        auto* p = static_cast<ParameterInt*>(parameter);
        RangeMap* map = p->GetRangeMap();
        float const lo = float(parameter_truncate_to_int(min));
        float const hi = float(parameter_truncate_to_int(max));
        if (lo == map->mInMin && hi == map->mInMax)
            return;
        map->mInMin = lo;
        map->mInMax = hi;
        p->GetCallbacks().Process("", p);
        p->GetTypedCallbacks().Process("", p);
    }
}

float parameter_step(Parameter* parameter)
{
    return parameter->GetType() == ParameterType::FLOAT
               ? static_cast<ParameterFloat*>(parameter)->GetRangeMap()->mStep
               : 1.0f;
}

float parameter_value_in(Parameter* parameter)
{
    return parameter->GetType() == ParameterType::FLOAT
               ? static_cast<ParameterFloat*>(parameter)->GetValueIn()
               : float(static_cast<ParameterInt*>(parameter)->GetValueIn());
}

// Other threads (the light-field render) read the value under its table's lock.
void set_value_in(Parameter* parameter, double value)
{
    write_under_table_lock(parameter, [parameter, value] {
        if (parameter->GetType() == ParameterType::FLOAT)
            static_cast<ParameterFloat*>(parameter)->SetValueIn(float(value));
        else
            static_cast<ParameterInt*>(parameter)->SetValueIn(truncate_to_int(value));
    });
}

// Whether a value is a step or more from what a spin box holds. The value went through a float and
// the box holds a double of its decimals, so a value one step away can come out a few units of the
// float's last place nearer than the step; that much is allowed for, never more than half a step.
bool a_step_apart(double value, double shown, float step)
{
    double const slack = std::min(std::max(std::fabs(value), std::fabs(shown)) * 4.0 * double(FLT_EPSILON),
                                  0.5 * double(step));
    return std::fabs(value - shown) >= double(step) - slack;
}

// The widget-to-parameter handler. It stays silent while the parameter writes into the spin box;
// guarded, it also keeps the spin box's own callback silent while it writes into the parameter.
QMetaObject::Connection connect_handler(QAbstractSpinBox* spin, Parameter* parameter, ParametersPtrMap* map,
                                        bool guarded)
{
    auto handle = [parameter, map, guarded, spin](double value) {
        if (map->IsWidgetUpdating(spin))
            return; // the parameter is writing into the widget: nothing to send back
        if (!guarded) {
            set_value_in(parameter, value);
            return;
        }
        map->BlockCallback(spin);
        ScopedGuard unblock([map, spin] { map->UnblockCallback(spin); });
        set_value_in(parameter, value);
    };
    if (auto* box = qobject_cast<QSpinBox*>(spin))
        return QObject::connect(
            box, QOverload<int>::of(&QSpinBox::valueChanged), box, [handle](int v) { handle(v); },
            Qt::DirectConnection);
    if (auto* box = qobject_cast<QDoubleSpinBox*>(spin))
        return QObject::connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), box, handle,
                                Qt::DirectConnection);
    return QMetaObject::Connection();
}

// What the parameter-to-widget callback carries: the value (through the range map) and the step,
// read where the change is announced, in the thread that wrote it.
struct BoundValue
{
    bool isFloat = false;
    float x = 0.0f; // a float's input
    float step = 1.0f;
    int n = 0; // an integer's input
};

BoundValue read_bound_value(Parameter* parameter)
{
    BoundValue v;
    v.isFloat = parameter->GetType() == ParameterType::FLOAT;
    if (v.isFloat) {
        v.x = static_cast<ParameterFloat*>(parameter)->GetValueIn();
        v.step = static_cast<ParameterFloat*>(parameter)->GetRangeMap()->mStep;
    } else {
        v.n = static_cast<ParameterInt*>(parameter)->GetValueIn();
    }
    return v;
}

// What the parameter-to-widget callback writes. Runs in the GUI thread; the widgets and the binding
// may be gone by the time a posted call arrives.
void write_widgets(BoundValue const& v, ParametersPtrMap* map, std::atomic<bool> const& live,
                   QPointer<QAbstractSpinBox> const& spin, QPointer<QSlider> const& slider, float min,
                   float max)
{
    if (!live || !spin)
        return;
    QAbstractSpinBox* key = spin.data();
    map->SetWidgetUpdating(key, true);
    ScopedGuard done([map, key] { map->SetWidgetUpdating(key, false); });
    if (v.isFloat) {
        float const x = v.x;
        if (auto* box = qobject_cast<QDoubleSpinBox*>(key)) {
            if (slider)
                slider->setValue(step_scale_position(x, min, max, v.step));
            if (a_step_apart(double(x), box->value(), binding_step(min, max, v.step)))
                box->setValue(x);
        } else if (auto* box = qobject_cast<QSpinBox*>(key)) {
            int const r = parameter_round_to_int(x);
            if (slider)
                slider->setValue(r);
            if (r != box->value())
                box->setValue(r);
        }
    } else {
        int const n = v.n;
        if (auto* box = qobject_cast<QDoubleSpinBox*>(key)) {
            if (n != truncate_to_int(box->value()))
                box->setValue(n);
        } else if (auto* box = qobject_cast<QSpinBox*>(key)) {
            if (n != box->value())
                box->setValue(n);
        }
    }
}

template <typename P>
std::unique_ptr<CallbackConnectionInterface> register_callback(P* parameter, ParametersPtrMap* map,
                                                               QAbstractSpinBox* spin, QSlider* slider,
                                                               float min, float max)
{
    auto live = std::make_shared<std::atomic<bool>>(true);
    QThread* gui = QCoreApplication::instance()->thread();
    // The value is read in the announcing thread and carried to the GUI thread: the painter may
    // write the parameter again before the widgets show it.
    auto callback = [map, live, gui, spin = QPointer<QAbstractSpinBox>(spin), slider = QPointer<QSlider>(slider),
                     min, max](P* p) {
        BoundValue const v = read_bound_value(p);
        exec_in_thread(
            gui, [v, map, live, spin, slider, min, max] { write_widgets(v, map, *live, spin, slider, min, max); },
            true, "");
    };
    auto& list = parameter->GetTypedCallbacks();
    auto record = list.AddAndExecute("", any_thread(), callback, true, parameter);
    using List = std::remove_reference_t<decltype(list)>;
    return std::make_unique<BindingConnection>(std::make_unique<CallbackConnection<List>>(record, &list),
                                               live);
}

std::unique_ptr<CallbackConnectionInterface> register_callback(Parameter* parameter, ParametersPtrMap* map,
                                                               QAbstractSpinBox* spin, QSlider* slider,
                                                               float min, float max)
{
    if (parameter->GetType() == ParameterType::FLOAT)
        return register_callback(static_cast<ParameterFloat*>(parameter), map, spin, slider, min, max);
    return register_callback(static_cast<ParameterInt*>(parameter), map, spin, slider, min, max);
}

// Link objects of an earlier link between the two go; their connections go with them.
void delete_links(QObject* sender, QObject* partner)
{
    QList<QObject*> const children = sender->children();
    for (QObject* child : children) {
        if (child->property(kLinkPartner).value<QObject*>() == partner)
            delete child;
    }
}

template <typename Helper> void mark_link(Helper* helper, QObject* partner)
{
    helper->setProperty(kLinkPartner, QVariant::fromValue(partner));
}
} // namespace

float binding_step(float min, float max, float step)
{
    if (std::isfinite(step) && step > 0.0f && std::isfinite(std::fabs(max - min) / step))
        return step;
    float const hundredth = std::fabs(max - min) * 0.01f;
    return std::isfinite(hundredth) && hundredth > 0.0f ? hundredth : 1.0f;
}

int spinbox_decimals(float step)
{
    if (!(std::isfinite(step) && step > 0.0f))
        step = 1.0f;
    float const decimals = std::ceil(std::log10(1.0f / step));
    // Qt shows at most this many; a step of 1 or more shows none.
    return decimals <= 0.0f ? 0 : (decimals >= 38.0f ? 38 : int(decimals));
}

int step_scale_steps(float min, float max, float step)
{
    step = binding_step(min, max, step);
    return truncate_to_int(std::fabs(max - min) / step);
}

int step_scale_position(double x, float min, float max, float step)
{
    int const steps = step_scale_steps(min, max, step);
    if (steps == 0)
        return 0;
    double const f = (x - double(min)) / (double(max) - double(min));
    // A value on a step's mark that the arithmetic puts a hair below it (0.58 gives 57.999...)
    // belongs to that step; a spin box's decimals never hold a value that close below a mark.
    int const p = truncate_to_int(f * steps + 1e-4);
    return p < 0 ? 0 : (p > steps ? steps : p);
}

float step_scale_value(int position, float min, float max, float step)
{
    int const steps = step_scale_steps(min, max, step);
    if (steps == 0)
        return min;
    float const x = float(double(min) + (double(position) / steps) * (double(max) - double(min)));
    float const lo = std::min(min, max);
    float const hi = std::max(min, max);
    return x < lo ? lo : (x > hi ? hi : x);
}

void setup_spinbox(QAbstractSpinBox* spin, float min, float max, float value, float step)
{
    if (!spin)
        return;
    spin->blockSignals(true);
    if (auto* box = qobject_cast<QSpinBox*>(spin)) {
        box->setMinimum(parameter_truncate_to_int(min));
        box->setMaximum(parameter_truncate_to_int(max));
        box->setValue(parameter_truncate_to_int(value));
    } else if (auto* box = qobject_cast<QDoubleSpinBox*>(spin)) {
        step = binding_step(min, max, step);
        box->setMinimum(min);
        box->setMaximum(max);
        box->setDecimals(spinbox_decimals(step));
        box->setSingleStep(std::fabs(double(max) - double(min)) * 0.01);
        box->setValue(double(step) * double(std::round(value / step)));
    }
    spin->blockSignals(false);
}

void setup_slider_spinbox(QSlider* slider, QAbstractSpinBox* spin, float min, float max, float value,
                          float step)
{
    auto* doubleBox = qobject_cast<QDoubleSpinBox*>(spin);
    if (slider) {
        if (doubleBox) {
            slider->setMinimum(0);
            slider->setMaximum(step_scale_steps(min, max, step));
            slider->setValue(step_scale_position(value, min, max, step));
        } else {
            slider->setMinimum(parameter_truncate_to_int(min));
            slider->setMaximum(parameter_truncate_to_int(max));
            slider->setValue(parameter_truncate_to_int(value));
        }
    }
    if (spin)
        setup_spinbox(spin, min, max, value, step);
    if (!slider || !spin)
        return;

    QObject::disconnect(slider, nullptr, spin, nullptr);
    QObject::disconnect(spin, nullptr, slider, nullptr);
    delete_links(slider, spin);
    delete_links(spin, slider);

    if (doubleBox) {
        float const s = binding_step(min, max, step);
        QPointer<QDoubleSpinBox> box(doubleBox);
        QPointer<QSlider> bar(slider);
        auto* toSpin =
            new LambdaConnectorHelperInt(slider, SIGNAL(valueChanged(int)), [box, min, max, s](int p) {
                if (!box)
                    return;
                float const x = step_scale_value(p, min, max, s);
                // Within one step the spin box keeps what was typed, finer than the slider resolves.
                if (a_step_apart(double(x), box->value(), s))
                    box->setValue(x);
            });
        mark_link(toSpin, spin);
        auto* toSlider =
            new LambdaConnectorHelperDouble(spin, SIGNAL(valueChanged(double)), [bar, min, max, s](double x) {
                if (bar)
                    bar->setValue(step_scale_position(x, min, max, s));
            });
        mark_link(toSlider, slider);
    } else if (auto* box = qobject_cast<QSpinBox*>(spin)) {
        QObject::connect(slider, SIGNAL(valueChanged(int)), box, SLOT(setValue(int)));
        QObject::connect(box, SIGNAL(valueChanged(int)), slider, SLOT(setValue(int)));
    }
}

void setup_slider_spinbox_param(QSlider* slider, QAbstractSpinBox* spin, Parameter* parameter,
                                ParametersPtrMap* map)
{
    if (slider)
        map->Remove(slider);
    if (spin)
        map->Remove(spin);
    check_numeric(parameter, kPairTypeError);
    RangeMap const* range = parameter->GetType() == ParameterType::FLOAT
                                ? static_cast<ParameterFloat*>(parameter)->GetRangeMap()
                                : static_cast<ParameterInt*>(parameter)->GetRangeMap();
    float const min = range->mInMin;
    float const max = range->mInMax;
    float const value = parameter_value_in(parameter);
    float const step = parameter_step(parameter);
    std::unique_ptr<CallbackConnectionInterface> none;
    if (spin) {
        QMetaObject::Connection const connection = connect_handler(spin, parameter, map, false);
        map->Replace(spin, parameter, connection, none);
    }
    if (slider)
        map->Replace(slider, parameter, QMetaObject::Connection(), none);
    setup_slider_spinbox(slider, spin, min, max, value, step);
}

void setup_slider_spinbox_param(QSlider* slider, QAbstractSpinBox* spin, Parameter* parameter, float min,
                                float max, ParametersPtrMap* map)
{
    map->Remove(slider);
    map->Remove(spin);
    check_numeric(parameter, kPairTypeError);
    update_input_range(parameter, min, max);
    float const value = parameter_value_in(parameter);
    float const step = parameter_step(parameter);
    setup_slider_spinbox(slider, spin, min, max, value, step);
    QMetaObject::Connection const connection = connect_handler(spin, parameter, map, true);
    std::unique_ptr<CallbackConnectionInterface> callback =
        register_callback(parameter, map, spin, slider, min, max);
    std::unique_ptr<CallbackConnectionInterface> none;
    if (slider)
        map->Add(slider, parameter, QMetaObject::Connection(), none);
    map->Add(spin, parameter, connection, callback);
}

void setup_spinbox_param(QAbstractSpinBox* spin, Parameter* parameter, float min, float max, float step,
                         ParametersPtrMap* map, bool connect)
{
    map->Remove(spin);
    check_numeric(parameter, kSpinTypeError);
    update_input_range(parameter, min, max);
    if (parameter->GetType() == ParameterType::FLOAT) {
        step = binding_step(min, max, step);
        static_cast<ParameterFloat*>(parameter)->GetRangeMap()->mStep = step;
        setup_spinbox(spin, min, max, parameter_value_in(parameter), step);
    } else {
        setup_spinbox(spin, min, max, parameter_value_in(parameter), 1.0f);
    }
    QMetaObject::Connection connection;
    std::unique_ptr<CallbackConnectionInterface> callback;
    if (connect) {
        connection = connect_handler(spin, parameter, map, true);
        callback = register_callback(parameter, map, spin, nullptr, min, max);
    }
    map->Add(spin, parameter, connection, callback);
}
