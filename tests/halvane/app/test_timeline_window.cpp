// The keyframe timeline in the running window, tried as a new user would: keys go through the
// application to the window's keyboard actions, the mouse to the frame ruler; on the test script's
// X server when there is one.
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/core/painter.h"
#include "common/painter/layers/layer_manager.h"
#include "common/qt/app/application.h"
#include "common/qt/app/auto_save.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/canvas/scalable_image.h"
#include "common/qt/layers/layers_view.h"
#include "common/qt/layers/panel_layers.h"
#include "common/qt/layers/panel_layers_form.h"
#include "common/painter/animation/final_render_settings.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/qt/dialogs/dialog_new_artwork_base.h"
#include "common/qt/dialogs/dialog_new_artwork_base_form.h"
#include "common/qt/dialogs/dialog_processing.h"
#include "common/qt/dialogs/dialog_question.h"
#include "common/qt/timeline/dialog_final_render.h"
#include "common/qt/timeline/timeline_dock.h"
#include "common/qt/timeline/timeline_widget.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/register_program.h"
#include "support/drain_queues.h"
#include "support/message_box_recorder.h"
#include "support/modal_closer.h"
#include "support/private_settings.h"
#include "support/watchdog.h"
#include "support/when_modal.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeLine>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <memory>

using Ids = KestraFieldsParameterIds;

namespace
{

ParameterCoord2f* position_of(KestraFields* fields, int p)
{
    KestraField& field = fields->mFields[size_t(fields->mOrder[size_t(p)])];
    return static_cast<ParameterCoord2f*>(field.mpParameters->Get(Ids::FIELD_POS));
}

// The running window with its painter core and artwork ready and the timeline dock shown.
struct RunningWindow
{
    MainWindow window;
    Application* app = qobject_cast<Application*>(QCoreApplication::instance());
    Painter* painter = nullptr;
    TimelineDock* dock = nullptr;
    TimelineWidget* ruler = nullptr;

    bool Start()
    {
        if (!app)
            return false;
        app->mpMainWindow = &window;
        window.resize(1400, 900);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        window.activateWindow();
        window.StartPeriodicUpdate();
        if (!QTest::qWaitFor([this] { return window.IsPainterCoreInitialized(); }, 30000))
            return false;
        painter = window.GetCanvas()->GetPainter();
        dock = window.findChild<TimelineDock*>();
        if (!dock || !QTest::qWaitFor([this] { return painter->IsArtworkInitialized(); }, 30000))
            return false;
        dock->show();
        ruler = dock->GetTimelineWidget();
        return QTest::qWaitFor([this] { return ruler->isVisible(); }, 10000);
    }
    ~RunningWindow()
    {
        if (app)
            app->mpMainWindow = nullptr;
    }
    // A new artwork of width x height inside the margin, set up as New Scene sets it up.
    bool NewArtwork(int width, int height, int margin)
    {
        Canvas* canvas = painter->GetCanvas();
        auto size = [canvas] {
            QMutexLocker lock(canvas->GetMutex().GetMutex());
            return QSize(canvas->GetWidth(), canvas->GetHeight());
        };
        QSize const wanted(width + 2 * margin, height + 2 * margin);
        window.SetupNewArtwork(float(width), float(height), 0, 0, margin);
        return QTest::qWaitFor([&] { return painter->IsArtworkInitialized() && size() == wanted && Layer(); },
                               30000);
    }
    LayerKestra* Layer()
    {
        return dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
    }
    // Keys the first field at two frames, as the field editor writes them, in this (the GUI)
    // thread, and gives each frame few iterations.
    void KeyTwoFrames(int first, int last, int iterations)
    {
        KestraFields* fields = Layer()->GetKestraFields();
        ParameterCoord2f* position = position_of(fields, 0);
        Coord2d<float> const at = position->GetValue();
        Animation* animation = Animation::Instance();
        animation->SetKeyframe(position, Keyframe(first, {at.x, at.y}), true);
        animation->SetKeyframe(position, Keyframe(last, {at.x + 60.0f, at.y}), true);
        auto* target = fields->mpParameters->GetInt(Ids::TARGET_ITERATIONS);
        write_under_table_lock(target, [target, iterations] { target->SetValue(iterations); });
    }
    QPushButton* Button(char const* name) { return window.findChild<QPushButton*>(name); }
};

// The ruler's x of a frame, found through the widget's own mapping.
QAction* action_by_id(QWidget* window, QString const& id)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->property("id").toString() == id)
            return action;
    return nullptr;
}

// A final render writes numbered PNG files named "anim" into the folder, which the user chose.
void render_pictures_into(QString const& folder, QString const& format = "png")
{
    Settings settings;
    settings.beginGroup("final_render");
    settings.setValue("path", folder);
    settings.setValue("format", format);
    settings.setValue("filename", "anim");
    settings.setValue("path_change_accepted", true);
}

int x_of(TimelineWidget* widget, QWidget* area, int frame)
{
    const int y = area->height() * 3 / 4;
    int first = -1, last = -1;
    for (int x = 0; x < area->width(); ++x)
        if (widget->FrameAt(QPointF(x, y)) == frame) {
            if (first < 0)
                first = x;
            last = x;
        }
    return first < 0 ? -1 : (first + last) / 2;
}
} // namespace

class TestTimelineWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_new_user_settings(mDir.path()));
    }

    // A field keyed at frames 1 and 50: Space plays and stops, Ctrl+Right jumps to 50, Ctrl+Left
    // back to 1, Right steps; at frame 25 the field sits between its keys; a key dragged on the
    // ruler is put back by Ctrl+Z.
    void newUserPlaysAndEditsKeys()
    {
        Watchdog watchdog("the timeline window test", 240);
        ModalCloser closer;
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        QVERIFY(app);
        MainWindow window;
        app->mpMainWindow = &window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        window.StartPeriodicUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 30000);
        GLWidget* canvas = window.GetCanvas();
        Painter* painter = canvas->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 30000);
        auto* layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
        QVERIFY(layer);
        KestraFields* fields = layer->GetKestraFields();
        TimelineDock* dock = window.findChild<TimelineDock*>();
        QVERIFY(dock);
        dock->show();
        TimelineWidget* ruler = dock->GetTimelineWidget();
        Animation* animation = Animation::Instance();
        QTRY_VERIFY_WITH_TIMEOUT(ruler->isVisible(), 10000);

        // The field's keys, written as the field editor writes them, in this (the GUI) thread.
        ParameterCoord2f* position = position_of(fields, 0);
        const Coord2d<float> start = position->GetValue();
        const Coord2d<float> end(start.x + 100.0f, start.y);
        animation->SetKeyframe(position, Keyframe(1, {start.x, start.y}), true);
        animation->SetKeyframe(position, Keyframe(50, {end.x, end.y}), true);
        animation->mCurrentFrame = 1;
        ruler->SetCurrentFrame(1);
        ruler->RepaintTimeline();

        canvas->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == canvas, 10000);
        QPushButton* play = dock->GetUi()->buttonPlay;
        QTest::keyClick(canvas, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(play->isChecked(), 10000);
        QCOMPARE(ruler->GetClock()->state(), QTimeLine::Running);
        QTest::keyClick(canvas, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!play->isChecked(), 10000);
        QVERIFY(ruler->GetClock()->state() != QTimeLine::Running);

        ruler->SetCurrentFrame(1);
        animation->mCurrentFrame = 1;
        QTest::keyClick(canvas, Qt::Key_Right, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(animation->mCurrentFrame.load(), 50, 10000);
        QTest::keyClick(canvas, Qt::Key_Left, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(animation->mCurrentFrame.load(), 1, 10000);
        QTest::keyClick(canvas, Qt::Key_Right);
        QTRY_COMPARE_WITH_TIMEOUT(animation->mCurrentFrame.load(), 2, 10000);

        // Frame 25, as a click on the ruler chooses it: the field between its two keys.
        ruler->SetCurrentFrame(25);
        QTRY_COMPARE_WITH_TIMEOUT(animation->mCurrentFrame.load(), 25, 10000);
        const Coord2d<float> at = position->GetValue();
        QVERIFY2(at.x > start.x && at.x < end.x && std::fabs(at.y - start.y) < 1e-3f,
                 qPrintable(QString("(%1, %2) between (%3, %4) and (%5, %6)")
                                .arg(double(at.x))
                                .arg(double(at.y))
                                .arg(double(start.x))
                                .arg(double(start.y))
                                .arg(double(end.x))
                                .arg(double(end.y))));

        // The key at 50 dragged to 55 on the ruler; Ctrl+Z brings it back.
        QWidget* area = ruler->GetUi()->timeline;
        const int x50 = x_of(ruler, area, 50);
        const int x55 = x_of(ruler, area, 55);
        QVERIFY2(x50 >= 0 && x55 > x50, "frames 50 and 55 are not on the ruler");
        const int y = area->height() * 3 / 4;
        Actions* actions = painter->GetActions();
        const int steps = actions->GetCurrentIndex();
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(x50, y));
        for (int x = x50 + 1; x <= x55; ++x) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(area->mapToGlobal(QPoint(x, y))), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(area, &move);
        }
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(x55, y));
        QTRY_COMPARE_WITH_TIMEOUT(actions->GetCurrentIndex(), steps + 1, 10000);
        QVERIFY(animation->Track(position).count(55) == 1);
        QVERIFY(animation->Track(position).count(50) == 0);
        canvas->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == canvas, 10000);
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(animation->Track(position).count(50), size_t(1), 10000);
        QCOMPARE(animation->Track(position).count(55), size_t(0));
        QVERIFY2(closer.count == 0, qPrintable(closer.seen.join(", ")));
        app->mpMainWindow = nullptr;
    }

    // Render Animation during playback: playback pauses, the ruler's marker goes to each frame as
    // its render begins and the cached frames follow; at the end Render is lit again, as it was.
    void renderAnimationMovesTheMarker()
    {
        Watchdog watchdog("the render animation window test", 240);
        ModalCloser closer;
        RunningWindow w;
        QVERIFY(w.Start());
        // A small artwork: the frames render quickly.
        QVERIFY(w.NewArtwork(160, 120, 0));
        Animation* animation = Animation::Instance();
        // Playback loops inside the keyed frames, so the render has them all ahead.
        animation->SetMin(1);
        animation->SetMax(6);
        QTRY_COMPARE(animation->mMax, 6);
        w.KeyTwoFrames(1, 6, 30);
        QPushButton* render = w.Button("buttonKestraRender");
        QPushButton* renderAnimation = w.Button("buttonKestraRenderAnim");
        QPushButton* play = w.dock->GetUi()->buttonPlay;
        QVERIFY(render && renderAnimation && render->isChecked());
        GLWidget* canvas = w.window.GetCanvas();
        canvas->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == canvas, 10000);
        QTest::keyClick(canvas, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(play->isChecked(), 10000);
        QCOMPARE(w.ruler->GetClock()->state(), QTimeLine::Running);

        QVector<int> shown;
        connect(w.ruler, &TimelineWidget::FrameChanged, &w.window, [&shown](int frame) { shown << frame; });
        renderAnimation->click();
        int const first = animation->mCurrentFrame.load();
        QVERIFY(animation->mRenderMode.load());
        QVERIFY(!play->isChecked());
        QVERIFY(w.ruler->GetClock()->state() != QTimeLine::Running);
        shown.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!animation->mRenderMode.load(), 120000);
        QVector<int> expected;
        for (int frame = first + 1; frame <= 6; ++frame)
            expected << frame;
        QCOMPARE(shown, expected);
        QCOMPARE(w.ruler->GetClockFrame(), 6);
        for (int frame = first; frame <= 6; ++frame)
            QVERIFY2(animation->mFrameCache.IsValid(frame), qPrintable(QString::number(frame)));
        QVERIFY(!renderAnimation->isChecked());
        QVERIFY(render->isChecked());
        QVERIFY(w.painter->IsRenderingEnabled());
        QVERIFY2(closer.count == 0, qPrintable(closer.seen.join(", ")));
    }

    // A final render of an 80 x 64 artwork inside a margin of 8, as an image sequence or a video,
    // at the render quality the Scene panel set: the frames and the video are the artwork at that
    // quality, 1 / factor of its size; the marker follows the frames, and afterwards Render is lit
    // again and the picture renders on towards the target it had.
    void finalRenderWritesTheArtwork_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("factor");
        for (char const* format : {"png", "mov"})
            for (int factor : {1, 2, 4})
                QTest::addRow("%s, factor %d", format, factor) << QString(format) << factor;
    }
    void finalRenderWritesTheArtwork()
    {
        QFETCH(QString, format);
        QFETCH(int, factor);
        bool const video = format == "mov";
        QString const ffprobe = QStandardPaths::findExecutable("ffprobe");
        if (video && (QStandardPaths::findExecutable("ffmpeg").isEmpty() || ffprobe.isEmpty()))
            QSKIP("ffmpeg and ffprobe are not installed (scripts/setup.sh installs them)");
        Watchdog watchdog("the final render window test", 240);
        // The progress box is the render's own; any message would be a failure.
        ModalCloser closer("QMessageBox");
        RunningWindow w;
        QVERIFY(w.Start());
        QVERIFY(w.NewArtwork(80, 64, 8));
        auto* quality = w.window.findChild<QComboBox*>("comboboxQuality");
        QVERIFY(quality);
        quality->setCurrentText(QString::number(factor));
        QTRY_COMPARE_WITH_TIMEOUT(w.painter->GetCanvas()->GetSampleFactor(), float(factor), 20000);
        auto* target = w.Layer()->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS);
        int const targetBefore = target->GetValue();
        w.KeyTwoFrames(1, 3, targetBefore);
        QTemporaryDir out;
        render_pictures_into(out.path(), format);
        QPushButton* render = w.Button("buttonKestraRender");
        QVERIFY(render && render->isChecked());
        QVector<int> shown;
        connect(w.ruler, &TimelineWidget::FrameChanged, &w.window, [&shown](int frame) { shown << frame; });
        RenderParameters parameters;
        parameters.mStartFrame = 1;
        parameters.mEndFrame = 3;
        parameters.mIterations = 30;
        // Returns when the progress box closes at the end of the render.
        w.window.DialogFinalRenderAccepted(parameters);
        QVERIFY2(closer.count == 0, qPrintable(closer.seen.join(", ")));
        QSize const artwork = QSize(80, 64) / factor;
        if (video) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out.filePath("anim.mov")), 60000);
            QProcess probe;
            probe.start(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                  "-of", "json", out.filePath("anim.mov")});
            QVERIFY(probe.waitForFinished(60000));
            QJsonObject const stream =
                QJsonDocument::fromJson(probe.readAllStandardOutput()).object()["streams"].toArray().first().toObject();
            QCOMPARE(QSize(stream["width"].toInt(), stream["height"].toInt()), artwork);
        } else {
            for (int frame = 1; frame <= 3; ++frame) {
                QImage const picture(out.filePath(QString("anim.%1.png").arg(frame, 5, 10, QChar('0'))));
                QCOMPARE(picture.size(), artwork);
            }
        }
        QVERIFY(shown.contains(2) && shown.contains(3));
        QCOMPARE(w.ruler->GetClockFrame(), 3);
        QVERIFY(!Animation::Instance()->mFinalRenderRunning.load());
        QCOMPARE(target->GetValue(), targetBefore);
        QTRY_VERIFY_WITH_TIMEOUT(render->isChecked(), 10000);
        QVERIFY(w.painter->IsRenderingEnabled());
        LayerKestra* layer = w.Layer();
        QTRY_VERIFY_WITH_TIMEOUT(layer->mIterations.load() > 30, 60000);
    }

    // New and Scene Settings replace or resize the layers in the painter thread while the timeline
    // repaints in the GUI thread, reading the fields through the field editor. A current-layer
    // change still on its way to the editor when New starts hands it the old layer's set again;
    // the editor lets go of that set before it is freed, so nothing reads a freed set.
    void theTimelineNeverReachesAFreedSet()
    {
        Watchdog watchdog("the freed field set window test", 240);
        RunningWindow w;
        QVERIFY(w.Start());
        Painter* painter = w.painter;
        QVERIFY(painter->GetKestraFieldEditor());
        // Told in the freeing thread, after the editor (registered at start) was.
        std::atomic<int> reached{0};
        auto going = KestraFields::GoingCallbacks().Add(any_thread(), [painter, &reached](KestraFields const* set) {
            KestraFieldEditor* editor = painter->GetKestraFieldEditor();
            if (editor && editor->GetKestraFields() == set)
                ++reached;
        });
        ScopedGuard forget([going] { KestraFields::GoingCallbacks().Remove(going); });
        QTimer repaint;
        repaint.setInterval(0);
        QObject::connect(&repaint, &QTimer::timeout, w.ruler, [&w] { w.ruler->repaint(); });
        repaint.start();
        int frees = 0;
        for (int round = 0; round < 6; ++round) {
            LayerKestra* layer = w.Layer();
            QVERIFY(layer);
            int const id = layer->GetId();
            // The painter thread posts the change and waits until the set-up is asked for.
            QSemaphore posted, go;
            painter->ExecKeepState(
                [painter, id, &posted, &go] {
                    painter->GetLayerManager()->NotifyCurrentLayerChanged(id);
                    posted.release();
                    go.acquire();
                },
                "");
            posted.acquire();
            bool const replace = round % 2 == 0;
            if (replace)
                w.window.SetupNewArtwork(float(300 + round), 200.0f, 0, 0, round);
            else
                w.window.ResizeArtwork(float(320 + round), 210.0f, 0, 0, round);
            // The change reaches the editor before the painter thread goes on.
            QCoreApplication::sendPostedEvents();
            go.release();
            QVERIFY(drain_queues(painter));
            QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized() && w.Layer(), 30000);
            frees += replace;
        }
        repaint.stop();
        QVERIFY(frees > 0);
        QCOMPARE(reached.load(), 0);
        // Scene Settings keeps a crash copy first; the next window would offer it.
        AutoSave::Instance().Remove();
    }

    // Scene > Final Render with Steps other than the scene's: the render sets its steps for its
    // frames and puts the scene's back, which is no edit. Saved before, the artwork stays saved
    // whether the render writes its frames, refuses (no keyframe: "Nothing was rendered...") or is
    // cancelled, and the undo history is as it was: Ctrl+Z takes back the user's last edit.
    void finalRenderIsNoEdit_data()
    {
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("rendered") << true << false;
        QTest::newRow("refused, nothing keyed") << false << false;
        QTest::newRow("cancelled") << true << true;
    }
    void finalRenderIsNoEdit()
    {
        QFETCH(bool, keyed);
        QFETCH(bool, cancelled);
        Watchdog watchdog("the final render undo test", 240);
        MessageBoxRecorder boxes;
        RunningWindow w;
        QVERIFY(w.Start());
        QVERIFY(w.NewArtwork(80, 60, 10));
        // The Scene panel binds to the new artwork's field set before the user types into it.
        QVERIFY(drain_queues(w.painter));
        auto* target = w.Layer()->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS);
        if (keyed)
            w.KeyTwoFrames(1, 3, target->GetValue());
        QTemporaryDir out;
        render_pictures_into(out.path());
        // The user's edit, then a save.
        auto* steps = w.window.findChild<QSpinBox*>("spinboxKestraTargetIterations");
        QVERIFY(steps);
        int const before = steps->value();
        steps->setValue(before + 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.painter->IsArtworkSaved(), 20000);
        QString const path = out.filePath("art.hlv");
        auto written = std::make_shared<std::atomic<bool>>(false);
        w.window.SaveFile(path, [written] { *written = true; });
        QTRY_VERIFY_WITH_TIMEOUT(written->load(), 20000);
        QVERIFY(drain_queues(w.painter));
        QVERIFY(w.painter->IsArtworkSaved());
        Actions* actions = w.painter->GetActions();
        int const count = actions->GetCount();
        int const current = actions->GetCurrentIndex();

        // A user reads the progress and cancels it as soon as it shows.
        QTimer canceller;
        if (cancelled) {
            QObject::connect(&canceller, &QTimer::timeout, [&canceller] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* progress = qobject_cast<DialogProcessing*>(top))
                        if (progress->isVisible())
                            if (auto* box = progress->findChild<QDialogButtonBox*>()) {
                                canceller.stop();
                                QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                            }
            });
            canceller.start(10);
        }
        // Render, or the reason the dialog stayed.
        QString answered;
        when_modal<DialogFinalRender>([&answered, &boxes, cancelled](DialogFinalRender* dialog) {
            Ui_DialogFinalRender* ui = dialog->GetUi();
            ui->spinboxSeqStart->setValue(1);
            ui->spinboxSeqEnd->setValue(cancelled ? 50 : 3);
            ui->spinBoxIterations->setValue(300);
            QTest::mouseClick(ui->buttonRender, Qt::LeftButton);
            answered = "rendered";
            if (dialog->isVisible()) {
                answered = boxes.boxes.empty() ? QString("the dialog stayed") : boxes.boxes.back().text;
                dialog->reject();
            }
        });
        action_by_id(&w.window, "menuTools_render_final")->trigger();
        QCOMPARE(answered, QString("rendered"));
        QTRY_VERIFY_WITH_TIMEOUT(!Animation::Instance()->mFinalRenderRunning.load(), 60000);
        if (!keyed) {
            QCOMPARE(boxes.count.load(), 1);
            QVERIFY(boxes.boxes[0].text.startsWith("Nothing was rendered"));
        } else {
            QVERIFY2(boxes.count.load() == 0, qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text));
            QImage const last(out.filePath(QString("anim.%1.png").arg(cancelled ? 50 : 3, 5, 10, QChar('0'))));
            QCOMPARE(last.isNull(), cancelled);
        }
        QVERIFY(drain_queues(w.painter));
        QCOMPARE(steps->value(), before + 1000);
        QCOMPARE(target->GetValue(), before + 1000);
        QVERIFY2(w.painter->IsArtworkSaved() && !w.window.windowTitle().contains('*'),
                 qPrintable(w.window.windowTitle()));
        QCOMPARE(actions->GetCount(), count);
        QCOMPARE(actions->GetCurrentIndex(), current);
        action_by_id(&w.window, "menuEdit_undo")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(steps->value(), before, 20000);
    }

    // After Render Animation the canvas draws the current frame's rendered picture. A green picture
    // placed on the Image layer (as an import, a drop or a paste places it), moved, cleared away, or
    // brought back or taken away by Undo and Redo shows on the canvas as it now is: each change
    // drops the frames rendered from the picture before it. The steps of `before` come ahead of
    // the render of two keyed frames, those of `after` at the last of them.
    void layerChangesShowOverRenderedFrames_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("green");
        QTest::newRow("placed") << QStringList{} << QStringList{"place"} << true;
        QTest::newRow("moved away") << QStringList{"place"} << QStringList{"move"} << false;
        QTest::newRow("layer cleared") << QStringList{"place"} << QStringList{"clear"} << false;
        QTest::newRow("placing undone") << QStringList{"place"} << QStringList{"undo"} << false;
        QTest::newRow("placing redone") << QStringList{"place", "undo"} << QStringList{"redo"} << true;
        QTest::newRow("clearing undone") << QStringList{"place", "clear"} << QStringList{"undo"} << true;
        // The picture's layer made transparent in the Layers panel, then brought back by Undo and
        // taken away again by Redo.
        QTest::newRow("transparency undone") << QStringList{"place", "transparent"} << QStringList{"undo"} << true;
        QTest::newRow("transparency redone") << QStringList{"place", "transparent", "undo"} << QStringList{"redo"}
                                             << false;
    }
    void layerChangesShowOverRenderedFrames()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, green);
        Watchdog watchdog("the rendered frames window test", 240);
        ModalCloser closer;
        RunningWindow w;
        QVERIFY(w.Start());
        QVERIFY(w.NewArtwork(160, 120, 0));
        Painter* painter = w.painter;
        GLWidget* canvas = w.window.GetCanvas();
        ScalableImage* placed = canvas->GetScalableImage();
        // The corners of the picture where it was first placed.
        std::pair<Coord2d<float>, Coord2d<float>> firstBox;
        auto run = [&](QString const& step) {
            if (step == "place" || step == "move") {
                if (step == "place") {
                    QImage picture(40, 40, QImage::Format_ARGB32);
                    picture.fill(Qt::green);
                    canvas->ImportPicture(picture, "green");
                } else {
                    canvas->StartMovingLayer();
                }
                QTRY_VERIFY_WITH_TIMEOUT(placed->IsActive(), 20000);
                BoundingBox<float> const box = placed->GetBoundingBox();
                if (step == "place")
                    firstBox = {Coord2d<float>(box.x0, box.y0), Coord2d<float>(box.x1, box.y1)};
                else
                    placed->Nudge(60.0f, 0.0f);
                placed->PlaceImage();
            } else if (step == "clear") {
                w.Button("buttonClean")->click();
            } else if (step == "transparent") {
                auto* panel = w.window.findChild<PanelLayers*>();
                QVERIFY(panel);
                LayerManager* layers = painter->GetLayerManager();
                int const row = layers->GetLayerPosition(layers->GetCurrentLayerId());
                QVERIFY(dynamic_cast<LayerKestra*>(layers->GetLayerAt(row)) == nullptr);
                panel->GetLayersView()->selectRows({row});
                panel->GetForm()->sliderOpacity->setValue(0);
            } else {
                action_by_id(&w.window, "menuEdit_" + step)->trigger();
            }
            QVERIFY(drain_queues(painter));
            QVERIFY(!placed->IsActive());
        };
        // The light field at a quarter of its strength: drawn over the Image layer at full
        // strength, it can whiten the whole picture.
        LayerKestra* lightField = w.Layer();
        QVERIFY(lightField);
        painter->ExecKeepState([lightField] { lightField->SetOpacity(0.25f); }, "");
        QVERIFY(drain_queues(painter));
        // Keyed first: the picture's steps are the last ones to undo.
        Animation* animation = Animation::Instance();
        animation->SetMin(1);
        animation->SetMax(2);
        QTRY_COMPARE(animation->mMax, 2);
        w.KeyTwoFrames(1, 2, 30);
        // The render goes from the current frame to the last.
        w.ruler->SetCurrentFrame(1);
        QTRY_COMPARE_WITH_TIMEOUT(animation->mCurrentFrame.load(), 1, 10000);
        for (QString const& step : before) {
            run(step);
            if (QTest::currentTestFailed())
                return;
        }
        w.Button("buttonKestraRenderAnim")->click();
        QVERIFY(animation->mRenderMode.load());
        QTRY_VERIFY_WITH_TIMEOUT(!animation->mRenderMode.load(), 120000);
        QVERIFY(drain_queues(painter));
        QVERIFY(animation->mFrameCache.IsValid(1) && animation->mFrameCache.IsValid(2));
        QVERIFY(animation->GetCachedFrame());
        for (QString const& step : after) {
            run(step);
            if (QTest::currentTestFailed())
                return;
        }
        // What the canvas paints now over the picture's first place: the picture, where the light
        // over it leaves most of it green, or no green at all (the light is never green).
        auto greenShare = [&] {
            Coord2d<float> const from = painter->GetViewport()->GetCanvasToViewport().Map(firstBox.first);
            Coord2d<float> const to = painter->GetViewport()->GetCanvasToViewport().Map(firstBox.second);
            QImage const shown = canvas->grab().toImage();
            int all = 0;
            int greens = 0;
            for (int y = int(std::ceil(std::min(from.y, to.y))) + 2; y < int(std::max(from.y, to.y)) - 2; ++y)
                for (int x = int(std::ceil(std::min(from.x, to.x))) + 2; x < int(std::max(from.x, to.x)) - 2; ++x) {
                    QColor const c = shown.pixelColor(x, y);
                    ++all;
                    greens += c.green() > c.red() + 64 && c.green() > c.blue() + 64 ? 1 : 0;
                }
            return all > 0 ? double(greens) / all : -1.0;
        };
        if (green)
            QTRY_VERIFY2_WITH_TIMEOUT(greenShare() > 0.5, qPrintable(QString::number(greenShare())), 20000);
        else
            QTRY_VERIFY2_WITH_TIMEOUT(greenShare() == 0.0, qPrintable(QString::number(greenShare())), 20000);
        QVERIFY2(closer.count == 0, qPrintable(closer.seen.join(", ")));
    }

    // The frame rate and looping chosen in New Scene and in Scene Settings reach the play clock
    // at once.
    void playbackSettingsReachTheTimeline()
    {
        Watchdog watchdog("the playback settings window test", 240);
        RunningWindow w;
        QVERIFY(w.Start());
        QCOMPARE(w.ruler->GetFrameInterval(), 40);
        QVERIFY(w.ruler->IsLooping());
        auto answer = [](QString fps, bool looping, bool* answered) {
            return [fps, looping, answered](DialogNewArtworkBase* dialog) {
                *answered = true;
                dialog->Form()->comboboxPlayback->setCurrentText(fps);
                dialog->Form()->checkboxLoopAnim->setChecked(looping);
                QTest::mouseClick(dialog->Form()->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            };
        };
        bool answered = false;
        when_modal<DialogQuestion>([](DialogQuestion* question) {
            QTest::mouseClick(question->GetPushButton(DialogQuestion::NO), Qt::LeftButton);
        }, 300);
        when_modal<DialogNewArtworkBase>(answer("30", false, &answered));
        action_by_id(&w.window, "menuFile_new")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QCOMPARE(w.ruler->GetFrameInterval(), 33);
        QVERIFY(!w.ruler->IsLooping());
        QCOMPARE(w.ruler->GetClock()->loopCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(w.painter->IsArtworkInitialized(), 30000);

        answered = false;
        when_modal<DialogNewArtworkBase>(answer("24", true, &answered));
        action_by_id(&w.window, "menuTools_canvas")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QCOMPARE(w.ruler->GetFrameInterval(), 42);
        QVERIFY(w.ruler->IsLooping());
        Animation* animation = Animation::Instance();
        QCOMPARE(w.ruler->GetClock()->duration(), (animation->mMax - animation->mMin + 1) * 42);
    }
};

int main(int argc, char** argv)
{
    // A real X display when there is one (the test script starts Xvfb); else the offscreen platform.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    Application app(argc, argv);
    register_program();
    TestTimelineWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_timeline_window.moc"
