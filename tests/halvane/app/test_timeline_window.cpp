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
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/timeline/timeline_dock.h"
#include "common/qt/timeline/timeline_widget.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/register_program.h"
#include "support/modal_closer.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeLine>
#include <QTimer>
#include <QtTest>
#include <cmath>

using Ids = KestraFieldsParameterIds;

namespace
{

ParameterCoord2f* position_of(KestraFields* fields, int p)
{
    KestraField& field = fields->mFields[size_t(fields->mOrder[size_t(p)])];
    return static_cast<ParameterCoord2f*>(field.mpParameters->Get(Ids::FIELD_POS));
}

// The ruler's x of a frame, found through the widget's own mapping.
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
