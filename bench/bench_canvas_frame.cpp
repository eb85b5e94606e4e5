// From a pointer sample handed to the painter to its pixels in the canvas widget's image, beside a
// plain memcpy of the same frame's bytes (the roofline).
//
// Ours, one frame of a stroke: a move sample pushed into the painter's event buffer, one main-loop
// pass that takes it (one dab of the simple brush on the bitmap layer, the layers composed onto the
// canvas), the viewport's update (the view transform of the changed part), and the copy of the
// viewport's picture into a widget-sized image, as the canvas widget's paint copies it. The pass is
// called directly: the painter's 33 ms timer tick is not part of the figure. The light field does not
// render meanwhile.
// The roofline: memcpy of width x height x 4 bytes, what any display of a new frame must move.
//
// ratio = memcpy seconds / our seconds: our throughput over the roofline's (1 would be as fast as a
// bare copy of the frame). The aim: at least 0.25 (within 4x) at 1920 x 1080.
#include "bench_report.h"
#include "common/painter/base/events_buffer.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/brush_simple.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "common/painter/view/viewport.h"
#include "halvane/painter_halvane.h"
#include "halvane/register_program.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace
{
// Where a frame's time goes, summed over the timed frames of one size: the program's pass, the dab
// with its compose, the viewport's update, the copy into the widget.
struct Stages
{
    double pass = 0.0;
    double dab = 0.0;
    double view = 0.0;
    double copy = 0.0;
    int64_t frames = 0;
};
std::map<int, Stages> gStages;

double since(std::chrono::steady_clock::time_point& mark)
{
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return s;
}

// A screen as large as the frame, whatever screen the platform reports.
class FrameRenderer : public RendererQt
{
public:
    FrameRenderer(int width, int height)
        : mDesktopWidth(width)
        , mDesktopHeight(height)
    {
        mWidth = width;
        mHeight = height;
    }
    int GetDesktopWidth() override { return mDesktopWidth; }
    int GetDesktopHeight() override { return mDesktopHeight; }
    int GetDevicePixelRatio() override { return 1; }

private:
    int mDesktopWidth;
    int mDesktopHeight;
};

struct Canvas
{
    FrameRenderer renderer;
    PainterHalvane painter{nullptr};
    Gradient gradient{QColor(255, 160, 40)};
    std::unique_ptr<BrushSimple> brush;
    QImage widget;
    int step = 0;

    Canvas(int width, int height)
        : renderer(width, height)
        , widget(width, height, QImage::Format_ARGB32_Premultiplied)
    {
        painter.SetGuiHooks([this] { return gradient; }, [](Gradient const&) {}, [](QColor) {}, [] {});
        painter.SetRenderer(&renderer);
        painter.SetupPainterCore(width, height);
        painter.StopPeriodicUpdate();
        painter.SetRenderingEnabled(false);
        painter.GetViewport()->OnResize(width, height, 0, 0);
        brush = std::make_unique<BrushSimple>(painter.GetMouse(), width, height, painter.GetPalette());
        painter.GetToolManager()->AddTool(ToolId::SIMPLE_BRUSH, brush.get());
        painter.GetToolManager()->SetCurrentTool(ToolId::SIMPLE_BRUSH);
        painter.GetLayerManager()->SetCurrentLayerByPosition(1, true);
        // The opaque light-field layer would cover the stroke.
        if (Layer* field = painter.GetLayerManager()->GetLayerByType(LayerType::KESTRA))
            field->SetVisible(false);
        // A colour that shows on the dark picture.
        painter.GetPalette()->mBasicColor = ColorAuc(40, 200, 90, 255);
        // A few passes for the queued set-up work, then the stroke begins.
        for (int i = 0; i < 5; ++i)
            Frame(false);
        Mouse press;
        press.SetPosition(Position());
        press.SetButton(1);
        painter.UpdateMouse(press);
        for (int i = 0; i < 5; ++i)
            Frame(true);
    }
    ~Canvas() { painter.GetToolManager()->SetCurrentTool(ToolId::FIELD_BRUSH); }

    // Along a diagonal that stays on the canvas.
    Coord2d<float> Position() const
    {
        const int w = widget.width() - 80;
        const int h = widget.height() - 80;
        const int s = step % (2 * std::min(w, h));
        return Coord2d<float>(40.0f + float(s % w), 40.0f + float((s / 2) % h));
    }

    void Frame(bool sample, Stages* stages = nullptr)
    {
        Stages unused;
        Stages& st = stages ? *stages : unused;
        auto mark = std::chrono::steady_clock::now();
        if (sample) {
            ++step;
            const Coord2d<float> p = Position();
            PainterHalvane* target = &painter;
            painter.GetEventsBuffer()->Push({0, [target, p] { target->SetMousePosition(p); }});
        }
        painter.Update();
        st.pass += since(mark);
        Viewport* viewport = painter.GetViewport();
        if (sample && painter.IsToolDrawing()) {
            // The program's pass does not step bitmap tools: the dab of this sample, then its compose.
            painter.GetToolManager()->Update(viewport->GetViewportToCanvas());
            // The dab's box: the brush is at most 64 pixels across.
            const Coord2d<float> p = Position();
            const BoundingBox<int> box(std::max(int(p.x) - 64, 0), std::max(int(p.y) - 64, 0),
                                       std::min(int(p.x) + 64, widget.width() - 1),
                                       std::min(int(p.y) + 64, widget.height() - 1));
            painter.GetLayerManager()->DrawLayersOnCanvas(box, nullptr);
        }
        st.dab += since(mark);
        viewport->Update();
        st.view += since(mark);
        QPainter out(&widget);
        viewport->CopyToWidget(&out, QRectF(0, 0, widget.width(), widget.height()), true);
        out.end();
        st.copy += since(mark);
        ++st.frames;
    }
};

void BM_CanvasFrame(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    Canvas canvas(width, height);
    Stages& stages = gStages[width];
    stages = Stages();
    for (auto _ : state)
        canvas.Frame(true, &stages);
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
}

void BM_FrameMemcpy(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    std::vector<unsigned char> from(bytes, 7);
    std::vector<unsigned char> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The stroke reaches the widget's image: many of its pixels change.
bool StrokeReachesTheWidget()
{
    Canvas canvas(640, 360);
    const QImage before = canvas.widget.copy();
    for (int i = 0; i < 400; ++i)
        canvas.Frame(true);
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            changed += before.pixel(x, y) != canvas.widget.pixel(x, y) ? 1 : 0;
    return changed > 1000;
}
} // namespace

int main(int argc, char** argv)
{
    use_application_wait_policy(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    register_program();
    const std::pair<int, int> sizes[] = {{1920, 1080}, {3840, 2160}};
    for (auto const& size : sizes) {
        benchmark::RegisterBenchmark("BM_CanvasFrame", BM_CanvasFrame)
            ->Args({size.first, size.second})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_FrameMemcpy", BM_FrameMemcpy)
            ->Args({size.first, size.second})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return run_benchmarks(argc, argv, [&sizes](TimingsReporter const& reporter) {
        std::printf("\nThe stroke reaches the widget's image: %s\n", StrokeReachesTheWidget() ? "yes" : "NO");
        std::printf("Pointer sample to widget pixels against memcpy of the frame (ratio = memcpy / ours, "
                    "our throughput over the roofline's; aim at 1920x1080: >= 0.25)\n");
        for (auto const& size : sizes) {
            const std::string args = "/" + std::to_string(size.first) + "/" + std::to_string(size.second);
            const double ours = reporter.Seconds("BM_CanvasFrame" + args);
            const double roof = reporter.Seconds("BM_FrameMemcpy" + args);
            std::printf("%5d x %4d: ours %8.3f ms  memcpy %8.3f ms  ratio %.3f\n", size.first, size.second,
                        ours * 1e3, roof * 1e3, speed_ratio(ours, roof));
        }
        std::printf("Where a frame's time goes (ms, mean of the last run of each size):\n");
        for (auto const& size : sizes) {
            Stages const& st = gStages[size.first];
            const double n = double(std::max<int64_t>(st.frames, 1)) * 1e-3;
            std::printf(
                "%5d x %4d: program pass %7.3f  dab and compose %7.3f  view transform %7.3f  widget copy "
                "%7.3f\n",
                size.first, size.second, st.pass / n, st.dab / n, st.view / n, st.copy / n);
        }
    });
}
