#include "common/painter/actions/action_add_keyframes.h"
#include "common/painter/actions/action_move_keyframes.h"
#include "common/painter/actions/action_remove_keyframes.h"
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/stylesheet_manager.h"
#include "common/qt/timeline/render_mode.h"
#include "common/qt/timeline/timeline_dock.h"
#include "common/qt/timeline/timeline_fields.h"
#include "common/qt/timeline/timeline_widget.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/editor/kestra_field_editor_link_adapter.h"
#include "halvane/lightfield/brush_kestra.h"
#include "common/painter/base/parameter_int.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "support/drain_queues.h"
#include "support/halvane_artwork.h"
#include "support/message_box_recorder.h"
#include "support/paint_counter.h"
#include "support/private_settings.h"

#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeLine>
#include <QtTest>

using Ids = KestraFieldsParameterIds;

namespace
{

void reset_animation()
{
    Animation* a = Animation::Instance();
    a->Clear();
    a->mMin = 1;
    a->mMax = 100;
    a->mTotalMin = 1;
    a->mTotalMax = 200;
    a->mCurrentFrame = 1;
    a->mAllFields = true;
    a->mAutoKeyframe = false;
    a->mRenderMode = false;
    a->mFrameCache.mIterations = 5000;
}

Ids::Enum const kKeyed[4] = {Ids::FIELD_POS, Ids::FIELD_MASS, Ids::FIELD_DIST_Z, Ids::FIELD_DIST_LENGTH};
Ids::Enum const kStoreOrder[4] = {Ids::FIELD_POS, Ids::FIELD_DIST_LENGTH, Ids::FIELD_DIST_Z, Ids::FIELD_MASS};

// Every keyed track of the fields with frames, values and control points.
using TrackCopies = std::map<Parameter*, std::vector<Keyframe>>;

QString first_difference(TrackCopies const& got, TrackCopies const& want)
{
    for (auto const& w : want) {
        auto const g = got.find(w.first);
        std::vector<Keyframe> const none;
        std::vector<Keyframe> const& keys = g == got.end() ? none : g->second;
        if (keys.size() != w.second.size())
            return QString("%1 keys where %2 were wanted").arg(keys.size()).arg(w.second.size());
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != w.second[i])
                return QString("the key at frame %1 (wanted at %2) differs")
                    .arg(keys[i].mFrame)
                    .arg(w.second[i].mFrame);
    }
    for (auto const& g : got)
        if (!want.count(g.first) && !g.second.empty())
            return "a track that should be empty holds keys";
    return {};
}

TrackCopies copy_tracks(KeyframeTable const& table)
{
    TrackCopies out;
    for (auto const& entry : table)
        for (auto const& key : entry.second)
            out[entry.first].push_back(*key.second);
    return out;
}

// The real painter core of this program with its light-field layer, a field editor on it and a
// timeline dock wired to the painter, shown at a width where each of the 100 frames is 8 pixels.
struct Timeline
{
    HalvaneArtwork<> art{400, 300};
    std::unique_ptr<KestraFieldEditor> editor;
    std::unique_ptr<TimelineDock> dock;
    TimelineWidget* widget = nullptr;
    QWidget* area = nullptr;

    explicit Timeline(int fields = 2)
    {
        reset_animation();
        editor = std::make_unique<KestraFieldEditor>(&art.painter);
        art.painter.SetKestraFieldEditor(editor.get());
        KestraFields* set = art.Field()->GetKestraFields();
        editor->SetKestraFields(set);
        set->mpParameters->GetInt(Ids::COUNT)->SetValue(fields);
        set->mCount = fields;
        dock = std::make_unique<TimelineDock>();
        dock->SetPainter(&art.painter);
        dock->PainterInitializationFinished();
        widget = dock->GetTimelineWidget();
        area = widget->GetUi()->timeline;
        dock->resize(1200, 120);
        dock->show();
        QVERIFY(QTest::qWaitForWindowExposed(dock.get()));
        // Cells of whole pixels.
        area->setFixedWidth(800);
        QTRY_COMPARE(area->width(), 800);
        art.painter.GetActions()->Clear();
    }
    ~Timeline()
    {
        dock.reset();
        art.painter.SetKestraFieldEditor(nullptr);
        reset_animation();
    }

    Parameter* P(int field, Ids::Enum id)
    {
        KestraFields* set = art.Field()->GetKestraFields();
        return set->mFields[size_t(set->mOrder[size_t(field)])].mpParameters->Get(id);
    }
    // Keys a field at a frame: the position (v, v) and the three others v.
    void Key(int field, int frame, float v)
    {
        Animation* a = Animation::Instance();
        a->SetKeyframe(P(field, Ids::FIELD_POS), Keyframe(frame, {v, v}), true);
        for (Ids::Enum id : {Ids::FIELD_MASS, Ids::FIELD_DIST_Z, Ids::FIELD_DIST_LENGTH})
            a->SetKeyframe(P(field, id), Keyframe(frame, {v}), true);
    }
    // The position keys of a field as frame -> x.
    std::map<int, float> Keys(int field, Ids::Enum id = Ids::FIELD_POS)
    {
        std::map<int, float> out;
        for (auto const& k : Animation::Instance()->Track(P(field, id)))
            out[k.first] = k.second->mValue[0];
        return out;
    }
    int Steps() { return art.painter.GetActions()->GetCurrentIndex() + 1; }
    TrackCopies Tracks() { return copy_tracks(Animation::Instance()->mKeyframes); }

    QPoint At(int frame, bool lower = true) const
    {
        return QPoint((frame - Animation::Instance()->mMin) * 8 + 4, lower ? area->height() * 3 / 4 : area->height() / 4);
    }
    void Press(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mousePress(area, Qt::LeftButton, m, p); }
    void Release(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mouseRelease(area, Qt::LeftButton, m, p); }
    void Move(QPoint p, Qt::KeyboardModifiers m = {})
    {
        QMouseEvent move(QEvent::MouseMove, p, area->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, m);
        QCoreApplication::sendEvent(area, &move);
    }
    void Click(int frame, Qt::KeyboardModifiers m = {})
    {
        Press(At(frame), m);
        Release(At(frame), m);
    }
    void Drag(int from, int to)
    {
        Press(At(from));
        int const step = to > from ? 1 : -1;
        for (int f = from + step; f != to + step; f += step)
            Move(At(f));
        Release(At(to));
    }
};

// The ruler's labels are light grey (#d0d0d0) over the dark panel; their smoothed edges are lighter
// than the ticks.
bool is_label_ink(QRgb pixel)
{
    return qRed(pixel) >= 0x90 && std::abs(qRed(pixel) - qGreen(pixel)) < 12 &&
           std::abs(qRed(pixel) - qBlue(pixel)) < 12;
}

// The program's style sheet at a DPI while alive.
struct StyledAt
{
    explicit StyledAt(float dpi)
    {
        DpiManager::Instance().SetDpi(dpi);
        StylesheetManager::Instance().Reload();
    }
    ~StyledAt()
    {
        DpiManager::Instance().SetDpi(96.0f);
        qApp->setStyleSheet(QString());
    }
};

} // namespace

class TestTimelineWidget : public QObject
{
    Q_OBJECT
    QTemporaryDir mSettings;

private slots:
    void initTestCase() { QVERIFY(use_private_settings(mSettings.path())); }
    void init() { reset_animation(); }

    // ---- the ruler and its clock ----------------------------------------------------------------

    void FrameRateGivesTheInterval_data()
    {
        QTest::addColumn<QVariant>("fps");
        QTest::addColumn<int>("interval");
        QTest::newRow("24") << QVariant(24) << 42;
        QTest::newRow("25") << QVariant(25) << 40;
        QTest::newRow("30") << QVariant(30) << 33;
        // A stored rate is outside input: 1 to 240 frames a second, 25 for what is no number. A
        // tiny rate made an interval no int holds.
        QTest::newRow("tiny") << QVariant("1e-30") << 1000;
        QTest::newRow("zero") << QVariant("0") << 1000;
        QTest::newRow("negative") << QVariant("-5") << 1000;
        QTest::newRow("huge") << QVariant("1e39") << 4;
        QTest::newRow("infinite") << QVariant("inf") << 4;
        QTest::newRow("not a number") << QVariant("nan") << 40;
        QTest::newRow("text") << QVariant("fast") << 40;
    }
    void FrameRateGivesTheInterval()
    {
        QFETCH(QVariant, fps);
        QFETCH(int, interval);
        Settings().setValue("animation/fps", fps);
        TimelineWidget w;
        QCOMPARE(w.GetFrameInterval(), interval);
        QCOMPARE(w.GetClock()->duration(), 100 * interval);
        Settings().setValue("animation/fps", 25);
        w.ApplyFrameRate();
        QCOMPARE(w.GetFrameInterval(), 40);
    }

    void TickSpacingFitsTheLabels_data()
    {
        QTest::addColumn<float>("label");
        QTest::addColumn<float>("cell");
        QTest::addColumn<int>("spacing");
        QTest::newRow("labels fit") << 8.0f << 8.0f << 1;
        QTest::newRow("wide labels") << 30.0f << 8.0f << 4;
        QTest::newRow("narrow cells") << 30.0f << 3.0f << 10;
        QTest::newRow("very narrow") << 30.0f << 0.1f << 400;
    }
    void TickSpacingFitsTheLabels()
    {
        QFETCH(float, label);
        QFETCH(float, cell);
        TimelineWidget w;
        QTEST(w.TickSpacing(label, cell), "spacing");
    }

    // The ruler's last label, "100" at the last of 100 cells, ends at the area's right edge whole.
    void TheLastLabelEndsAtTheEdge_data()
    {
        QTest::addColumn<float>("dpi");
        QTest::newRow("96") << 96.0f;
        QTest::newRow("144") << 144.0f;
    }
    void TheLastLabelEndsAtTheEdge()
    {
        QFETCH(float, dpi);
        StyledAt styled(dpi);
        Timeline t;
        Animation::Instance()->mCurrentFrame = 1;
        QImage const area = t.area->grab().toImage();
        int const width = t.area->fontMetrics().horizontalAdvance("100");
        // The glyphs of the labels' light grey ink in the lower half, in the room "100" takes at the
        // right edge: its three digits, not a cut "1" beside the end of the label before it.
        int glyphs = 0;
        bool inGlyph = false;
        for (int x = area.width() - width; x < area.width(); ++x) {
            bool ink = false;
            for (int y = area.height() / 2; y < area.height(); ++y)
                ink = ink || is_label_ink(area.pixel(x, y));
            glyphs += ink && !inGlyph ? 1 : 0;
            inGlyph = ink;
        }
        QCOMPARE(glyphs, 3);
    }

    // At the frame area's least height the current frame's number, drawn at the top, stays above
    // the ruler's labels at the bottom.
    void TheFrameNumberStaysAboveTheLabels_data()
    {
        QTest::addColumn<float>("dpi");
        QTest::newRow("96") << 96.0f;
        QTest::newRow("144") << 144.0f;
        QTest::newRow("192") << 192.0f;
    }
    void TheFrameNumberStaysAboveTheLabels()
    {
        QFETCH(float, dpi);
        StyledAt styled(dpi);
        Timeline t;
        t.dock->resize(t.dock->width(), t.dock->minimumSizeHint().height());
        QTRY_COMPARE(t.dock->height(), t.dock->minimumSizeHint().height());
        auto frameAt = [&t](int frame) {
            Animation::Instance()->mCurrentFrame = frame;
            t.widget->SetCurrentFrame(frame);
            return t.area->grab().toImage();
        };
        QImage const atStart = frameAt(1);
        QImage const atFifty = frameAt(50);
        // The number's rows: where the picture changes right of frame 50's cell, beside the marker.
        int numberBottom = -1;
        for (int y = 0; y < atFifty.height(); ++y)
            for (int x = 50 * 8; x < 50 * 8 + 24; ++x)
                if (atFifty.pixel(x, y) != atStart.pixel(x, y))
                    numberBottom = std::max(numberBottom, y);
        int labelTop = atStart.height();
        for (int y = 0; y < atStart.height(); ++y)
            for (int x = 40; x < atStart.width(); ++x)
                if (is_label_ink(atStart.pixel(x, y)))
                    labelTop = std::min(labelTop, y);
        QVERIFY(numberBottom >= 0);
        QVERIFY2(numberBottom < labelTop,
                 qPrintable(QString("the number reaches row %1, the labels start at %2 of %3")
                                .arg(numberBottom)
                                .arg(labelTop)
                                .arg(atStart.height())));
    }

    // The selected frames' cells are painted, in their lower half, with #4aff7a40 read as ARGB: an
    // orange of alpha 0x4a over what the cell showed unselected. A frame between them and the upper
    // half of their cells stay as they were.
    void SelectedFramesArePaintedInTheirColour()
    {
        Timeline t;
        t.Key(0, 10, 1.0f);
        t.Key(0, 12, 2.0f);
        QImage const before = t.area->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        t.Click(10);
        t.Click(12, Qt::ShiftModifier);
        QCOMPARE(*t.widget->mpSelectedFrames, (std::set<int>{10, 12}));
        QImage const after = t.area->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(after.size(), before.size());
        // Each frame is 8 pixels wide.
        int const middle = after.height() / 2;
        int const alpha = 0x4a;
        auto over = [](int colour, int under) { return (colour * alpha + under * (255 - alpha) + 127) / 255; };
        QStringList wrong;
        for (int frame : {10, 11, 12}) {
            bool const selected = frame != 11;
            for (int x = (frame - 1) * 8; x < frame * 8; ++x)
                for (int y = 0; y < after.height(); ++y) {
                    // The lower half's first row may be a partial one.
                    if (y == middle)
                        continue;
                    QRgb const was = before.pixel(x, y);
                    QRgb const is = after.pixel(x, y);
                    QRgb const want = selected && y > middle
                                          ? qRgb(over(0xff, qRed(was)), over(0x7a, qGreen(was)), over(0x40, qBlue(was)))
                                          : was;
                    if (std::abs(qRed(is) - qRed(want)) > 2 || std::abs(qGreen(is) - qGreen(want)) > 2 ||
                        std::abs(qBlue(is) - qBlue(want)) > 2)
                        wrong << QString("frame %1 at %2, %3: %4 where %5").arg(frame).arg(x).arg(y)
                                     .arg(QColor(is).name(), QColor(want).name());
                }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 5).join("; ")));
    }

    // The frame area marks the cached frames. A change of the light field, made in another thread,
    // drops them, and the area is painted again without them.
    void ADroppedFrameCacheIsPaintedAgain()
    {
        Timeline t;
        AnimationFrameCache& cache = Animation::Instance()->mFrameCache;
        for (int frame : {1, 2}) {
            auto* picture = new QPixmap(4, 4);
            picture->fill(Qt::green);
            cache.Put(frame, picture, cache.mIterations.load());
        }
        PaintCounter paints(t.area);
        // What the window still had to paint is painted before the count is taken.
        drain_gui_queue();
        int const before = paints.count;
        ParameterFloat* glow = t.art.Field()->GetKestraFields()->mpParameters->GetFloat(Ids::GLOW_STRENGTH);
        float const strength = glow->GetValue() + 0.25f;
        QThread* painterSide = QThread::create([glow, strength] { glow->SetValue(strength); });
        painterSide->start();
        QVERIFY(painterSide->wait(20000));
        delete painterSide;
        QTRY_VERIFY(!cache.IsValid(1));
        QTRY_VERIFY(paints.count > before);
    }

    void TheClockStaysInTheRange()
    {
        TimelineWidget w;
        w.SetCurrentFrame(500);
        QCOMPARE(w.GetClockFrame(), 100);
        Animation* a = Animation::Instance();
        a->mMin = 10;
        a->mCurrentFrame = 12;
        TimelineWidget ranged;
        QCOMPARE(ranged.GetClockFrame(), 12);
        QCOMPARE(ranged.GetClock()->currentTime(), 3 * ranged.GetFrameInterval());
        ranged.ApplyFrameRate();
        QCOMPARE(ranged.GetClockFrame(), 12);
    }

    void PlayingReportsEveryFrameThenFinishes()
    {
        Animation* a = Animation::Instance();
        a->mMax = 10;
        a->mCurrentFrame = 5;
        TimelineWidget w;
        w.SetLooping(false);
        QList<int> frames;
        bool finished = false;
        connect(&w, &TimelineWidget::FrameChanged, &w, [&](int f) {
            QVERIFY(!finished);
            frames << f;
        });
        connect(&w, &TimelineWidget::Finished, &w, [&] { finished = true; });
        w.SetPaused(false);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames.first(), 1);
        QCOMPARE(frames.last(), 10);
        QVERIFY(std::is_sorted(frames.begin(), frames.end()));
    }

    void RangeEditsKeepTwoFramesAndTheCurrentFrameInside()
    {
        Animation* a = Animation::Instance();
        a->mCurrentFrame = 50;
        TimelineWidget w;
        Ui_TimelineWidget* ui = w.GetUi();
        ui->spinboxMinFrames->setValue(60);
        QCOMPARE(a->mMin, 60);
        QCOMPARE(a->mCurrentFrame.load(), 60);
        // The lower handle onto the upper one is refused.
        w.on_slider_lowerValueChanged(100);
        QCOMPARE(a->mMin, 60);
        QCOMPARE(ui->spinboxMinFrames->maximum(), 99);
        w.SetSliderMax(150);
        QCOMPARE(a->mTotalMax, 150);
        QCOMPARE(ui->spinboxMaxTotal->value(), 150);
    }

    // The artwork reader fires the range lists in its own thread; the spin boxes follow in the GUI
    // thread.
    void RangeListsSetTheSpinBoxesInTheGuiThread()
    {
        TimelineWidget w;
        QThread* changedIn = nullptr;
        connect(w.GetUi()->spinboxMaxFrames, QOverload<int>::of(&QSpinBox::valueChanged), &w,
                [&](int) { changedIn = QThread::currentThread(); }, Qt::DirectConnection);
        std::unique_ptr<QThread> reader(QThread::create([] { Animation::Instance()->SetMax(80); }));
        reader->start();
        QVERIFY(reader->wait(10000));
        QTRY_COMPARE(w.GetUi()->spinboxMaxFrames->value(), 80);
        QCOMPARE(changedIn, QThread::currentThread());
    }

    // ---- editing by pointer and keys --------------------------------------------------------------

    // Keys at 10 and 12 dragged by +5 land at 15 and 17 over a key of theirs at 15; another field's
    // key at 15 stays. One undo step brings everything back.
    void DraggingKeysIsOneUndoStep()
    {
        Timeline t;
        t.Key(0, 10, 1.0f);
        t.Key(0, 12, 2.0f);
        t.Key(0, 15, 9.0f);
        t.Key(0, 40, 4.0f);
        t.Key(1, 15, 7.0f);
        t.Click(10);
        t.Click(12, Qt::ShiftModifier);
        QCOMPARE(*t.widget->mpSelectedFrames, (std::set<int>{10, 12}));
        t.Drag(10, 15);
        QCOMPARE(t.Keys(0), (std::map<int, float>{{15, 1.0f}, {17, 2.0f}, {40, 4.0f}}));
        QCOMPARE(t.Keys(0, Ids::FIELD_MASS), (std::map<int, float>{{15, 1.0f}, {17, 2.0f}, {40, 4.0f}}));
        QCOMPARE(t.Keys(1), (std::map<int, float>{{15, 7.0f}}));
        QCOMPARE(*t.widget->mpSelectedFrames, (std::set<int>{15, 17}));
        QCOMPARE(t.Steps(), 1);
        // The keys end as a track built by setting them afresh would hold them.
        float scratch = 0.0f;
        ParameterFloat reference(&scratch, 0, "reference", 0.0f, 100.0f, 0.0f);
        for (auto const& k : std::map<int, float>{{40, 4.0f}, {15, 1.0f}, {17, 2.0f}})
            Animation::Instance()->SetKeyframe(&reference, Keyframe(k.first, {k.second}), false);
        KeyframeTrack const& want = Animation::Instance()->Track(&reference);
        KeyframeTrack const& got = Animation::Instance()->Track(t.P(0, Ids::FIELD_MASS));
        for (auto const& k : want)
            QCOMPARE(*got.at(k.first), *k.second);
        Animation::Instance()->mKeyframes.erase(&reference);

        t.art.painter.GetActions()->Undo();
        QCOMPARE(t.Keys(0), (std::map<int, float>{{10, 1.0f}, {12, 2.0f}, {15, 9.0f}, {40, 4.0f}}));
        QCOMPARE(t.Keys(1), (std::map<int, float>{{15, 7.0f}}));
        QVERIFY(t.widget->mpSelectedFrames->empty());
        t.art.painter.GetActions()->Redo();
        QCOMPARE(t.Keys(0), (std::map<int, float>{{15, 1.0f}, {17, 2.0f}, {40, 4.0f}}));
    }

    // A drag follows the stored keys; it must end as the plain rebuild does, which takes every
    // key of the animation range off and sets them again at each step (the others where they
    // stood, the block at its new place): the same keys and control points, the same undo step,
    // the same state after undo and after redo. A mass, depth or length key on a frame where its
    // field has no position key moves with no block; it stays unless the block lands on it.
    void DragStepsMatchAFullRebuild_data()
    {
        QTest::addColumn<QList<int>>("keys"); // field, frame, value triples
        QTest::addColumn<QList<int>>("lone"); // field, parameter (1 mass, 2 depth, 3 length), frame, value
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QList<int>>("path"); // the press frame, then the frames moved over
        QTest::addColumn<int>("totalMax");
        QList<int> const keys{0, 10, 3, 0, 20, 8, 0, 30, 8, 0, 40, -5, 0, 60, 2, 1, 20, 4, 1, 35, 7, 1, 36, 1};
        QList<int> const none;
        QTest::newRow("forward over other keys")
            << keys << none << QList<int>{20} << QList<int>{20, 21, 25, 35, 45} << 200;
        QTest::newRow("backward past the first key")
            << keys << none << QList<int>{30} << QList<int>{30, 29, 20, 12, 3} << 200;
        QTest::newRow("block onto its own and equal keys")
            << keys << none << QList<int>{20, 30} << QList<int>{20, 30, 40, 36, 30} << 200;
        QTest::newRow("first key to the end") << keys << none << QList<int>{10} << QList<int>{10, 50, 70} << 200;
        QTest::newRow("last key to the front") << keys << none << QList<int>{60} << QList<int>{60, 40, 5} << 200;
        QTest::newRow("selection with an empty frame")
            << keys << none << QList<int>{20, 22} << QList<int>{22, 25, 36, 33} << 200;
        QTest::newRow("there and back leaves no step")
            << keys << none << QList<int>{35} << QList<int>{35, 38, 35} << 200;
        QList<int> const ends{0, 1, 4, 0, 5, 6, 0, 9, 1, 1, 2, 3, 1, 110, 2, 0, 118, 9, 1, 120, 5};
        QTest::newRow("stops at the start of the animation")
            << ends << none << QList<int>{5, 9} << QList<int>{5, 3, -2, -8, 2} << 120;
        QTest::newRow("stops at the end of the animation")
            << ends << none << QList<int>{110, 118} << QList<int>{110, 111, 125, 113} << 120;
        QList<int> dense{0, 20, 5, 1, 30, 2};
        for (int f = 21; f <= 36; ++f)
            dense << 0 << f << (f * 7) % 11;
        QTest::newRow("far over many keys")
            << dense << none << QList<int>{20} << QList<int>{20, 40, 12, 30} << 200;
        // Field 1's depth at the selected frame 20, field 0's mass at 25 the block crosses, its
        // length at 28 the block stops on, field 1's mass at 33 and 60 away from the block.
        QList<int> const lone{1, 2, 20, 6, 0, 1, 25, 5, 0, 3, 28, 9, 1, 1, 33, 2, 1, 1, 60, 3};
        QTest::newRow("lone keys stay where they are")
            << QList<int>{0, 10, 3, 0, 20, 8, 0, 40, -5, 1, 30, 4} << lone << QList<int>{20}
            << QList<int>{20, 22, 25, 28} << 200;
    }

    void DragStepsMatchAFullRebuild()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, lone);
        QFETCH(QList<int>, selection);
        QFETCH(QList<int>, path);
        QFETCH(int, totalMax);
        Timeline t;
        Animation* a = Animation::Instance();
        TimelineWidget* w = t.widget;
        auto setUp = [&] {
            a->Clear();
            a->mTotalMax = totalMax;
            for (int i = 0; i + 2 < keys.size(); i += 3)
                t.Key(keys[i], keys[i + 1], float(keys[i + 2]) * 0.75f);
            for (int i = 0; i + 3 < lone.size(); i += 4)
                a->SetKeyframe(t.P(lone[i], kKeyed[lone[i + 1]]), Keyframe(lone[i + 2], {float(lone[i + 3])}), true);
            w->mpSelectedFrames->clear();
            t.art.painter.GetActions()->Clear();
        };
        // The frames the pointer positions stand for.
        std::vector<int> frames;
        for (int f : path)
            frames.push_back(w->FrameAt(QPointF(t.At(f))));
        std::set<int> const selected(selection.begin(), selection.end());

        // The rebuild, step by step through the widget's own operations.
        setUp();
        TrackCopies const before = t.Tracks();
        *w->mpSelectedFrames = selected;
        std::vector<KeyframeClipEntry> block, others;
        w->CollectKeyframes(selected, block, false, true, false);
        for (int field = 0; field < 2; ++field)
            for (Ids::Enum id : kKeyed)
                for (auto const& k : a->Track(t.P(field, id)))
                    if (k.first >= a->mTotalMin && k.first <= a->mTotalMax)
                        others.push_back({t.P(field, id), *k.second});
        std::stable_sort(block.begin(), block.end(), [](KeyframeClipEntry const& x, KeyframeClipEntry const& y) {
            return x.mKeyframe.mFrame < y.mKeyframe.mFrame;
        });
        QVERIFY(!block.empty());
        w->PasteKeyframes(block, block.front().mKeyframe.mFrame, false);
        int const offset = block.front().mKeyframe.mFrame - *selected.begin();
        // The block's keys leave their frames; nothing else does.
        ActionRemoveKeyframes removal;
        for (KeyframeClipEntry const& e : block)
            removal.StoreKeyframeCopy(e.mpParameter, e.mKeyframe);
        int anchor = frames.front();
        for (size_t i = 1; i < frames.size(); ++i) {
            int const delta = frames[i] - anchor;
            if (delta == 0)
                continue;
            int const first = offset + *w->mpSelectedFrames->begin() + delta;
            int const last = first + (block.back().mKeyframe.mFrame - block.front().mKeyframe.mFrame);
            if (first < a->mTotalMin || last > a->mTotalMax)
                continue;
            w->RemoveKeyframesInRange(a->mTotalMin, a->mTotalMax, false);
            w->PasteKeyframes(others, others.front().mKeyframe.mFrame, false);
            w->PasteKeyframes(block, first, true);
            std::set<int> moved;
            for (int f : *w->mpSelectedFrames)
                moved.insert(f + delta);
            *w->mpSelectedFrames = moved;
            anchor = frames[i];
        }
        bool const step = frames.back() != frames.front();
        TrackCopies const dropped = t.Tracks();
        std::set<int> const droppedOn = *w->mpSelectedFrames;
        ActionAddKeyframes addition(w->mpSelectedFrames);
        for (KeyframeClipEntry const& e : others)
            if (droppedOn.count(e.mKeyframe.mFrame))
                addition.StoreBeforeKeyframe(e.mpParameter, e.mKeyframe);
        for (int f : droppedOn)
            for (int field = 0; field < 2; ++field)
                for (Ids::Enum id : kStoreOrder)
                    addition.StoreAfter(t.P(field, id), f);
        ActionMoveKeyframes wanted;
        wanted.SetRemoveAction(&removal);
        wanted.SetAddAction(&addition);
        wanted.Undo();
        TrackCopies const undone = t.Tracks();
        wanted.Redo();
        TrackCopies const redone = t.Tracks();

        // The same drag by pointer.
        setUp();
        QVERIFY(first_difference(t.Tracks(), before).isEmpty());
        t.Click(selection.front());
        for (int f : selection.mid(1))
            t.Click(f, Qt::ShiftModifier);
        QCOMPARE(*w->mpSelectedFrames, selected);
        t.Press(t.At(path.front()));
        for (int f : path.mid(1))
            t.Move(t.At(f));
        t.Release(t.At(path.back()));
        QString diff = first_difference(t.Tracks(), dropped);
        QVERIFY2(diff.isEmpty(), qPrintable("after the drag: " + diff));
        QCOMPARE(*w->mpSelectedFrames, droppedOn);
        QCOMPARE(t.Steps(), step ? 1 : 0);
        if (!step)
            return;
        auto const* move = dynamic_cast<ActionMoveKeyframes const*>(t.art.painter.GetActions()->GetCurrentAction());
        QVERIFY(move);
        auto same = [](KeyframeTable const& got, KeyframeTable const& want) {
            return first_difference(copy_tracks(got), copy_tracks(want));
        };
        auto removed = [](ActionMoveKeyframes const& m) {
            return m.GetRemoveAction() ? m.GetRemoveAction()->GetRemoved() : KeyframeTable{};
        };
        auto beforeTable = [](ActionMoveKeyframes const& m) {
            return m.GetAddAction() ? m.GetAddAction()->GetBefore() : KeyframeTable{};
        };
        auto afterTable = [](ActionMoveKeyframes const& m) {
            return m.GetAddAction() ? m.GetAddAction()->GetAfter() : KeyframeTable{};
        };
        QVERIFY2(same(removed(*move), removed(wanted)).isEmpty(), "the removal part differs");
        QVERIFY2(same(beforeTable(*move), beforeTable(wanted)).isEmpty(), "the state before the drop differs");
        QVERIFY2(same(afterTable(*move), afterTable(wanted)).isEmpty(), "the state after the drop differs");
        t.art.painter.GetActions()->Undo();
        diff = first_difference(t.Tracks(), undone);
        QVERIFY2(diff.isEmpty(), qPrintable("after undo: " + diff));
        t.art.painter.GetActions()->Redo();
        diff = first_difference(t.Tracks(), redone);
        QVERIFY2(diff.isEmpty(), qPrintable("after redo: " + diff));
    }

    void AClickLeavesNoStep()
    {
        Timeline t;
        t.Key(0, 10, 1.0f);
        t.Click(10);
        t.Click(10);
        QCOMPARE(*t.widget->mpSelectedFrames, std::set<int>{10});
        QCOMPARE(t.Steps(), 0);
        QCOMPARE(t.Keys(0), (std::map<int, float>{{10, 1.0f}}));
    }

    void TheDragStopsAtTheStartOfTheAnimation()
    {
        Timeline t;
        Animation::Instance()->mTotalMin = 1;
        t.Key(0, 5, 1.0f);
        t.Key(0, 8, 2.0f);
        t.Click(5);
        t.Click(8, Qt::ShiftModifier);
        t.Drag(5, 1);
        QCOMPARE(t.Keys(0), (std::map<int, float>{{1, 1.0f}, {4, 2.0f}}));
        // Further left the block stays.
        t.Press(t.At(1));
        t.Move(QPoint(-30, t.At(1).y()));
        t.Release(QPoint(-30, t.At(1).y()));
        QCOMPARE(t.Keys(0), (std::map<int, float>{{1, 1.0f}, {4, 2.0f}}));
        QCOMPARE(*t.widget->mpSelectedFrames, (std::set<int>{1, 4}));
    }

    void CopyAndPasteAtTheCurrentFrame()
    {
        Timeline t;
        t.Key(0, 5, 1.0f);
        t.Key(0, 8, 2.0f);
        t.Click(5);
        t.Click(8, Qt::ShiftModifier);
        t.area->setFocus();
        QTest::keyClick(t.area, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(t.widget->mpSelectedFrames->empty());
        t.widget->SetCurrentFrame(20);
        QTest::keyClick(t.area, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(t.Keys(0), (std::map<int, float>{{5, 1.0f}, {8, 2.0f}, {20, 1.0f}, {23, 2.0f}}));
        QCOMPARE(*t.widget->mpSelectedFrames, (std::set<int>{20, 23}));
        QCOMPARE(t.Steps(), 1);
        // The clipboard is used up.
        t.widget->SetCurrentFrame(40);
        QTest::keyClick(t.area, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(t.Keys(0).size(), size_t(4));
        QCOMPARE(t.Steps(), 1);
        // Undo empties the selection the paste made.
        t.art.painter.GetActions()->Undo();
        QCOMPARE(t.Keys(0), (std::map<int, float>{{5, 1.0f}, {8, 2.0f}}));
        QVERIFY(t.widget->mpSelectedFrames->empty());
    }

    // A copy with nothing selected leaves the clipboard but no copied frames: a paste then has no
    // place to measure from and does nothing.
    void PasteWithoutCopiedFramesDoesNothing()
    {
        Timeline t;
        t.Key(0, 5, 1.0f);
        t.Click(5);
        t.widget->CopySelectedKeyframes(false);
        t.widget->CopySelectedKeyframes(false);
        QVERIFY(!t.widget->mClipboard.empty());
        QVERIFY(t.widget->mCopiedFrames.empty());
        t.widget->SetCurrentFrame(30);
        t.widget->PasteClipboard();
        QCOMPARE(t.Keys(0), (std::map<int, float>{{5, 1.0f}}));
        QCOMPARE(t.Steps(), 0);
    }

    void CutIsOneStep()
    {
        Timeline t;
        t.Key(0, 5, 1.0f);
        t.Key(1, 5, 3.0f);
        t.Click(5);
        t.area->setFocus();
        QTest::keyClick(t.area, Qt::Key_X, Qt::ControlModifier);
        QVERIFY(t.Keys(0).empty());
        QVERIFY(t.Keys(1).empty());
        QCOMPARE(t.Steps(), 1);
        t.art.painter.GetActions()->Undo();
        QCOMPARE(t.Keys(0), (std::map<int, float>{{5, 1.0f}}));
        QCOMPARE(t.Keys(1, Ids::FIELD_DIST_Z), (std::map<int, float>{{5, 3.0f}}));
    }

    // A cut takes the field keys at the selected frames; a mass or depth key on a selected frame
    // where its field has no position key is no field key and stays, also when the cut is redone.
    void CutRedoneLeavesWhatTheCutLeft()
    {
        Timeline t;
        Animation* a = Animation::Instance();
        t.Key(0, 5, 1.0f);
        t.Key(0, 30, 2.0f);
        a->SetKeyframe(t.P(0, Ids::FIELD_MASS), Keyframe(8, {4.0f}), true);
        a->SetKeyframe(t.P(1, Ids::FIELD_DIST_Z), Keyframe(5, {6.0f}), true);
        TrackCopies const before = t.Tracks();
        t.Click(5);
        t.Click(8, Qt::ShiftModifier);
        QCOMPARE(*t.widget->mpSelectedFrames, (std::set<int>{5, 8}));
        t.widget->CopySelectedKeyframes(true);
        QCOMPARE(t.Keys(0), (std::map<int, float>{{30, 2.0f}}));
        QCOMPARE(t.Keys(0, Ids::FIELD_MASS), (std::map<int, float>{{8, 4.0f}, {30, 2.0f}}));
        QCOMPARE(t.Keys(1, Ids::FIELD_DIST_Z), (std::map<int, float>{{5, 6.0f}}));
        TrackCopies const cut = t.Tracks();
        QCOMPARE(t.Steps(), 1);
        t.art.painter.GetActions()->Undo();
        QString diff = first_difference(t.Tracks(), before);
        QVERIFY2(diff.isEmpty(), qPrintable("after undo: " + diff));
        t.art.painter.GetActions()->Redo();
        diff = first_difference(t.Tracks(), cut);
        QVERIFY2(diff.isEmpty(), qPrintable("after redo: " + diff));
    }

    // A range selection dragged past the left edge reaches frames 0 and below; to the field
    // editor frame 0 is the current frame, whose keys must stay.
    void DeleteSkipsFramesOutsideTheAnimation()
    {
        Timeline t;
        MessageBoxRecorder boxes;
        t.Key(0, 2, 1.0f);
        t.Key(0, 50, 5.0f);
        t.widget->SetCurrentFrame(50);
        Animation::Instance()->mCurrentFrame = 50;
        t.Press(t.At(3));
        t.Move(QPoint(-20, t.At(3).y()));
        t.Release(QPoint(-20, t.At(3).y()));
        QVERIFY(t.widget->mpSelectedFrames->count(0));
        QVERIFY(t.widget->mpSelectedFrames->count(2));
        t.dock->RemoveKeyframes();
        QCOMPARE(t.Keys(0), (std::map<int, float>{{50, 5.0f}}));
        QCOMPARE(t.Steps(), 1);
        QCOMPARE(boxes.count.load(), 0);
        t.dock->RemoveKeyframes();
        QCOMPARE(boxes.count.load(), 1);
        QCOMPARE(boxes.boxes[0].text, QString("Please select keyframes to remove."));
    }

    void LongPressOpensTheMenus()
    {
        Timeline t;
        t.Key(0, 10, 1.0f);
        t.Click(10);
        t.Press(t.At(10));
        QTRY_VERIFY(t.widget->mKeyframeMenu.isVisible());
        QStringList entries;
        for (QAction* action : t.widget->mKeyframeMenu.actions())
            entries << action->text();
        QCOMPARE(entries, (QStringList{"Copy", "Cut", "Paste", "Delete"}));
        t.widget->mKeyframeMenu.close();
        t.Release(t.At(10));
        t.widget->CopySelectedKeyframes(false);
        // With keys on the clipboard the long press offers to paste them.
        t.Press(t.At(10));
        QTRY_VERIFY(t.widget->mPasteMenu.isVisible());
        QVERIFY(!t.widget->mKeyframeMenu.isVisible());
        t.widget->mPasteMenu.close();
        t.Release(t.At(10));
    }

    // ---- the dock -----------------------------------------------------------------------------

    void SteppingWrapsInTheRange()
    {
        Timeline t;
        Animation* a = Animation::Instance();
        a->mCurrentFrame = 100;
        t.dock->GetUi()->buttonNext->click();
        QCOMPARE(a->mCurrentFrame.load(), 1);
        QCOMPARE(t.widget->GetClockFrame(), 1);
        t.dock->GetUi()->buttonPrev->click();
        QCOMPARE(a->mCurrentFrame.load(), 100);
    }

    void JumpsKeepThePlayState()
    {
        Timeline t;
        Animation* a = Animation::Instance();
        t.Key(0, 20, 1.0f);
        t.Key(0, 60, 5.0f);
        a->mCurrentFrame = 30;
        t.widget->SetCurrentFrame(30);
        t.dock->GoToKeyframe(true);
        QCOMPARE(a->mCurrentFrame.load(), 60);
        QCOMPARE(t.widget->GetClock()->state(), QTimeLine::NotRunning);
        // At the last key the jump wraps to the first.
        t.dock->GoToKeyframe(true);
        QCOMPARE(a->mCurrentFrame.load(), 20);
        QCOMPARE(static_cast<ParameterFloat*>(t.P(0, Ids::FIELD_MASS))->GetValue(), 1.0f);
        t.dock->GetUi()->buttonPlay->setChecked(true);
        QCOMPARE(t.widget->GetClock()->state(), QTimeLine::Running);
        t.dock->GoToKeyframe(false);
        QCOMPARE(a->mCurrentFrame.load(), 60);
        QCOMPARE(t.widget->GetClock()->state(), QTimeLine::Running);
        t.dock->GetUi()->buttonPlay->setChecked(false);
        QCOMPARE(t.widget->GetClock()->state(), QTimeLine::Paused);
    }

    // The window hands the painter over twice (at its start and when the core is ready): the play
    // key still toggles playing once.
    void PainterHandedOverTwiceConnectsOnce()
    {
        Timeline t;
        t.dock->SetPainter(&t.art.painter);
        t.dock->PainterInitializationFinished();
        emit t.art.painter.PlayAnimation_signal();
        QVERIFY(t.dock->GetUi()->buttonPlay->isChecked());
        QCOMPARE(t.widget->GetClock()->state(), QTimeLine::Running);
        emit t.art.painter.PlayAnimation_signal();
        QVERIFY(!t.dock->GetUi()->buttonPlay->isChecked());
    }

    // Without the main window's keyboard actions the buttons keep the form's tool tips.
    void ToolTipsWithoutTheWindow()
    {
        Timeline t;
        t.dock->UpdateToolTips();
        QCOMPARE(t.dock->GetUi()->buttonAddKeyframe->toolTip(), QString("Set Key"));
        QCOMPARE(t.dock->GetUi()->buttonPlay->toolTip(), QString("Play Animation"));
    }

    void RenderModeDisablesTheControls()
    {
        Timeline t;
        Animation* a = Animation::Instance();
        t.Key(0, 20, 1.0f);
        t.dock->SetControlsDisabled(true);
        a->mRenderMode = true;
        Ui_TimelineDock* ui = t.dock->GetUi();
        QVERIFY(!ui->buttonNext->isEnabled());
        QVERIFY(!ui->buttonPlay->isEnabled());
        QVERIFY(ui->buttonPlay->isChecked());
        QVERIFY(t.dock->IsPaused());
        QVERIFY(ui->buttonAllFields->isEnabled());
        QVERIFY(!t.widget->isEnabled());
        a->mCurrentFrame = 5;
        t.dock->StepFrame(true);
        t.dock->AddKeyframe();
        t.dock->TogglePlay();
        QCOMPARE(a->mCurrentFrame.load(), 5);
        QCOMPARE(t.Steps(), 0);
        t.dock->SetControlsDisabled(false);
        a->mRenderMode = false;
        QVERIFY(ui->buttonNext->isEnabled());
    }

    // Render Animation moves the ruler's marker to each frame it renders, the cached frames
    // growing behind it; playback pauses for the render (the play button goes off through its
    // own handler).
    void RenderMovesTheMarker()
    {
        Timeline t;
        Animation* a = Animation::Instance();
        t.Key(0, 1, 10.0f);
        t.Key(0, 4, 40.0f);
        LayerKestra* layer = t.art.Field();
        layer->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS)->SetValue(30);
        // The cache's stamp follows the target, as the Scene panel keeps it.
        a->mFrameCache.mIterations = 30;
        layer->mIterations = 0;
        QPushButton* play = t.dock->GetUi()->buttonPlay;
        play->setChecked(true);
        QCOMPARE(t.widget->GetClock()->state(), QTimeLine::Running);
        t.dock->StartRender(true);
        QVERIFY(a->mRenderMode);
        QVERIFY(!play->isChecked());
        QVERIFY(t.dock->IsPaused());
        QVERIFY(t.widget->GetClock()->state() != QTimeLine::Running);
        for (int frame = 1; frame <= 4; ++frame) {
            QCOMPARE(a->mCurrentFrame.load(), frame);
            QCOMPARE(t.widget->GetClockFrame(), frame);
            // The renderer's two signals for the frame, as its thread sends them.
            emit t.art.painter.RepaintStarted();
            layer->mIterations = 30;
            emit t.art.painter.RepaintFinished(true, false, false);
            QTRY_VERIFY(a->mFrameCache.IsValid(frame));
        }
        QTRY_VERIFY(!a->mRenderMode.load());
        QCOMPARE(t.widget->GetClockFrame(), 4);
        QVERIFY(!play->isChecked());
    }

    // The render begins at the frame on the canvas: finished, it is stored at once and the render
    // moves on; interrupted short of the target, it goes on from where it stands; else it is
    // rendered anew.
    void RenderBeginsWhereTheCanvasStands_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("drawing");
        QTest::newRow("finished") << 30 << 30 << false << true << true << false;
        QTest::newRow("interrupted") << 12 << 30 << false << false << false << true;
        QTest::newRow("nothing rendered") << 0 << 30 << false << false << true << false;
        QTest::newRow("target below what is rendered") << 40 << 30 << false << false << true << false;
        QTest::newRow("fields moved since") << 30 << 30 << true << false << true << false;
    }
    void RenderBeginsWhereTheCanvasStands()
    {
        QFETCH(int, done);
        QFETCH(int, target);
        QFETCH(bool, moved);
        QFETCH(bool, stored);
        QFETCH(bool, restart);
        QFETCH(bool, drawing);
        Timeline t;
        KestraFieldEditorLinkAdapter link(t.editor.get());
        Animation* a = Animation::Instance();
        t.Key(0, 1, 10.0f);
        t.Key(0, 4, 40.0f);
        // The canvas shows frame 1 as far as it was rendered.
        a->ApplyCurrentFrame();
        LayerKestra* layer = t.art.Field();
        layer->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS)->SetValue(target);
        a->mFrameCache.mIterations = target;
        layer->mRestart = false;
        layer->mIterations = done;
        t.art.painter.GetBrushKestra()->FinishStroke();
        t.editor->mFieldsMoved = moved;
        t.dock->StartRender(true);
        QVERIFY(a->mRenderMode);
        QCOMPARE(a->mFrameCache.IsValid(1), stored);
        QCOMPARE(a->mCurrentFrame.load(), stored ? 2 : 1);
        QCOMPARE(t.widget->GetClockFrame(), stored ? 2 : 1);
        QCOMPARE(layer->mRestart.load(), restart);
        QCOMPARE(t.art.painter.GetBrushKestra()->IsDrawing(), drawing);
        if (!restart)
            QCOMPARE(layer->mIterations.load(), done);
        t.dock->StartRender(false);
    }

    // While the animation renders the fields on the canvas cannot be edited; after it they can.
    void RenderModeTurnsFieldEditingOff()
    {
        Timeline t;
        QVERIFY(t.editor->mEditingEnabled);
        emit t.dock->GetRenderMode()->RenderModeChanged(true);
        QVERIFY(!t.editor->mEditingEnabled);
        QVERIFY(!t.dock->GetUi()->buttonNext->isEnabled());
        emit t.dock->GetRenderMode()->RenderModeChanged(false);
        QVERIFY(t.editor->mEditingEnabled);
        QVERIFY(t.dock->GetUi()->buttonNext->isEnabled());
    }

    void SetKeyRecordsTheFieldsAtTheCurrentFrame()
    {
        Timeline t;
        Animation::Instance()->mCurrentFrame = 7;
        t.dock->GetUi()->buttonAddKeyframe->click();
        QCOMPARE(t.Keys(0).count(7), size_t(1));
        QCOMPARE(t.Keys(1, Ids::FIELD_MASS).count(7), size_t(1));
        QCOMPARE(t.Steps(), 1);
        t.art.painter.GetActions()->Undo();
        QVERIFY(t.Keys(0).empty());
    }
};

QTEST_MAIN(TestTimelineWidget)
#include "test_timeline_widget.moc"
