// One slider step through a float parameter bound to three widgets (slider, double spin box and a
// second spin box), beside a plain Qt signal/slot chain that moves the same three widgets.
#include "bench_report.h"
#include "common/painter/base/parameter_float.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <cstdio>

static void BM_BoundParameterStep(benchmark::State& state)
{
    float target = 0.0f;
    ParameterFloat parameter(&target, 1, "Bench::FLOAT", 0.0f, 100.0f, 0.0f);
    parameter.GetRangeMap()->mStep = 0.1f;
    ParametersPtrMap map;
    QSlider slider;
    QDoubleSpinBox spin;
    QSpinBox second;
    setup_slider_spinbox_param(&slider, &spin, &parameter, 0.0f, 100.0f, &map);
    setup_spinbox_param(&second, &parameter, 0.0f, 100.0f, 0.1f, &map, true);
    int position = 0;
    for (auto _ : state) {
        position = position == 900 ? 100 : position + 1;
        slider.setValue(position);
    }
    if (second.value() != int(std::round(parameter.GetValueIn())))
        state.SkipWithError("the second spin box did not follow");
}
BENCHMARK(BM_BoundParameterStep);

static void BM_PlainSignalChain(benchmark::State& state)
{
    QSlider slider;
    QDoubleSpinBox spin;
    QSpinBox second;
    slider.setRange(0, 1000);
    spin.setRange(0.0, 100.0);
    spin.setDecimals(1);
    second.setRange(0, 100);
    // The slider drives the spin box, the spin box drives the other spin box and answers the slider.
    QObject::connect(&slider, &QSlider::valueChanged, &spin, [&spin](int p) { spin.setValue(p * 0.1); });
    QObject::connect(&spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), &second,
                     [&second](double v) { second.setValue(int(std::round(v))); });
    QObject::connect(&spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), &slider,
                     [&slider](double v) { slider.setValue(int(v * 10.0)); });
    int position = 0;
    for (auto _ : state) {
        position = position == 900 ? 100 : position + 1;
        slider.setValue(position);
    }
}
BENCHMARK(BM_PlainSignalChain);

// ratio = our steps per second over the plain chain's; 1 means as fast, 0.5 twice as slow.
static void PrintRatios(TimingsReporter const& t)
{
    double const ours = t.Seconds("BM_BoundParameterStep");
    double const peer = t.Seconds("BM_PlainSignalChain");
    std::printf("\nslider step  bound(ns)  plain-chain(ns)  ratio (ours/plain throughput)\n");
    std::printf("             %9.1f  %15.1f  %29.2f\n", ours * 1e9, peer * 1e9, speed_ratio(ours, peer));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv, PrintRatios);
}
