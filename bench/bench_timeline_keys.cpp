// The timeline's key editing and painting with a long keyed animation: 12 fields keyed every 10
// frames over frames 1..100000 (48 tracks of 10000 keys).
//   ours: a press on a keyed frame of the ruler, one drag step and the release (the widget takes
//         the block, moves it one frame and leaves one undo step); and a paint of 10000 frames.
//   peer: a plain loop doing the same to the same keys held in std::maps: copy the keys at the
//         frame, take them off it and put them on the next; and the same marks drawn from the maps.
#include "bench_report.h"

#include "common/painter/animation/animation.h"
#include "common/qt/timeline/timeline_fields.h"
#include "common/qt/timeline/timeline_widget.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/register_program.h"
#include "support/halvane_artwork.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using Ids = KestraFieldsParameterIds;

namespace
{

constexpr int kFields = 12;
constexpr int kLast = 100000;
constexpr int kStep = 10;

struct Setup
{
    HalvaneArtwork<> art{200, 200};
    std::unique_ptr<KestraFieldEditor> editor;
    std::unique_ptr<TimelineWidget> widget;
    QWidget* area = nullptr;

    Setup()
    {
        Animation* a = Animation::Instance();
        a->Clear();
        a->mTotalMin = 1;
        a->mTotalMax = kLast;
        a->mAllFields = true;
        editor = std::make_unique<KestraFieldEditor>(&art.painter);
        art.painter.SetKestraFieldEditor(editor.get());
        KestraFields* set = art.Field()->GetKestraFields();
        editor->SetKestraFields(set);
        set->mpParameters->GetInt(Ids::COUNT)->SetValue(kFields);
        set->mCount = kFields;
        for (int field = 0; field < kFields; ++field) {
            auto* p = set->mFields[size_t(set->mOrder[size_t(field)])].mpParameters.get();
            for (int f = 1; f <= kLast; f += kStep) {
                float const v = float((f * 7 + field * 13) % 101);
                a->SetKeyframe(p->Get(Ids::FIELD_POS), Keyframe(f, {v, v}), false);
                for (Ids::Enum id : {Ids::FIELD_MASS, Ids::FIELD_DIST_Z, Ids::FIELD_DIST_LENGTH})
                    a->SetKeyframe(p->Get(id), Keyframe(f, {v}), false);
            }
        }
        widget = std::make_unique<TimelineWidget>();
        widget->SetPainter(&art.painter);
        widget->SetFields(make_timeline_fields(&art.painter));
        widget->PainterInitializationFinished();
        area = widget->GetUi()->timeline;
        widget->resize(1000, 100);
        area->setFixedSize(800, 60);
        widget->show();
        QApplication::processEvents();
    }
    ~Setup()
    {
        widget.reset();
        art.painter.SetKestraFieldEditor(nullptr);
        Animation::Instance()->Clear();
    }

    void Send(QEvent::Type type, int frame, Qt::MouseButtons buttons)
    {
        Animation* a = Animation::Instance();
        QPointF const p((frame - a->mMin) * 800.0 / (a->mMax - a->mMin + 1) + 0.25, 45.0);
        QMouseEvent e(type, p, area->mapToGlobal(p.toPoint()), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &e);
    }
};

// Made on first use, gone before the application object.
std::unique_ptr<Setup> gSetup;
Setup& setup()
{
    if (!gSetup)
        gSetup = std::make_unique<Setup>();
    return *gSetup;
}

void BM_PressAndDragStep(benchmark::State& state)
{
    Setup& s = setup();
    Animation* a = Animation::Instance();
    a->mMin = 49801;
    a->mMax = 50600; // one pixel a frame
    // The keys stay where the last run left them.
    static int from = 50001, to = 50002;
    for (auto _ : state) {
        s.Send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        s.Send(QEvent::MouseMove, to, Qt::LeftButton);
        s.Send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        std::swap(from, to);
    }
    state.SetItemsProcessed(state.iterations());
    if (Animation::Instance()->Track(s.widget->GetFields()->GetParameter(0, TimelineFields::POS)).count(from) != 1)
        state.SkipWithError("the keys were not moved");
}
BENCHMARK(BM_PressAndDragStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same keys in plain maps, moved the same way.
struct PlainTracks
{
    std::vector<std::map<int, std::vector<float>>> tracks;
    PlainTracks()
    {
        tracks.resize(kFields * 4);
        for (int field = 0; field < kFields; ++field)
            for (int f = 1; f <= kLast; f += kStep) {
                float const v = float((f * 7 + field * 13) % 101);
                tracks[size_t(field * 4)][f] = {v, v};
                for (int k = 1; k < 4; ++k)
                    tracks[size_t(field * 4 + k)][f] = {v};
            }
    }
};

void BM_PlainMapsMove(benchmark::State& state)
{
    static PlainTracks plain;
    static int from = 50001, to = 50002;
    std::vector<std::pair<size_t, std::vector<float>>> block;
    for (auto _ : state) {
        block.clear();
        for (size_t t = 0; t < plain.tracks.size(); ++t) {
            auto it = plain.tracks[t].find(from);
            if (it == plain.tracks[t].end())
                continue;
            block.emplace_back(t, it->second);
            plain.tracks[t].erase(it);
        }
        for (auto const& b : block)
            plain.tracks[b.first][to] = b.second;
        benchmark::DoNotOptimize(block.data());
        std::swap(from, to);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainMapsMove)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PaintTenThousandFrames(benchmark::State& state)
{
    Setup& s = setup();
    Animation* a = Animation::Instance();
    a->mMin = 1;
    a->mMax = 10000;
    QImage target(800, 60, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        s.area->render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_PaintTenThousandFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ruler drawn straight from the maps: current frame, key marks of the 12 position tracks
// in range, a tick and label every 10000/800 frames' spacing, the (empty) cache marks.
void BM_PlainPaint(benchmark::State& state)
{
    static PlainTracks plain;
    std::map<int, int> cache;
    QImage target(800, 60, QImage::Format_ARGB32_Premultiplied);
    int const n = 10000;
    float const c = 800.0f / float(n);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.fillRect(QRectF(0, 1, 1, 29), QColor("#c03010"));
        for (int field = 0; field < kFields; ++field)
            for (auto k = plain.tracks[size_t(field * 4)].lower_bound(1);
                 k != plain.tracks[size_t(field * 4)].end() && k->first <= n; ++k)
                painter.fillRect(QRectF(float(k->first - 1) * c, 31, 1, 28), QColor("#cc8b1c"));
        for (int i = 0; i < n; ++i) {
            int const f = 1 + i;
            if (f % 200 == 0) {
                painter.setPen(QColor("#707070"));
                painter.drawLine(QPointF(c * float(i), 1), QPointF(c * float(i), 58));
                painter.setPen(QColor("#d0d0d0"));
                painter.drawText(QPointF(c * float(i) + 1, 52), QString::number(f));
            }
            if (cache.count(f))
                painter.drawLine(QPointF(c * float(i), 1), QPointF(c * float(i + 1), 1));
        }
        painter.end();
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_PlainPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(TimingsReporter const& t)
{
    double const step = t.Seconds("BM_PressAndDragStep");
    double const plainStep = t.Seconds("BM_PlainMapsMove");
    double const paint = t.Seconds("BM_PaintTenThousandFrames");
    double const plainPaint = t.Seconds("BM_PlainPaint");
    std::printf("\n%-36s %12s %12s %8s\n", "work", "ours (ms)", "peer (ms)", "ratio");
    std::printf("%-36s %12.4f %12.4f %8.3f\n", "press + drag step + release, 48 tracks", step * 1e3,
                plainStep * 1e3, speed_ratio(step, plainStep));
    std::printf("%-36s %12.4f %12.4f %8.3f\n", "paint of 10000 frames, 48 tracks", paint * 1e3, plainPaint * 1e3,
                speed_ratio(paint, plainPaint));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    register_program();
    int const result = run_benchmarks(argc, argv, PrintRatios);
    gSetup.reset();
    return result;
}
