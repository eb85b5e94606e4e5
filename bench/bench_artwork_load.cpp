// Loading an artwork file of thousands of empty bitmap layers on a small canvas, beside the floor of
// that work: reading the same container and parsing its description with Qt's DOM, which every
// load does three times. The load of twice the layers should take about twice the time; one
// composition per layer made it grow with the square of the count (a minute for 5000).
#include "bench_report.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "halvane/files/file_format_kestra.h"
#include "support/fake_painter.h"
#include "support/zip_files.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <string>

namespace
{
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kCounts[] = {2500, 5000};

// The artwork a file opens into: a canvas of the file's size and a layer manager without layers.
struct Artwork
{
    FakePainter painter;
    Canvas canvas{float(kWidth), float(kHeight), ""};
    Palette palette;
    ImageOneFrameFloat oneFrame{kWidth, kHeight, &palette};
    std::unique_ptr<LayerManager> layers;

    Artwork()
    {
        painter.mpCanvas = &canvas;
        painter.mpPalette = &palette;
        painter.mpImageOneFrame = &oneFrame;
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
    }
};

// One file per layer count, written once.
std::string const& file_of(int count)
{
    static QTemporaryDir dir;
    static std::map<int, std::string> files;
    auto it = files.find(count);
    if (it != files.end())
        return it->second;
    QString layers;
    for (int i = 0; i < count; ++i)
        layers += "<layer type='BITMAP'/>";
    QString const text = QString("<?xml version='1.0' encoding='UTF-8'?>\n<kestra_artwork version='200'>\n"
                                 "\t<canvas width='%1' height='%2' units='0' sampling='1'/>\n\t<layers>\n%3\t"
                                 "</layers>\n</kestra_artwork>\n")
                             .arg(kWidth)
                             .arg(kHeight)
                             .arg(layers);
    QString const path = dir.filePath(QString("layers%1.hlv").arg(count));
    if (!WriteZip(path, {{"artwork.xml", text.toUtf8()}})) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    return files[count] = path.toStdString();
}

void BM_LoadLayers(benchmark::State& state)
{
    int const count = int(state.range(0));
    QString const path = QString::fromStdString(file_of(count));
    for (auto _ : state) {
        state.PauseTiming();
        auto artwork = std::make_unique<Artwork>();
        state.ResumeTiming();
        if (!FileFormatKestra(&artwork->painter).Load(path) || artwork->layers->GetLayerCount() != count)
            state.SkipWithError("the load failed");
        state.PauseTiming();
        artwork.reset();
        state.ResumeTiming();
    }
}

// The peer: the container read and the description parsed three times, as the load's passes do.
void BM_ParseDescription(benchmark::State& state)
{
    QString const path = QString::fromStdString(file_of(int(state.range(0))));
    for (auto _ : state) {
        for (int pass = 0; pass < 3; ++pass) {
            QuaZip zip(path);
            zip.open(QuaZip::mdUnzip);
            zip.setCurrentFile("artwork.xml");
            QuaZipFile file(&zip);
            file.open(QIODevice::ReadOnly);
            QDomDocument document;
            if (!document.setContent(file.readAll(), false))
                state.SkipWithError("the description does not parse");
            benchmark::DoNotOptimize(document);
        }
    }
}

void PrintRatios(TimingsReporter const& t)
{
    std::printf("\nlayers  load(ms)  parse(ms)  ratio (ours/parse throughput)\n");
    for (int count : kCounts) {
        double const ours = t.Seconds("BM_LoadLayers/" + std::to_string(count));
        double const peer = t.Seconds("BM_ParseDescription/" + std::to_string(count));
        if (ours > 0 && peer > 0)
            std::printf("%6d  %8.1f  %9.1f  %29.2f\n", count, ours * 1e3, peer * 1e3, speed_ratio(ours, peer));
    }
    double const small = t.Seconds("BM_LoadLayers/2500");
    double const large = t.Seconds("BM_LoadLayers/5000");
    if (small > 0 && large > 0)
        std::printf("twice the layers take %.2f times as long (2 when the load grows linearly)\n", large / small);
}
} // namespace

BENCHMARK(BM_LoadLayers)->Arg(kCounts[0])->Arg(kCounts[1])->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseDescription)->Arg(kCounts[0])->Arg(kCounts[1])->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    return run_benchmarks(argc, argv, PrintRatios);
}
