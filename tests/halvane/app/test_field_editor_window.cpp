// The field editor in the running window, tried as a new user would: pointer and keys go to the real
// canvas and menus, on the test script's X server when there is one.
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/core/painter.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/qt/panels/panel_parameters.h"
#include "halvane/register_program.h"
#include "support/drain_queues.h"
#include "support/modal_closer.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QAction>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <tuple>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using Ids = KestraFieldsParameterIds;
using Snap = KestraFieldEditor_SnapType;
using Mode = KestraFieldEditor_Mode;

namespace
{


QAction* action_by_id(MainWindow& window, QString const& id)
{
    for (QAction* action : window.actions())
        if (action->property("id").toString() == id)
            return action;
    return nullptr;
}

KestraField* field_at(KestraFields* fields, int p)
{
    return &fields->mFields[size_t(fields->mOrder[size_t(p)])];
}

// Read under the field's lock, as the render reads them: the painter thread writes them (an undo).
Coord2d<float> position(KestraFields* fields, int p)
{
    KestraField* field = field_at(fields, p);
    QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
    return static_cast<ParameterCoord2f*>(field->mpParameters->Get(Ids::FIELD_POS))->GetValue();
}

float value_in(KestraFields* fields, int p, Ids::Enum id)
{
    KestraField* field = field_at(fields, p);
    QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
    return field->mpParameters->GetFloat(id)->GetValueIn();
}

int field_count(KestraFields* fields)
{
    return fields->mpParameters->GetInt(Ids::COUNT)->GetValue();
}

// Waits until the window system stops resizing the window and the view stops refitting, then spreads
// the new artwork's fields (random places and sizes) over the view on a grid of 4 x 3 cells, with
// rings of 60 px and handles 40 px from their centres, so that one of them stands clear of the
// others and its ring lies inside the view.
void settle_and_spread_fields(GLWidget* canvas, Painter* painter, KestraFieldEditor* editor, KestraFields* fields)
{
    {
        // The same across a drain of every queue that changes them.
        auto state = [&] {
            const Coord2d<float> at = editor->FieldOnScreen(0);
            return std::make_tuple(canvas->size(), painter->GetViewport()->GetViewportSize(), at.x, at.y);
        };
        QVERIFY2(settle_queues(painter, canvas->GetViewportThread(), state), "the canvas kept changing");
        QCOMPARE(painter->GetViewport()->GetViewportSize(), canvas->size());
    }
    const float k0 = editor->Zoom() * editor->SampleFactor();
    const int n = field_count(fields);
    const Coord2d<float> screen0 = editor->FieldOnScreen(0);
    const Coord2d<float> pos0 = position(fields, 0);
    auto targets = std::make_shared<std::vector<Coord2d<float>>>();
    for (int i = 0; i < n; ++i) {
        const float tx = float(canvas->width()) * (0.5f + float(i % 4)) / 4.0f;
        const float ty = float(canvas->height()) * (0.5f + float(i / 4)) / 3.0f;
        targets->push_back({pos0.x + (tx - screen0.x) / k0, pos0.y + (ty - screen0.y) / k0});
    }
    auto placed = std::make_shared<std::atomic<bool>>(false);
    painter->ExecKeepState(
        [fields, targets, placed, k0] {
            for (size_t i = 0; i < targets->size(); ++i) {
                KestraField* field = field_at(fields, int(i));
                QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
                static_cast<ParameterCoord2f*>(field->mpParameters->Get(Ids::FIELD_POS))->SetValue((*targets)[i]);
                field->mpParameters->GetFloat(Ids::FIELD_MASS)->SetValueIn(60.0f / k0);
                field->mpParameters->GetFloat(Ids::FIELD_DIST_Z)->SetValueIn(40.0f / k0);
                field->mpParameters->GetFloat(Ids::FIELD_DIST_LENGTH)->SetValueIn(40.0f / k0);
            }
            *placed = true;
        },
        "");
    QTRY_VERIFY_WITH_TIMEOUT(placed->load(), 10000);
}

// A point of the canvas well away from every field and its handles; (-1, -1) when there is none.
QPoint empty_point(GLWidget* canvas, KestraFieldEditor* editor, KestraFields* fields)
{
    const float k = editor->Zoom() * editor->SampleFactor();
    const int count = field_count(fields);
    for (int y = 40; y < canvas->height() - 40; y += 20)
        for (int x = 40; x < canvas->width() - 40; x += 20) {
            bool clear = true;
            for (int p = 0; p < count && clear; ++p) {
                const Coord2d<float> c = editor->FieldOnScreen(p);
                const float reach = (std::fabs(value_in(fields, p, Ids::FIELD_MASS)) +
                                     std::fabs(value_in(fields, p, Ids::FIELD_DIST_Z)) +
                                     std::fabs(value_in(fields, p, Ids::FIELD_DIST_LENGTH))) * k + 60.0f;
                clear = std::hypot(float(x) - c.x, float(y) - c.y) > reach;
            }
            if (clear)
                return QPoint(x, y);
        }
    return QPoint(-1, -1);
}

// A field whose centre is clear of every handle and of the other fields' centres, with room for a
// drag, and the point that grabs its centre; -1 when none stands clear.
int clear_field(GLWidget* canvas, KestraFieldEditor* editor, KestraFields* fields, QPoint* grab)
{
    const float k = editor->Zoom() * editor->SampleFactor();
    const int count = field_count(fields);
    auto parts = [&](int p) {
        const Coord2d<float> c = editor->FieldOnScreen(p);
        return std::vector<Coord2d<float>>{c,
                                           {c.x + value_in(fields, p, Ids::FIELD_MASS) * k, c.y},
                                           {c.x, c.y - value_in(fields, p, Ids::FIELD_DIST_Z) * k},
                                           {c.x, c.y + value_in(fields, p, Ids::FIELD_DIST_LENGTH) * k}};
    };
    const QRect room = canvas->rect().adjusted(60, 60, -100, -60);
    for (int p = 0; p < count; ++p) {
        const Coord2d<float> c = editor->FieldOnScreen(p);
        const QPoint at(int(c.x) + 3, int(c.y) + 2);
        bool clear = room.contains(at);
        for (int q = 0; q < count && clear; ++q) {
            const std::vector<Coord2d<float>> of = parts(q);
            for (size_t i = 0; i < of.size() && clear; ++i) {
                if (q == p && i == 0)
                    continue;
                // Handles are hit within 8 px, centres within 25 (at 96 dpi; 1.5 times that at most).
                const float reach = i == 0 ? 40.0f : 14.0f;
                clear = std::hypot(float(at.x()) - of[i].x, float(at.y()) - of[i].y) > reach;
            }
        }
        if (clear) {
            *grab = at;
            return p;
        }
    }
    return -1;
}

// What the commands queued for the painter thread so far have run.
void painter_queue_ran(Painter* painter)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    painter->ExecKeepState([ran] { *ran = true; }, "");
    QTRY_VERIFY_WITH_TIMEOUT(ran->load(), 10000);
}

// The main window at 1200 x 900 with a new artwork, its fields spread over the view and the field
// editor on its light-field layer.
struct FieldWindow
{
    MainWindow window;
    GLWidget* canvas = nullptr;
    Painter* painter = nullptr;
    KestraFieldEditor* editor = nullptr;
    KestraFields* fields = nullptr;

    void Open()
    {
        window.resize(1200, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        window.StartPeriodicUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 30000);
        canvas = window.GetCanvas();
        painter = canvas->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 30000);
        editor = painter->GetKestraFieldEditor();
        QVERIFY(editor);
        auto* layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
        QVERIFY(layer);
        fields = layer->GetKestraFields();
        QTRY_VERIFY_WITH_TIMEOUT(editor->GetKestraFields() == fields, 20000);
        settle_and_spread_fields(canvas, painter, editor, fields);
    }
};

// A move with the held buttons, as the window system sends it (QTest's moves carry none).
void drag_to(QWidget* widget, QPoint const& pos)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}
} // namespace

class TestFieldEditorWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_new_user_settings(mDir.path()));
    }

    // New artwork: a click on the empty canvas turns editing on; a field's centre dragged 40 px
    // moves it 40 / (zoom x factor), previews while held with its ring in the grabbed colour and
    // renders in full quality after the release; Undo puts it back exactly; Ctrl+D duplicates it.
    void newUserEditsFields()
    {
        Watchdog watchdog("the field editor window test", 240);
        ModalCloser closer;
        FieldWindow w;
        w.Open();
        if (QTest::currentTestFailed())
            return;
        MainWindow& window = w.window;
        GLWidget* canvas = w.canvas;
        Painter* painter = w.painter;
        KestraFieldEditor* editor = w.editor;
        KestraFields* fields = w.fields;
        QAction* edit = action_by_id(window, "menuTools_edit");
        QVERIFY(edit);
        QVERIFY(!editor->IsEditMode());
        QVERIFY(!edit->isChecked());
        const int count = field_count(fields);
        QVERIFY(count >= 1 && count < 12);

        const float k = editor->Zoom() * editor->SampleFactor();
        const QPoint empty = empty_point(canvas, editor, fields);
        QVERIFY2(empty.x() >= 0, "no empty place on the canvas");
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, empty);
        QTRY_VERIFY_WITH_TIMEOUT(editor->IsEditMode(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(edit->isChecked(), 10000);

        // The press grabs the centre of a field that stands clear.
        QPoint grab;
        const int chosen = clear_field(canvas, editor, fields, &grab);
        QVERIFY2(chosen >= 0, "no field stands clear on the canvas");
        const int f = chosen;
        const Coord2d<float> before = position(fields, f);
        Actions* actions = painter->GetActions();
        const int steps = actions->GetCurrentIndex();

        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, grab);
        QVERIFY2(editor->GetMode() == Mode::DRAG_FIELD,
                 qPrintable(QString("mode %1 pressing (%2, %3), field now at (%4, %5), canvas %6 x %7")
                                .arg(int(editor->GetMode()))
                                .arg(grab.x())
                                .arg(grab.y())
                                .arg(double(editor->FieldOnScreen(f).x))
                                .arg(double(editor->FieldOnScreen(f).y))
                                .arg(canvas->width())
                                .arg(canvas->height())));
        QCOMPARE(editor->GetSnapType(), Snap::CENTER);
        QCOMPARE(editor->GetSelectedFields(), std::unordered_set<int>({f}));
        drag_to(canvas, grab + QPoint(20, 0));
        drag_to(canvas, grab + QPoint(40, 0));
        BrushKestra* brush = painter->GetBrushKestra();
        QVERIFY(brush);
        QVERIFY(editor->mInteracting);
        QVERIFY(!brush->mHighQuality);
        // The grabbed field's ring, drawn on the canvas, in the grabbed part's colour.
        {
            const Coord2d<float> c = editor->FieldOnScreen(f);
            const int r = int(std::fabs(value_in(fields, f, Ids::FIELD_MASS) * k));
            QColor grabbed;
            editor->GetFieldMarkerStyle(f, Snap::CENTER, &grabbed, nullptr);
            QCOMPARE(grabbed, QColor(255, 200, 60));
            if (r > 20) {
                // The ring is smoothed, and the canvas read back through the GL frame buffer: a channel
                // may come back a step or two off.
                const QColor seen = canvas->grab().toImage().pixelColor(int(c.x) - r, int(c.y));
                QVERIFY2(std::abs(seen.red() - grabbed.red()) <= 6 && std::abs(seen.green() - grabbed.green()) <= 6 &&
                             std::abs(seen.blue() - grabbed.blue()) <= 6,
                         qPrintable(QString("ring shows %1, grabbed colour %2").arg(seen.name(), grabbed.name())));
            } else {
                qWarning("the first field's ring is too small to sample (radius %d)", r);
            }
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, grab + QPoint(40, 0));
        QCOMPARE(editor->GetMode(), Mode::IDLE);
        // Full quality again once the painter thread has run the release's finish.
        QTRY_VERIFY_WITH_TIMEOUT(brush->mHighQuality, 10000);
        const Coord2d<float> moved = position(fields, f);
        QVERIFY2(std::fabs(moved.x - (before.x + 40.0f / k)) < 1e-3f && std::fabs(moved.y - before.y) < 1e-3f,
                 qPrintable(QString("moved from (%1, %2) to (%3, %4), zoom x factor %5")
                                .arg(double(before.x))
                                .arg(double(before.y))
                                .arg(double(moved.x))
                                .arg(double(moved.y))
                                .arg(double(k))));
        QTRY_COMPARE_WITH_TIMEOUT(actions->GetCurrentIndex(), steps + 1, 10000);

        // Undo from the Edit menu.
        QAction* undo = action_by_id(window, "menuEdit_undo");
        QVERIFY(undo);
        undo->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(position(fields, f).x, before.x, 10000);
        QCOMPARE(position(fields, f).y, before.y);
        // The step goes back once the undo has ended, after it put the field back.
        QTRY_COMPARE_WITH_TIMEOUT(actions->GetCurrentIndex(), steps, 10000);
        // The undo gives the editor back the selection it had before the drag in a refresh posted to
        // the GUI thread: it runs before the click, or it would undo the click's selection.
        QVERIFY(drain_queues(painter));

        // Select the field again and duplicate it with Ctrl+D.
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, grab);
        QTRY_COMPARE_WITH_TIMEOUT(editor->GetSelectedFields(), std::unordered_set<int>({f}), 10000);
        // The shortcut fires only in the active window: a key sent while the X server had taken
        // the activation away (a loaded machine) never triggers the command, and is sent again.
        // Once the command ran, it is not: a duplicate that came out wrong fails.
        QAction* duplicate = action_by_id(window, "menuEdit_duplicate_fields");
        QVERIFY(duplicate);
        int triggered = 0;
        connect(duplicate, &QAction::triggered, this, [&triggered] { ++triggered; });
        QStringList seen;
        for (int attempt = 0; attempt < 3 && triggered == 0; ++attempt) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            canvas->setFocus();
            QTest::keyClick(canvas, Qt::Key_D, Qt::ControlModifier);
            seen << QString("Ctrl+D triggered %1 times, %2 selected, window active %3")
                        .arg(triggered)
                        .arg(int(editor->GetSelectedFields().size()))
                        .arg(window.isActiveWindow());
        }
        QVERIFY2(triggered == 1, qPrintable(seen.join("; ")));
        painter_queue_ran(painter);
        QTRY_VERIFY2_WITH_TIMEOUT(field_count(fields) == count + 1, qPrintable(seen.join("; ")), 10000);
        QCOMPARE(editor->GetSelectedFields(), std::unordered_set<int>({count}));
        QCOMPARE(position(fields, f).x, before.x);
        QCOMPARE(closer.count, 0);

    }

    // A field picked on the canvas, a Position X typed into the Parameters dock with Return: the
    // field moves there in one step. Undo from the Edit menu puts the value and the box back and
    // keeps the field selected. Render off and on in the Scene dock then goes on counting from where
    // the render stopped.
    void newUserTypesAFieldPosition()
    {
        Watchdog watchdog("the field editor window test", 240);
        ModalCloser closer;
        FieldWindow w;
        w.Open();
        if (QTest::currentTestFailed())
            return;
        KestraFieldEditor* editor = w.editor;
        KestraFields* fields = w.fields;
        const QPoint empty = empty_point(w.canvas, editor, fields);
        QVERIFY2(empty.x() >= 0, "no empty place on the canvas");
        QTest::mouseClick(w.canvas, Qt::LeftButton, Qt::NoModifier, empty);
        QTRY_VERIFY_WITH_TIMEOUT(editor->IsEditMode(), 10000);
        QPoint pick;
        const int f = clear_field(w.canvas, editor, fields, &pick);
        QVERIFY2(f >= 0, "no field stands clear on the canvas");
        QTest::mouseClick(w.canvas, Qt::LeftButton, Qt::NoModifier, pick);
        QTRY_COMPARE_WITH_TIMEOUT(editor->GetSelectedFields(), std::unordered_set<int>({f}), 10000);

        auto* box = w.window.findChild<QDoubleSpinBox*>("spinboxPosX");
        QVERIFY(box);
        const float factor = editor->SampleFactor();
        const Coord2d<float> before = position(fields, f);
        // The box shows x in artwork units, to two decimals.
        auto shows = [box](float x) { return std::fabs(box->value() - double(x)) < 0.006; };
        QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled() && shows(before.x * factor), 10000);
        painter_queue_ran(w.painter);
        Actions* actions = w.painter->GetActions();
        const int steps = actions->GetCurrentIndex();

        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        box->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), 10000);
        box->selectAll();
        QTest::keyClicks(box, "123");
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(position(fields, f).x - 123.0f / factor) < 1e-3f, 10000);
        QCOMPARE(position(fields, f).y, before.y);
        painter_queue_ran(w.painter);
        QCOMPARE(actions->GetCurrentIndex(), steps + 1);
        QCOMPARE(editor->GetSelectedFields(), std::unordered_set<int>({f}));

        QAction* undo = action_by_id(w.window, "menuEdit_undo");
        QVERIFY(undo);
        undo->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(position(fields, f).x, before.x, 10000);
        QCOMPARE(position(fields, f).y, before.y);
        QTRY_COMPARE_WITH_TIMEOUT(editor->GetSelectedFields(), std::unordered_set<int>({f}), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled() && shows(before.x * factor), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(actions->GetCurrentIndex(), steps, 10000);

        // Render off in the Scene dock stops the count where it is; Render on goes on from there.
        auto* render = w.window.findChild<QPushButton*>("buttonKestraRender");
        auto* shown = w.window.findChild<QLabel*>("labelKestraCurrentIterationsCount");
        QVERIFY(render && shown);
        QVERIFY(render->isVisible() && render->isChecked());
        auto count = [shown] {
            bool ok = false;
            const int n = shown->text().toInt(&ok);
            return ok ? n : -1;
        };
        auto* layer = dynamic_cast<LayerKestra*>(w.painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
        QVERIFY(layer);
        const int target = fields->mpParameters->GetInt(Ids::TARGET_ITERATIONS)->GetValue();
        QTRY_VERIFY_WITH_TIMEOUT(count() >= 10, 30000);
        QTest::mouseClick(render, Qt::LeftButton);
        QVERIFY(!render->isChecked());
        painter_queue_ran(w.painter);
        QVERIFY(!w.painter->IsRenderingEnabled());
        const int stopped = layer->mIterations.load();
        QVERIFY2(stopped >= 10 && stopped < target,
                 qPrintable(QString("stopped at %1 of %2").arg(stopped).arg(target)));
        QTRY_COMPARE_WITH_TIMEOUT(count(), stopped, 10000);
        // The painter's passes go on and render nothing.
        QVERIFY(drain_queues(w.painter));
        QCOMPARE(layer->mIterations.load(), stopped);
        QCOMPARE(count(), stopped);

        // Every count the painter reports from here on, in the order it reports them.
        std::vector<int> reported;
        QObject sink;
        connect(w.painter, QOverload<int>::of(&PainterQtInterface::Progress), &sink,
                [&reported](int n) { reported.push_back(n); }, Qt::QueuedConnection);
        QTest::mouseClick(render, Qt::LeftButton);
        QVERIFY(render->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(count() >= stopped + 10, 30000);
        QVERIFY(w.painter->IsRenderingEnabled());
        QVERIFY(!reported.empty());
        QCOMPARE(reported.front(), stopped + 1);
        for (size_t i = 1; i < reported.size(); ++i)
            QVERIFY2(reported[i] == reported[i - 1] + 1,
                     qPrintable(QString("%1 after %2").arg(reported[i]).arg(reported[i - 1])));
        QCOMPARE(closer.count, 0);
    }

    // With Auto Key on, a Force typed into the Parameters dock with the keys its focus-out writes,
    // and Random's fields with their keys, are each one step: one undo takes back the values and
    // the keys, one redo brings both again.
    void autoKeysGoBackWithTheirEdit_data()
    {
        QTest::addColumn<bool>("random");
        QTest::newRow("typed Force") << false;
        QTest::newRow("Random") << true;
    }
    void autoKeysGoBackWithTheirEdit()
    {
        QFETCH(bool, random);
        Watchdog watchdog("the field editor window test", 240);
        ModalCloser closer;
        FieldWindow w;
        w.Open();
        if (QTest::currentTestFailed())
            return;
        Animation* animation = Animation::Instance();
        animation->mAutoKeyframe = true;
        animation->mAllFields = true;
        KestraFields* fields = w.fields;
        const int count = field_count(fields);
        // Every field's values and its keys at the current frame, as (value, key or NaN).
        auto state = [&] {
            std::vector<float> out;
            for (int p = 0; p < count; ++p) {
                KestraField* field = field_at(fields, p);
                for (Ids::Enum id : {Ids::FIELD_POS, Ids::FIELD_MASS, Ids::FIELD_DIST_Z, Ids::FIELD_DIST_LENGTH}) {
                    Parameter* parameter = field->mpParameters->Get(id);
                    if (id == Ids::FIELD_POS) {
                        out.push_back(position(fields, p).x);
                        out.push_back(position(fields, p).y);
                    } else {
                        out.push_back(value_in(fields, p, id));
                    }
                    std::shared_ptr<Keyframe> key = animation->GetKeyframe(parameter);
                    out.push_back(key && !key->mValue.empty() ? key->mValue[0] : NAN);
                }
            }
            return out;
        };
        auto same = [](std::vector<float> const& a, std::vector<float> const& b) {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
                    return false;
            return true;
        };
        auto keyed = [&] {
            for (int p = 0; p < count; ++p)
                if (!animation->GetKeyframe(field_at(fields, p)->mpParameters->Get(Ids::FIELD_MASS)))
                    return false;
            return true;
        };
        painter_queue_ran(w.painter);
        Actions* actions = w.painter->GetActions();
        const int steps = actions->GetCurrentIndex();
        const std::vector<float> before = state();
        const float massBefore = value_in(fields, 0, Ids::FIELD_MASS);
        QVERIFY(!keyed());

        if (random) {
            action_by_id(w.window, "menuTools_random")->trigger();
        } else {
            w.editor->SetSelectedFields({0});
            auto* box = w.window.findChild<QDoubleSpinBox*>("spinboxMass");
            QVERIFY(box);
            QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), 10000);
            w.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w.window));
            box->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), 10000);
            box->selectAll();
            QTest::keyClicks(box, "7");
            QTest::keyClick(box, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(value_in(fields, 0, Ids::FIELD_MASS) != massBefore, 10000);
            // Leaving the box writes the keys.
            w.canvas->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(!box->hasFocus(), 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(keyed(), 10000);
        painter_queue_ran(w.painter);
        QTRY_COMPARE_WITH_TIMEOUT(actions->GetCurrentIndex(), steps + 1, 10000);
        const std::vector<float> after = state();

        action_by_id(w.window, "menuEdit_undo")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(same(state(), before), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(actions->GetCurrentIndex(), steps, 10000);
        action_by_id(w.window, "menuEdit_redo")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(same(state(), after), 10000);
        QCOMPARE(closer.count, 0);
        animation->Clear();
    }

    // The Scene panel's field buttons pressed again and again while the light field renders: each
    // changes the fields the render reads, so it runs between two render passes (under the thread
    // sanitizer any other order is a report), and each press is one undo step.
    void fieldButtonsWhileRendering_data()
    {
        QTest::addColumn<QStringList>("buttons"); // pressed in turn
        QTest::addColumn<QList<int>>("changes");  // of the field count, for each of them
        QTest::newRow("Random") << QStringList{"buttonKestraRandom"} << QList<int>{0};
        QTest::newRow("Add Field, Delete Field")
            << QStringList{"buttonAddField", "buttonDeleteField"} << QList<int>{1, -1};
    }
    void fieldButtonsWhileRendering()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QList<int>, changes);
        Watchdog watchdog("the field editor window test", 240);
        ModalCloser closer;
        FieldWindow w;
        w.Open();
        if (QTest::currentTestFailed())
            return;
        std::vector<QPushButton*> press;
        for (QString const& name : buttons) {
            press.push_back(w.window.findChild<QPushButton*>(name));
            QVERIFY2(press.back() && press.back()->isEnabled(), qPrintable(name));
        }
        auto* layer = dynamic_cast<LayerKestra*>(w.painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
        QVERIFY(layer);
        QVERIFY(w.painter->IsRenderingEnabled());
        KestraFields* fields = w.fields;
        w.editor->SetSelectedFields({});
        painter_queue_ran(w.painter);
        Actions* actions = w.painter->GetActions();
        const int steps = actions->GetCurrentIndex();
        int count = field_count(fields);
        QVERIFY2(count >= 1 && count < KestraFields::kMaxFields, qPrintable(QString("%1 fields").arg(count)));
        const int presses = 12;
        Coord2d<float> last = position(fields, 0);
        for (int i = 0; i < presses; ++i) {
            const size_t which = size_t(i) % press.size();
            // A render pass ran since the last press: the next press comes while they go on.
            const int iterations = layer->mIterations.load();
            QTRY_VERIFY_WITH_TIMEOUT(layer->mIterations.load() != iterations, 30000);
            press[which]->click();
            painter_queue_ran(w.painter);
            count += changes[int(which)];
            QCOMPARE(field_count(fields), count);
            if (changes[int(which)] == 0) {
                const Coord2d<float> now = position(fields, 0);
                QVERIFY2(!(now == last), "Random kept the first field where it was");
                last = now;
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(actions->GetCurrentIndex(), steps + presses, 10000);
        QCOMPARE(closer.count, 0);
    }

    // Several fields selected, one of which already holds the value typed: the others take it in
    // one step, and undo gives them back theirs.
    void typedValueThatOneFieldHolds()
    {
        Watchdog watchdog("the field editor window test", 240);
        ModalCloser closer;
        FieldWindow w;
        w.Open();
        if (QTest::currentTestFailed())
            return;
        KestraFields* fields = w.fields;
        QVERIFY(field_count(fields) >= 2);
        const float factor = w.editor->SampleFactor();
        // Field 0 holds what typing 7 writes.
        auto set = std::make_shared<std::atomic<bool>>(false);
        w.painter->ExecKeepState(
            [fields, factor, set] {
                KestraField* field = field_at(fields, 0);
                QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
                field->mpParameters->GetFloat(Ids::FIELD_MASS)->SetValueIn(7.0f / factor);
                *set = true;
            },
            "");
        QTRY_VERIFY_WITH_TIMEOUT(set->load(), 10000);
        const float held = value_in(fields, 0, Ids::FIELD_MASS);
        const float other = value_in(fields, 1, Ids::FIELD_MASS);
        QVERIFY(held != other);
        painter_queue_ran(w.painter);
        Actions* actions = w.painter->GetActions();
        const int steps = actions->GetCurrentIndex();

        w.editor->SetSelectedFields({0, 1});
        auto* box = w.window.findChild<QDoubleSpinBox*>("spinboxMass");
        QVERIFY(box);
        QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled() && IsSpinboxBlank(box), 10000);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        box->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), 10000);
        box->selectAll();
        QTest::keyClicks(box, "7");
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(value_in(fields, 1, Ids::FIELD_MASS), held, 10000);
        QCOMPARE(value_in(fields, 0, Ids::FIELD_MASS), held);
        painter_queue_ran(w.painter);
        QCOMPARE(actions->GetCurrentIndex(), steps + 1);

        action_by_id(w.window, "menuEdit_undo")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(value_in(fields, 1, Ids::FIELD_MASS), other, 10000);
        QCOMPARE(value_in(fields, 0, Ids::FIELD_MASS), held);
        QTRY_COMPARE_WITH_TIMEOUT(actions->GetCurrentIndex(), steps, 10000);
        QCOMPARE(closer.count, 0);
    }

    // The Scene and Edit menus reach the editor: Snap to Grid and Crop switch it and show its state;
    // Select all, then Delete with the canvas focused, remove every field as one undo step; the
    // window lets go of the field set before the layers change.
    void menusReachTheEditor()
    {
        Watchdog watchdog("the field editor window test", 240);
        ModalCloser closer;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.StartPeriodicUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 30000);
        GLWidget* canvas = window.GetCanvas();
        Painter* painter = canvas->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 30000);
        KestraFieldEditor* editor = painter->GetKestraFieldEditor();
        QVERIFY(editor);
        auto* layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
        QVERIFY(layer);
        KestraFields* fields = layer->GetKestraFields();
        QTRY_VERIFY_WITH_TIMEOUT(editor->GetKestraFields() == fields, 20000);
        const int count = field_count(fields);
        QVERIFY(count >= 1);

        QAction* snap = action_by_id(window, "menuEdit_lock_on_guides");
        QAction* crop = action_by_id(window, "menuEdit_crop");
        QVERIFY(snap && crop);
        QVERIFY(!snap->isChecked() && !editor->mLockOnGuides);
        snap->trigger();
        QVERIFY(editor->mLockOnGuides);
        QVERIFY(snap->isChecked());
        snap->trigger();
        QVERIFY(!editor->mLockOnGuides);
        QVERIFY(!snap->isChecked());
        QVERIFY(!crop->isChecked());
        crop->trigger();
        QVERIFY(editor->IsCropMode());
        QVERIFY(crop->isChecked());
        crop->trigger();
        QVERIFY(!editor->IsCropMode());
        QVERIFY(!crop->isChecked());

        Actions* actions = painter->GetActions();
        // The editor's commands run in the painter thread, which renders from the fields.
        action_by_id(window, "menuEdit_select_all_fields")->trigger();
        painter_queue_ran(painter);
        QCOMPARE(int(editor->GetSelectedFields().size()), count);
        const int steps = actions->GetCurrentIndex();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        canvas->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == canvas, 10000);
        window.OnRemove();
        painter_queue_ran(painter);
        QCOMPARE(field_count(fields), 0);
        QTRY_COMPARE_WITH_TIMEOUT(actions->GetCurrentIndex(), steps + 1, 10000);
        action_by_id(window, "menuEdit_undo")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(field_count(fields), count, 10000);

        // Accepted preferences re-read the guideline settings.
        const size_t guides = editor->mGuidelinesX.size();
        // X guidelines: the "horizontal" count plus the two edges.
        Settings().setValue("guidelines/horizontal", int(guides));
        QMetaObject::invokeMethod(&window, "OnPreferencesAccepted");
        QCOMPARE(editor->mGuidelinesX.size(), guides + 2);

        // A new artwork replaces the layers: the editor lets go of the old set at once, while the
        // canvas goes on painting, and takes the new layer's set once the layers stand.
        QVERIFY(window.RunFieldCommand("menuEdit_select_all_fields"));
        painter_queue_ran(painter);
        QVERIFY(!editor->GetSelectedFields().empty());
        window.SetupNewArtwork(320.0f, 240.0f, 0, 0, 0);
        QVERIFY(!editor->GetKestraFields());
        QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), 320, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(editor->GetKestraFields() != nullptr, 10000);
        auto* fresh = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
        QVERIFY(fresh);
        QCOMPARE(editor->GetKestraFields(), fresh->GetKestraFields());
        QVERIFY(editor->GetSelectedFields().empty());
        canvas->repaint();

        window.ReleaseFieldSet();
        QVERIFY(!editor->GetKestraFields());
        QVERIFY(!canvas->GetEditorHooks().fieldSetPresent());
        QCOMPARE(closer.count, 0);
    }

    // An opened artwork brings the snap flag it was saved with, and "Snap to Grid" shows it.
    void openedArtworkShowsItsSnapToGrid()
    {
        Watchdog watchdog("the snap-to-grid open test", 180);
        ModalCloser closer;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.StartPeriodicUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 30000);
        Painter* painter = window.GetCanvas()->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 30000);
        KestraFieldEditor* editor = painter->GetKestraFieldEditor();
        QAction* snap = action_by_id(window, "menuEdit_lock_on_guides");
        QVERIFY(editor && snap);
        QVERIFY(!snap->isChecked());
        snap->trigger();
        QVERIFY(editor->mLockOnGuides && snap->isChecked());
        QString const path = mDir.filePath("snapped.hlv");
        std::atomic<bool> saved{false};
        window.SaveFile(path, [&saved] { saved = true; });
        QTRY_VERIFY_WITH_TIMEOUT(saved.load(), 20000);
        snap->trigger();
        QVERIFY(!editor->mLockOnGuides && !snap->isChecked());

        window.OpenArtwork(path);
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(snap->isChecked(), 10000);
        QVERIFY(editor->mLockOnGuides);
        QCOMPARE(closer.count, 0);
    }
};

int main(int argc, char** argv)
{
    // A real X display when there is one (the test script starts Xvfb); else the offscreen platform.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    Application app(argc, argv);
    register_program();
    TestFieldEditorWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_field_editor_window.moc"
