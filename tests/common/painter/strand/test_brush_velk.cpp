/*
 * Tests the strand brush through a StrandHost harness. Each test sets values on the brush's own
 * and its strings' parameter sets, calls ApplyParameters where the brush must take them up, and
 * then checks its counts, presets, fade or painted output. Strokes run by moving the host's mouse
 * and calling Update with an identity mapping: BeginStroke and BeginStrokeInternal come first, and
 * FinishStroke is followed by further updates until IsDrawing turns false. The host counts
 * composite calls and painted pixels. For SVG export, BeginSvgExport hands back a writer that the
 * test clears from the brush's mpSvgWriter before deleting it.
 */
#include "common/painter/image/image_one_frame_velk.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/strand/svg_writer.h"
#include "support/strand_host.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <new>
#include <omp.h>
#include <set>
#include <vector>

namespace
{
using Ids = BrushVelkParameterIds;
using SIds = StringsParameterIds;

// Builds n stroke points 9 units apart in x on a sine of amplitude 25 around y0; with the
// defaults, point 0 is (20, 60) and point 1 is about (29, 69.74).
std::vector<QPointF> wave(int n, float x0 = 20.0f, float y0 = 60.0f)
{
    std::vector<QPointF> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(x0 + float(i) * 9.0f, y0 + 25.0f * std::sin(float(i) * 0.4f));
    return points;
}

void settle(StrandHost& host, float x, float y)
{
    // With the identity mapping, the mouse position reaches the brush as it is.
    AffineTransformMapper identity;
    host.mouse.SetPosition(x, y);
    // Holds the mouse at (x, y) through 30 updates, so tests begin their strokes after the brush
    // has run with the mouse at one place.
    for (int i = 0; i < 30; ++i)
        host.brush->Update(identity);
}
} // namespace

class TestBrushVelk : public QObject
{
    Q_OBJECT
private slots:
    void dabSteps_data()
    {
        QTest::addColumn<bool>("fill");
        QTest::addColumn<bool>("polygons");
        QTest::addColumn<int>("detail");
        QTest::addColumn<int>("polygonDetail");
        QTest::addColumn<bool>("ownSteps");
        QTest::addColumn<float>("along");
        QTest::addColumn<int>("across");
        // Filling with the brush's own steps, along grows with detail (100, 200, 400) and across
        // goes 10, 15, 25; the quick-pass row uses the repaint thread's steps instead.
        QTest::newRow("defaults") << true << false << 1 << 1 << true << 100.0f << 10;
        QTest::newRow("detail 2") << true << false << 2 << 1 << true << 200.0f << 15;
        QTest::newRow("detail 4") << true << false << 4 << 1 << true << 400.0f << 25;
        // With filling off, detail 4 gives the same steps as the defaults, so detail only changes
        // the steps while filling.
        QTest::newRow("no fill") << false << false << 4 << 1 << true << 100.0f << 10;
        QTest::newRow("polygons 1") << true << true << 1 << 1 << true << 4.0f << 1;
        // With polygons on, FILL_POLYGONS_DETAIL sets the steps: 1 gives (4, 1) and 10 gives
        // (2048, 512).
        QTest::newRow("polygons 10") << true << true << 1 << 10 << true << 2048.0f << 512;
        QTest::newRow("quick pass") << true << false << 3 << 1 << false << 40.0f << 2;
    }
    void dabSteps()
    {
        QFETCH(bool, fill);
        QFETCH(bool, polygons);
        QFETCH(int, detail);
        QFETCH(int, polygonDetail);
        QFETCH(bool, ownSteps);
        StrandHost host(32, 32);
        BrushVelk& b = *host.brush;
        b.mParameters.GetBool(Ids::DO_FILL)->SetValue(fill);
        b.mParameters.GetBool(Ids::DO_FILL_POLYGONS)->SetValue(polygons);
        b.mParameters.GetInt(Ids::DETAIL)->SetValue(detail);
        b.mParameters.GetInt(Ids::FILL_POLYGONS_DETAIL)->SetValue(polygonDetail);
        // ApplyParameters must run before GetDabSteps, or the brush still holds its earlier
        // values.
        b.ApplyParameters();
        // Set after ApplyParameters, so the call cannot reset it.
        b.mUseOwnSteps = ownSteps;
        float along = 0.0f;
        int across = 0;
        b.GetDabSteps(&along, &across);
        QTEST(along, "along");
        QTEST(across, "across");
    }

    void counts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("partNum");
        QTest::addColumn<int>("slots");
        QTest::addColumn<int>("lines0");
        QTest::addColumn<int>("lines2");
        // Slot count equals PART_NUM in mode 0 and PART_NUM + 1 in mode 2; strand index 2 gives 4
        // * PART_NUM - 3 lines, e.g. 4 * 100 - 3 = 397.
        QTest::newRow("mode 0, 100") << 0 << 100 << 100 << 100 << 397;
        QTest::newRow("mode 0, 300") << 0 << 300 << 300 << 300 << 1197;
        QTest::newRow("mode 2, 300") << 2 << 300 << 301 << 300 << 1197;
    }
    void counts()
    {
        QFETCH(int, mode);
        QFETCH(int, partNum);
        StrandHost host(32, 32);
        BrushVelk& b = *host.brush;
        b.mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(mode);
        b.mStrings.mParameters.GetInt(SIds::PART_NUM)->SetValue(partNum);
        QTEST(b.GetStrandSlotsCount(), "slots");
        QTEST(b.GetStrandLinesCount(0), "lines0");
        QTEST(b.GetStrandLinesCount(2), "lines2");
        // A negative strand index is counted as index 0.
        QCOMPARE(b.GetStrandLinesCount(-3), b.GetStrandLinesCount(0));
    }

    void polygonAndColumnCounts()
    {
        StrandHost host(32, 32);
        BrushVelk& b = *host.brush;
        b.mParameters.GetInt(Ids::FILL_POLYGONS_DETAIL)->SetValue(3);
        b.ApplyParameters();
        // Asking for polygon index -1 without the second flag gives 6400 with FILL_POLYGONS_DETAIL
        // at 3.
        QCOMPARE(b.CountFillPolygons(-1, false), 6400);
        // ApplyParameters copies the values into the brush's fields; filling stays on and polygons
        // off by default.
        QCOMPARE(b.mDoFill, true);
        QCOMPARE(b.mDoFillPolygons, false);
        QCOMPARE(b.mFillPolygonsDetail, 3);
        EditorPath path;
        for (int i = 0; i < 10; ++i)
            path.mPoints.push_back(EditorPathPoint());
        // A ten-point path gives 2021 stroke polygons at detail 1, and the grid for it reports the
        // same count.
        QCOMPARE(get_stroke_polygons_count(&path, 1), 2021);
        int rows = 0;
        int cols = 0;
        QCOMPARE(b.GetFillPolygonsGridSize(&path, 2, 1, &rows, &cols), 2021);
        // The 397 rows equal the line count of strand index 2 for 100 strands in counts.
        QCOMPARE(rows, 397);
    }

    void presetsRestoreAndShareOpacity()
    {
        StrandHost host(32, 32);
        BrushVelk& b = *host.brush;
        ParameterEnum* mode = b.mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE);
        b.mStrings.mParameters.GetInt(SIds::PART_NUM)->SetValue(42);
        b.mParameters.GetInt(Ids::DETAIL)->SetValue(3);
        // Changing the mouse-follow mode loads that mode's preset over the live values: mode 1
        // gives PART_NUM 50, DO_FILL off and NORM_LEN 2.5.
        mode->SetValue(1);
        QCOMPARE(b.mStrings.mParameters.GetInt(SIds::PART_NUM)->GetValue(), 50);
        QCOMPARE(b.mParameters.GetBool(Ids::DO_FILL)->GetValue(), false);
        QCOMPARE(b.mStrings.mParameters.GetFloat(SIds::NORM_LEN)->GetValue(), 2.5f);
        // OPACITY is set while in mode 1 and is still 0.7 after going back to mode 0, so it is not
        // part of the per-mode presets.
        b.mParameters.GetFloat(Ids::OPACITY)->SetValue(0.7f);
        // Going back to mode 0 brings back the values set before mode 1 (PART_NUM 42, DETAIL 3,
        // DO_FILL on).
        mode->SetValue(0);
        QCOMPARE(b.mStrings.mParameters.GetInt(SIds::PART_NUM)->GetValue(), 42);
        QCOMPARE(b.mParameters.GetInt(Ids::DETAIL)->GetValue(), 3);
        QCOMPARE(b.mParameters.GetBool(Ids::DO_FILL)->GetValue(), true);
        QCOMPARE(b.mParameters.GetFloat(Ids::OPACITY)->GetValue(), 0.7f);
        QCOMPARE(mode->GetValue(), 0);
        // Mode 2's preset sets PART_NUM 20 and DETAIL 2.
        mode->SetValue(2);
        QCOMPARE(b.mStrings.mParameters.GetInt(SIds::PART_NUM)->GetValue(), 20);
        QCOMPARE(b.mParameters.GetInt(Ids::DETAIL)->GetValue(), 2);
    }

    // Each brush keeps its own record of the mode its live values belong to.
    void presetsPerBrush()
    {
        StrandHost first(32, 32);
        // The first brush's mode change must not affect the second brush's record of its own mode.
        first.brush->mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(1);
        StrandHost second(32, 32);
        second.brush->mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(1);
        QCOMPARE(second.brush->mStrings.mParameters.GetInt(SIds::PART_NUM)->GetValue(), 50);
        second.brush->mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(0);
        // The second brush gets back its own mode-0 value of 100, not anything from the first
        // brush.
        QCOMPARE(second.brush->mStrings.mParameters.GetInt(SIds::PART_NUM)->GetValue(), 100);
    }

    void sizeKeys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("notified");
        // From 100 a size key moves PART_NUM by 11 either way; at 300 and at 1 the value stays put
        // and no callback fires.
        QTest::newRow("up from 100") << 100 << true << 111 << 1;
        QTest::newRow("down from 100") << 100 << false << 89 << 1;
        QTest::newRow("up at 300") << 300 << true << 300 << 0;
        QTest::newRow("down at 1") << 1 << false << 1 << 0;
    }
    void sizeKeys()
    {
        QFETCH(int, start);
        QFETCH(bool, up);
        StrandHost host(32, 32);
        ParameterInt* p = host.brush->mStrings.mParameters.GetInt(SIds::PART_NUM);
        p->SetValue(start);
        int notified = 0;
        // Counts change notifications, so a press that leaves the value unchanged must report
        // none.
        p->GetCallbacks().Add(any_thread(), [&notified](Parameter*) { ++notified; });
        if (up)
            host.brush->IncreaseSize();
        else
            host.brush->DecreaseSize();
        QTEST(p->GetValue(), "result");
        QTEST(notified, "notified");
    }

    void cursorOutline()
    {
        StrandHost host(32, 32);
        host.brush->mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(2);
        // In mode 2 the outline has 20 points, the preset PART_NUM, with 80 color bytes, four for
        // each point.
        CursorOutline* outline = host.brush->GetCursorOutline(0, 0, 1);
        QCOMPARE(outline->mCount, 20);
        QCOMPARE(int(outline->mColors.size()), 80);
        // In the first four bytes the fourth is 255 and the first is 0.
        QCOMPARE(int(outline->mColors[3]), 255);
        QCOMPARE(int(outline->mColors[0]), 0);
    }

    void defaultFade()
    {
        StrandHost host(200, 120);
        settle(host, 60, 60);
        AffineTransformMapper identity;
        host.brush->BeginStroke();
        host.brush->BeginStrokeInternal(identity);
        host.mouse.SetPosition(80, 70);
        host.brush->Update(identity);
        // The first update of the stroke makes 10 composite calls, and the fade is at full level
        // with a length of 5.
        QCOMPARE(host.composites.load(), 10);
        QCOMPARE(host.brush->mFadeLevel, 1.0f);
        QCOMPARE(host.brush->mFadeLength, 5);
        std::vector<float> const& t = host.brush->GetFadeTable();
        // The table has fade length + 1 entries from 0 to 1, and pairs from the two ends add up to
        // 1 (0.104 + 0.896, 0.352 + 0.648).
        const float expected[6] = {0.0f, 0.104f, 0.352f, 0.648f, 0.896f, 1.0f};
        QCOMPARE(int(t.size()), 6);
        for (int i = 0; i < 6; ++i)
            QVERIFY(std::fabs(t[size_t(i)] - expected[i]) < 1e-5f);
        host.mouse.SetPosition(100, 60);
        host.brush->Update(identity);
        // A further update during the stroke adds a single composite call.
        QCOMPARE(host.composites.load(), 11);
        host.brush->FinishStroke();
        // FinishStroke does not end drawing by itself; a further update is needed for the
        // fade-out.
        QVERIFY(host.brush->IsDrawing());
        host.brush->Update(identity);
        // With the default fade, that one update adds 10 composite calls and ends the drawing.
        QCOMPARE(host.composites.load(), 21);
        QVERIFY(!host.brush->IsDrawing());
        QVERIFY(host.PaintedPixels() > 50);
    }

    void fadeEnds_data()
    {
        QTest::addColumn<float>("fade");
        QTest::addColumn<int>("minSteps");
        QTest::addColumn<int>("maxSteps");
        // FADE 0 ends after exactly one update past FinishStroke; FADE 10 takes between 3 and 100.
        QTest::newRow("off") << 0.0f << 1 << 1;
        QTest::newRow("slowest") << 10.0f << 3 << 100;
    }
    void fadeEnds()
    {
        QFETCH(float, fade);
        QFETCH(int, minSteps);
        QFETCH(int, maxSteps);
        StrandHost host(120, 120);
        host.brush->mParameters.GetFloat(Ids::FADE)->SetValue(fade);
        settle(host, 60, 60);
        AffineTransformMapper identity;
        host.brush->BeginStroke();
        host.brush->BeginStrokeInternal(identity);
        for (int i = 0; i < 8; ++i) {
            host.mouse.SetPosition(70.0f + float(i) * 4.0f, 65.0f);
            host.brush->Update(identity);
        }
        host.brush->FinishStroke();
        int steps = 0;
        // The cap of 1000 updates keeps a fade that never ends from hanging the test.
        while (host.brush->IsDrawing() && steps < 1000) {
            const int before = host.composites.load();
            host.brush->Update(identity);
            ++steps;
            QVERIFY(host.composites.load() > before); // the last pass still paints
        }
        QVERIFY2(steps >= minSteps && steps <= maxSteps, qPrintable(QString::number(steps)));
    }

    // A FADE just above 0 fades with steps near 1e-6: the table grows to match and is never
    // written or read past its end (run under the address sanitizer).
    void tinyFade_data()
    {
        QTest::addColumn<float>("fade");
        QTest::newRow("0.00005") << 0.00005f;
        QTest::newRow("0.00009") << 0.00009f;
    }
    void tinyFade()
    {
        QFETCH(float, fade);
        StrandHost host(64, 64);
        host.brush->mParameters.GetFloat(Ids::FADE)->SetValue(fade);
        // The second argument is passed to Stroke as it stands.
        host.Stroke(wave(4, 10.0f, 30.0f), 3);
        std::vector<float> const& t = host.brush->GetFadeTable();
        QVERIFY2(t.size() > 500000, qPrintable(QString::number(t.size())));
        // The table always holds one entry more than mFadeLength, the 0 to length range that
        // mFadeIndex is checked against.
        QCOMPARE(host.brush->mFadeLength, int(t.size()) - 1);
        // About one entry per step of 1e-6 (0.00005) or 1.8e-6 (0.00009) up to full level.
        const int expected = fade == 0.00005f ? 990353 : 558057;
        QCOMPARE(host.brush->mFadeLength, expected);
        QVERIFY(host.brush->mFadeIndex >= 0 && host.brush->mFadeIndex <= host.brush->mFadeLength);
        // After this short stroke the fade is still running at a level between 0 and 0.01.
        QVERIFY(host.brush->mFadeLevel > 0.0f && host.brush->mFadeLevel < 0.01f);
    }

    // One strand in use, filling on, is painted as a line: in every mouse-follow mode (mode 2 draws
    // slot 1, not slot 0) and on the repaint thread's quick steps as well as on the brush's own.
    void oneStrandPaintsALine_data()
    {
        QTest::addColumn<int>("followMode");
        QTest::addColumn<bool>("ownSteps");
        QTest::newRow("mode 0") << 0 << true;
        QTest::newRow("mode 1") << 1 << true;
        QTest::newRow("mode 2") << 2 << true;
        QTest::newRow("mode 0, quick steps") << 0 << false;
        QTest::newRow("mode 2, quick steps") << 2 << false;
    }
    void oneStrandPaintsALine()
    {
        QFETCH(int, followMode);
        QFETCH(bool, ownSteps);
        StrandHost host(120, 120);
        BrushVelk& b = *host.brush;
        b.mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(followMode);
        // A single strand in use, with fade off so that only the stroke itself paints.
        b.mStrings.mParameters.GetInt(SIds::PART_NUM)->SetValue(1);
        b.mParameters.GetBool(Ids::DO_FILL)->SetValue(true);
        b.mParameters.GetFloat(Ids::FADE)->SetValue(0.0f);
        b.mUseOwnSteps = ownSteps;
        host.Stroke(wave(8, 20.0f, 60.0f));
        QVERIFY(b.mDoFill);
        QVERIFY(host.PaintedPixels() > 0);
    }

    // One strand in use, filling on: the export's first and last columns take the strand's own
    // position, so the exported strand's ends continue its path. Mode 2 draws slot 1, past slot 0.
    void oneStrandExportWritesItsEnds_data()
    {
        QTest::addColumn<int>("followMode");
        QTest::addColumn<int>("slots");
        QTest::newRow("mode 0") << 0 << 1;
        QTest::newRow("mode 1") << 1 << 1;
        QTest::newRow("mode 2") << 2 << 2;
    }
    void oneStrandExportWritesItsEnds()
    {
        QFETCH(int, followMode);
        StrandHost host(160, 120);
        BrushVelk& b = *host.brush;
        b.mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(followMode);
        b.mStrings.mParameters.GetInt(SIds::PART_NUM)->SetValue(1);
        b.mParameters.GetBool(Ids::DO_FILL)->SetValue(true);
        b.mParameters.GetFloat(Ids::FADE)->SetValue(0.0f);
        settle(host, 20, 60);
        // Mode 2 reports two slots for one strand, since its drawn strands start at slot 1.
        QTEST(b.GetStrandSlotsCount(), "slots");
        QTemporaryDir dir;
        EditorPath path;
        path.mPoints.resize(12);
        // The writer is started before the stroke, so every step of the stroke goes into its mesh.
        SvgWriter* writer = b.BeginSvgExport(dir.filePath("one.svg"), 0, 0, 159, 119, &path, 0, 0);
        host.Stroke(wave(10));
        QVERIFY(b.mDoFill);
        SvgMesh const& mesh = *writer->mpMesh;
        // One strand gives a single mesh row; mColsUsed is how many of its columns the stroke
        // filled.
        QCOMPARE(mesh.mRows, 1);
        const int last = mesh.mColsUsed - 1;
        QVERIFY(last > 2);
        // Two columns count as near when they are within 20 units of each other and the first lies
        // more than 5 units from each image edge at 0, which fails for a column left at the
        // origin.
        auto near = [&](int a, int c) {
            SvgMeshPoint const& p = mesh.mpPoints[a];
            SvgMeshPoint const& q = mesh.mpPoints[c];
            return std::hypot(p.x - q.x, p.y - q.y) < 20.0f && p.x > 5.0f && p.y > 5.0f;
        };
        QVERIFY2(near(0, 1), qPrintable(QString("first column at %1, %2").arg(mesh.mpPoints[0].x).arg(mesh.mpPoints[0].y)));
        QVERIFY2(near(last, last - 1),
                 qPrintable(QString("last column at %1, %2").arg(mesh.mpPoints[last].x).arg(mesh.mpPoints[last].y)));
        // The brush's pointer is cleared before the writer is deleted, so the brush never holds a
        // deleted writer.
        b.mpSvgWriter = nullptr;
        delete writer;
    }

    void meshAboveLimitThrows()
    {
        StrandHost host(64, 64);
        QTemporaryDir dir;
        const QString file = dir.filePath("big.svg");
        EditorPath path;
        path.mPoints.resize(10);
        // 99 * 2^21 + 1 rows of 1012 columns: more points than the limit, and more than 32 bits hold.
        QVERIFY_EXCEPTION_THROWN(host.brush->BeginSvgExport(file, 0, 0, 63, 63, &path, 21, 0), std::bad_array_new_length);
        // The failed call leaves no writer on the brush and creates no file.
        QVERIFY(!host.brush->mpSvgWriter);
        QVERIFY(!QFile::exists(file));
        // Just at the limit's other side: 132 rows of 1009... fits.
        SvgWriter* writer = host.brush->BeginSvgExport(file, 0, 0, 63, 63, &path, 0, 0);
        QVERIFY(writer);
        QCOMPARE(writer->mpMesh->mRows, 100);
        QCOMPARE(writer->mpMesh->mCols, 1012);
        // With the last two arguments at 0, the mesh is 100 rows by 1012 columns in PATCHES mode.
        QCOMPARE(int(writer->mMode), int(SvgWriterMode::PATCHES));
        host.brush->mpSvgWriter = nullptr;
        delete writer;
    }

    void exportCompositesNothing()
    {
        StrandHost host(160, 120);
        QTemporaryDir dir;
        EditorPath path;
        path.mPoints.resize(12);
        settle(host, 20, 60);
        SvgWriter* writer = host.brush->BeginSvgExport(dir.filePath("a.svg"), 0, 0, 159, 119, &path, 0, 0);
        host.Stroke(wave(10));
        // While exporting, the brush makes no composite calls and paints no pixels, but writes
        // points into the mesh.
        QCOMPARE(host.composites.load(), 0);
        QCOMPARE(host.PaintedPixels(), 0);
        int recorded = 0;
        SvgMesh const& mesh = *writer->mpMesh;
        for (int i = 0; i < mesh.mRows * mesh.mCols; ++i)
            recorded += mesh.mpPoints[i].x != 0.0f ? 1 : 0;
        QVERIFY(recorded > 100);
        host.brush->mpSvgWriter = nullptr;
        delete writer;
    }

    // One step that touches some three million pixels paints them all: the touched list of a large
    // canvas holds more than two million entries.
    void largeCanvasPaintsEveryStrand()
    {
        StrandHost host(7520, 420);
        BrushVelk& b = *host.brush;
        b.mStrings.mParameters.GetInt(SIds::PART_NUM)->SetValue(300);
        b.mParameters.GetInt(Ids::DETAIL)->SetValue(4);
        b.mParameters.GetFloat(Ids::FADE)->SetValue(0.0f);
        // ReadParameters runs before the states are written, after the parameter changes above.
        b.mStrings.ReadParameters();
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < Strings::SLOTS; ++i) {
                // Strands are laid 25 units apart along x, with states 0 and 1 near the top edge
                // and states 2 and 3 near the bottom, so one step crosses most of the canvas.
                b.mStrings.mStates[k].x[i] = 10.0f + float(i) * 25.0f;
                b.mStrings.mStates[k].y[i] = k < 2 ? 10.0f : 410.0f;
                b.mStrings.mStates[k].vx[i] = 0.0f;
                b.mStrings.mStates[k].vy[i] = 0.0f;
            }
        }
        int listed = 0;
        host.brush->SetCompositeFunction([&](ImageOneFrameVelk* img, int mode, bool) {
            // Entry 0 of the index list is not a pixel, so the count of listed pixels is one less
            // than mPixelsIndicesCount.
            listed = std::max(listed, img->mPixelsIndicesCount - 1);
            return img->DrawStrokeOnImage(host.layer->GetImage(), mode);
        });
        AffineTransformMapper identity;
        host.mouse.SetPosition(3760.0f, 410.0f);
        b.BeginStroke();
        b.BeginStrokeInternal(identity);
        b.Update(identity);
        QVERIFY2(listed > 2800000, qPrintable(QString::number(listed)));
    }

    // A fade step above 1 (an export's one step along) still fades out and ends.
    void exportFadeEnds()
    {
        StrandHost host(160, 120);
        QTemporaryDir dir;
        EditorPath path;
        path.mPoints.resize(12);
        SvgWriter* writer = host.brush->BeginSvgExport(dir.filePath("b.svg"), 0, 0, 159, 119, &path, 0, 0);
        // A fade step of 50 passes the fade's end in one step; the stroke must still end with mesh
        // columns left unused.
        host.Stroke(wave(6), 50);
        QVERIFY(!host.brush->IsDrawing());
        QVERIFY(writer->mpMesh->mColsUsed < writer->mpMesh->mCols);
        host.brush->mpSvgWriter = nullptr;
        delete writer;
    }

    void polygonsWithoutFill()
    {
        StrandHost host(160, 120);
        // Polygon filling alone, with the normal fill off, must still paint.
        host.brush->mParameters.GetBool(Ids::DO_FILL)->SetValue(false);
        host.brush->mParameters.GetBool(Ids::DO_FILL_POLYGONS)->SetValue(true);
        host.brush->mParameters.GetFloat(Ids::FADE)->SetValue(0.0f);
        settle(host, 20, 60);
        host.Stroke(wave(10));
        QVERIFY(host.PaintedPixels() > 0);
    }

    // In intensity mode the whole team paints: every pixel is listed once and holds what one thread
    // would have given it.
    void intensityTeamMatchesOneThread()
    {
        struct Capture
        {
            std::vector<std::vector<uint32_t>> counts;
            bool duplicate = false;
        };
        auto run = [](int threads) {
            Capture c;
            StrandHost host(300, 200);
            host.brush->mParameters.GetInt(Ids::DETAIL)->SetValue(4);
            // For each composite call, records whether any pixel index appears twice and copies
            // the 300 by 200 hit counts.
            host.brush->SetCompositeFunction([&](ImageOneFrameVelk* img, int mode, bool) {
                std::set<int> seen;
                // Starts at 1 because entry 0 of the index list is not a pixel.
                for (int k = 1; k < img->mPixelsIndicesCount; ++k)
                    c.duplicate |= !seen.insert(img->GetPixelsIndices()[k]).second;
                c.counts.emplace_back(img->GetHitCounts(), img->GetHitCounts() + 300 * 200);
                return img->DrawStrokeOnImage(host.layer->GetImage(), mode);
            });
            // The thread count is restored after the run, so later tests keep OpenMP's default.
            const int kept = omp_get_max_threads();
            omp_set_num_threads(threads);
            settle(host, 30, 100);
            host.Stroke(wave(20, 30.0f, 100.0f));
            omp_set_num_threads(kept);
            return c;
        };
        const Capture one = run(1);
        QVERIFY(!one.duplicate);
        // Three rounds at 8 threads give a difference that depends on thread timing more chances
        // to show.
        for (int round = 0; round < 3; ++round) {
            const Capture team = run(8);
            QVERIFY(!team.duplicate);
            QCOMPARE(team.counts.size(), one.counts.size());
            for (size_t i = 0; i < one.counts.size(); ++i)
                QVERIFY(team.counts[i] == one.counts[i]);
        }
    }

    // In mouse-follow mode 2 the drawn strands are slots 1..PART_NUM: the last one is painted and
    // exported where it is, never from the image's origin.
    void followModeTwoDrawsTheLastStrandInPlace_data()
    {
        QTest::addColumn<bool>("exporting");
        QTest::newRow("picture") << false;
        QTest::newRow("svg export") << true;
    }
    void followModeTwoDrawsTheLastStrandInPlace()
    {
        QFETCH(bool, exporting);
        StrandHost host(300, 300);
        BrushVelk& b = *host.brush;
        b.mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(2);
        // In mode 2 the default 20 strands take 21 slots, slot 0 not being drawn.
        QCOMPARE(b.GetStrandSlotsCount(), 21);
        for (StringVec& state : b.mStrings.mStates)
            for (int i = 0; i < Strings::SLOTS; ++i) {
                // Every state of every slot is placed in a row at y 150, starting at x 150 and 2
                // units apart, with no velocity, so any mark under 100 in x or y did not come from
                // the strands' positions.
                state.x[i] = 150.0f + 2.0f * float(i);
                state.y[i] = 150.0f;
                state.vx[i] = state.vy[i] = 0.0f;
            }
        QTemporaryDir dir;
        EditorPath path;
        path.mPoints.resize(14);
        SvgWriter* writer = exporting ? b.BeginSvgExport(dir.filePath("m.svg"), 0, 0, 299, 299, &path, 0, 0) : nullptr;
        std::vector<QPointF> points;
        for (int k = 0; k < 12; ++k)
            points.emplace_back(150.0 + 6.0 * k, 150.0 + 3.0 * k);
        host.Stroke(points);
        int drawn = 0;
        int nearOrigin = 0;
        if (writer) {
            SvgMesh const& mesh = *writer->mpMesh;
            for (int i = 0; i < mesh.mRows * mesh.mCols; ++i) {
                SvgMeshPoint const& point = mesh.mpPoints[i];
                // A point with alpha 0 was never written and is skipped.
                if (point.a == 0)
                    continue; // never written
                ++drawn;
                nearOrigin += point.x < 100.0f || point.y < 100.0f ? 1 : 0;
            }
            b.mpSvgWriter = nullptr;
            delete writer;
        } else {
            Image const* image = host.layer->GetImage();
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x)
                    if (image->GetColor(x, y).a > 0) {
                        ++drawn;
                        nearOrigin += x < 100 || y < 100 ? 1 : 0;
                    }
        }
        QVERIFY(drawn > 0);
        QCOMPARE(nearOrigin, 0);
    }

    void missingCompositeThrows()
    {
        StrandHost host(64, 64);
        // With no composite function set, the first update calls an empty std::function, which
        // throws std::bad_function_call.
        host.brush->SetCompositeFunction(nullptr);
        AffineTransformMapper identity;
        host.brush->BeginStroke();
        QVERIFY_EXCEPTION_THROWN(host.brush->Update(identity), std::bad_function_call);
    }
};

QTEST_GUILESS_MAIN(TestBrushVelk)
#include "test_brush_velk.moc"
