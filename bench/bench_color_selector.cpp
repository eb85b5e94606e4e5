// One drag step of a classic colour selector at 400 x 300 and 192 DPI (the pointer moves, the
// rectangle and the slider are rebuilt and painted), beside a plain loop that fills a QImage of the
// widget's size with QColor::fromHsv.
#include "bench_report.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/colors/color_selector_interface.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <cstdio>

static void BM_SelectorDragStep(benchmark::State& state)
{
    DpiManager::Instance().SetDpi(192);
    auto selector = ClassicColorSelectorFactory().Create(QColor::fromHsv(120, 200, 180), 2, 192, nullptr);
    selector->resize(400, 300);
    QResizeEvent resize(QSize(400, 300), QSize());
    QApplication::sendEvent(selector.get(), &resize);
    QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(selector.get(), &press);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 200;
        QMouseEvent move(QEvent::MouseMove, QPointF(60 + step, 60 + step / 2), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(selector.get(), &move);
        selector->render(&target);
    }
    if (selector->PointComponent()->mDirty)
        state.SkipWithError("the selector was not repainted");
}
BENCHMARK(BM_SelectorDragStep)->Unit(benchmark::kMillisecond);

static void BM_PlainHsvFill(benchmark::State& state)
{
    QImage image(400, 300, QImage::Format_RGB32);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 200;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = QColor::fromHsv(x * 359 / 399, 255 - y * 255 / 299, 55 + step).rgb();
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlainHsvFill)->Unit(benchmark::kMillisecond);

// ratio = our drag steps per second over the plain loop's fills per second.
static void PrintRatios(TimingsReporter const& t)
{
    double const ours = t.Seconds("BM_SelectorDragStep");
    double const peer = t.Seconds("BM_PlainHsvFill");
    std::printf("\ndrag step  selector(ms)  plain-fill(ms)  ratio (ours/plain throughput)\n");
    std::printf("           %12.3f  %14.3f  %29.2f\n", ours * 1e3, peer * 1e3, speed_ratio(ours, peer));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv, PrintRatios);
}
