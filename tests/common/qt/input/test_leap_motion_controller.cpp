/*
 * Tests LeapMotionController end to end against a local LeapService that talks to it over a web
 * socket, while a screen-sized Host widget records every mouse event the controller sends. The
 * pure helpers NormalizePoint and CursorPosition are tested directly. The other tests call Start()
 * for a fresh service and controller, push frame texts with Deliver(), and then check the real
 * pointer position, the frames emitted by FrameReceived and the recorded presses and releases.
 * write_leap_settings decides whether the controller is enabled and whether two pointables press
 * the button; PreferencesChanged() rereads those settings mid-test. init() resets the pointer,
 * modifiers and recorded events before each test, and cleanup() destroys the spy, controller and
 * service in that order.
 */
#include "common/painter/app/settings.h"
#include "common/qt/input/leap_motion_controller.h"
#include "support/drain_queues.h"
#include "support/leap_service.h"
#include "support/private_x_server.h"
#include "support/thread_sanitizer.h"
#include "support/watchdog.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWebSocket>
#include <QWidget>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

// Under the thread sanitizer the test stays offscreen (its pointer works the same): on an X display
// Qt's accessibility bridge starts a Qt DBus thread whose synchronisation the tool cannot see. The
// controller itself adds no thread.
#if defined(UNDER_THREAD_SANITIZER)
#define LEAP_TEST_OFFSCREEN 1
#endif

namespace
{
// The box of the test frames: x -100..100, y 100..300, z -100..100.
QString const BOX = QStringLiteral("{\"center\":[0,200,0],\"size\":[200,200,200]}");

// Uses QString::arg's default number form, so 200 stays "200" and -50 stays "-50".
QString vec(double x, double y, double z)
{
    return QStringLiteral("[%1,%2,%3]").arg(x).arg(y).arg(z);
}

// A pointable whose stabilized tip lies at the screen fractions fx, fy of the test box.
QString pointable(int id, int handId, double fx, double fy, double z = 0.0)
{
    // Maps fx 0..1 onto box x -100..100 and fy 0..1 onto box y 300..100, flipped because the
    // screen grows downward; fx 0.25, fy 0.5 gives [-50,200,z].
    return QStringLiteral("{\"id\":%1,\"handId\":%2,\"stabilizedTipPosition\":%3,\"tipPosition\":[1,2,3],"
                          "\"tipVelocity\":[4,5,6],\"direction\":[0,0,-1],\"length\":50.5,\"tool\":false}")
        .arg(id)
        .arg(handId)
        .arg(vec(-100.0 + 200.0 * fx, 300.0 - 200.0 * fy, z));
}

QString hand(int id)
{
    // Each field gets a distinct value, so reads_every_field can tell which field landed where.
    return QStringLiteral("{\"id\":%1,\"direction\":[0.1,0.2,0.3],\"palmNormal\":[0,-1,0],"
                          "\"palmPosition\":[1,2,3],\"stabilizedPalmPosition\":[4,5,6],\"palmVelocity\":[7,8,9],"
                          "\"sphereCenter\":[10,11,12],\"sphereRadius\":80.25}")
        .arg(id);
}

QString frame(QStringList const& pointables, QStringList const& hands = {}, QString const& extra = QString())
{
    // The multi-argument arg() fills all four places in one pass, so text inside a hand or
    // pointable is never substituted again; extra is inserted raw after the pointables array and
    // must start with its own comma.
    return QStringLiteral("{\"id\":77,\"timestamp\":123456,\"interactionBox\":%1,\"hands\":[%2],\"pointables\":[%3]%4}")
        .arg(BOX, hands.join(','), pointables.join(','), extra);
}

QList<int> hand_counts(Leap::Frame const& f)
{
    // Gives each hand's pointableCount in the frame's hand order, so the tests can compare whole
    // lists.
    QList<int> counts;
    for (Leap::Hand const& h : f.hands)
        counts.append(h.pointableCount);
    return counts;
}

bool is_cleared(Leap::Frame const& f)
{
    Leap::Vector const& c = f.interactionBox.center;
    Leap::Vector const& s = f.interactionBox.size;
    // The state GetFrame() is expected to hold after a text that cannot be read: a unit box at the
    // origin, no pointables or hands, minZPointable -1 and twoPointables 0.
    return c.x == 0 && c.y == 0 && c.z == 0 && s.x == 1 && s.y == 1 && s.z == 1 && f.pointables.empty()
           && f.hands.empty() && f.minZPointable == -1 && f.twoPointables == 0;
}

void write_leap_settings(QString const& enabled, QString const& mousePress)
{
    // Both values are stored as strings under the leap group and synced, so a controller built
    // afterwards, or told PreferencesChanged(), reads them.
    Settings settings;
    settings.beginGroup(QStringLiteral("leap"));
    settings.setValue(QStringLiteral("enabled"), enabled);
    settings.setValue(QStringLiteral("mouse_press"), mousePress);
    settings.endGroup();
    settings.sync();
}

// The host widget: covers the screen and records the mouse events it is sent.
class Host : public QWidget
{
public:
    // A copy of the event's fields, taken inside the handler, because the QMouseEvent is only
    // valid during delivery.
    struct Event
    {
        QEvent::Type type;
        QPoint pos;
        QPoint globalPos;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };
    QList<Event> mEvents;

    // Counts recorded events of one type; tests that see several presses and releases check totals
    // rather than positions.
    int Count(QEvent::Type type) const
    {
        int n = 0;
        for (Event const& e : mEvents)
            n += e.type == type ? 1 : 0;
        return n;
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { Record(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Record(e); }

private:
    void Record(QMouseEvent* e)
    {
        mEvents.append({e->type(), e->pos(), e->globalPos(), e->button(), e->buttons(), e->modifiers()});
    }
};
} // namespace

class TestLeapMotionController : public QObject
{
    Q_OBJECT

private:
    // mpHost lives for the whole run, from initTestCase to cleanupTestCase; service, controller
    // and spy are rebuilt by Start and dropped by cleanup in every test.
    std::unique_ptr<Host> mpHost;
    std::unique_ptr<LeapService> mpService;
    std::unique_ptr<LeapMotionController> mpController;
    std::unique_ptr<QSignalSpy> mpFrames;
    // Raised by a slot on the controller's socket; Deliver waits for it to rise.
    int mTextFrames = 0;

    QRect Screen() const { return QGuiApplication::primaryScreen()->geometry(); }

    // Starts a service and a controller connected to it.
    bool Start(QString const& mousePress)
    {
        // The settings are written before the controller is built, so it starts with enabled set
        // to 1 and the given mouse_press value.
        write_leap_settings("1", mousePress);
        mpService = std::make_unique<LeapService>();
        if (!mpService->Listen())
            return false;
        mpController = std::make_unique<LeapMotionController>(mpHost.get(), mpService->Port());
        // The spy is created before any frame is sent, so its count covers every frame the test
        // delivers.
        mpFrames = std::make_unique<QSignalSpy>(mpController.get(), &LeapMotionController::FrameReceived);
        // Counted after the controller has handled each text frame.
        QWebSocket* socket = mpController->findChild<QWebSocket*>();
        if (!socket)
            return false;
        connect(socket, &QWebSocket::textFrameReceived, this, [this] { ++mTextFrames; });
        // The first message the controller sends is its gestures request, so waiting for one
        // message means the link works in both directions before the test goes on.
        return mpService->WaitForConnections(1) && mpService->WaitForMessages(1);
    }

    // Sends a text and waits until the controller has been given it.
    bool Deliver(QString const& text)
    {
        // Pumps events in 5 ms slices for up to 10 s; returns false if the send fails or no text
        // frame arrives in time.
        int const before = mTextFrames;
        if (!mpService->Send(text))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (mTextFrames == before && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return mTextFrames > before;
    }

    // The keyboard state as Qt keeps it from the last key event.
    bool HoldModifiers(Qt::KeyboardModifiers modifiers)
    {
        // Sending a Shift key event that carries these modifiers updates what keyboardModifiers()
        // reports; the return value tells whether the new state took.
        QTest::keyPress(mpHost.get(), Qt::Key_Shift, modifiers);
        return QGuiApplication::keyboardModifiers() == modifiers;
    }

    // The pixel at the fractions of the screen, 1 being its last pixel.
    QPoint At(double fx, double fy) const
    {
        QRect const s = Screen();
        // Clamps to the last pixel so that a fraction of 1 stays on screen: on 1920x1080, At(1, 1)
        // is (1919, 1079) and At(0.5, 0.25) is (960, 270).
        return s.topLeft() + QPoint(std::min(int(s.width() * fx), s.width() - 1),
                                    std::min(int(s.height() * fy), s.height() - 1));
    }

private slots:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, away from the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("Brastwick");
        QCoreApplication::setApplicationName("test_leap_motion_controller");
        // QSignalSpy can only keep the Frame argument of FrameReceived once its metatype is
        // registered.
        qRegisterMetaType<Leap::Frame>("Leap::Frame");
#ifndef LEAP_TEST_OFFSCREEN
        // On the private X server the screen must be exactly the size main() asks for, because the
        // expected pixels are computed from it.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QCOMPARE(Screen(), QRect(0, 0, 1920, 1080));
#endif
        mpHost = std::make_unique<Host>();
        // The host covers the whole screen, so any pointer position lands on a widget that records
        // events.
        mpHost->setGeometry(Screen());
        mpHost->show();
        QVERIFY(QTest::qWaitForWindowExposed(mpHost.get()));
    }

    void init()
    {
        mTextFrames = 0;
        mpHost->mEvents.clear();
        // A Shift press and release with no modifiers clears the modifier state Qt kept from the
        // previous test.
        HoldModifiers(Qt::NoModifier);
        QTest::keyRelease(mpHost.get(), Qt::Key_Shift, Qt::NoModifier);
        QCursor::setPos(Screen().topLeft() + QPoint(100, 100));
    }

    void cleanup()
    {
        // The spy goes before the controller it watches, and the controller before the service it
        // is connected to.
        mpFrames.reset();
        mpController.reset();
        mpService.reset();
    }

    void cleanupTestCase() { mpHost.reset(); }

    // ---- pure parts ------------------------------------------------------------------------------

    void normalizes_points_data()
    {
        QTest::addColumn<float>("px");
        QTest::addColumn<float>("py");
        QTest::addColumn<float>("pz");
        QTest::addColumn<float>("nx");
        QTest::addColumn<float>("ny");
        QTest::addColumn<float>("nz");
        QTest::newRow("center") << 0.0f << 200.0f << 0.0f << 0.5f << 0.5f << 0.5f;
        QTest::newRow("top face") << 0.0f << 300.0f << 0.0f << 0.5f << 0.0f << 0.5f;
        QTest::newRow("below the box") << 0.0f << 0.0f << 0.0f << 0.5f << 1.5f << 0.5f;
        QTest::newRow("left back corner") << -100.0f << 100.0f << -100.0f << 0.0f << 1.0f << 0.0f;
        QTest::newRow("right of the box") << 150.0f << 250.0f << 50.0f << 1.25f << 0.25f << 0.75f;
    }
    void normalizes_points()
    {
        QFETCH(float, px);
        QFETCH(float, py);
        QFETCH(float, pz);
        QFETCH(float, nx);
        QFETCH(float, ny);
        QFETCH(float, nz);
        // Each axis is (p - centre) / size + 0.5, with y flipped and no clamping: y 300 gives 0, y
        // 0 gives 1.5, and x 150 gives 150 / 200 + 0.5 = 1.25.
        Leap::InteractionBox box{{0.0f, 200.0f, 0.0f}, {200.0f, 200.0f, 200.0f}};
        Leap::Vector const n = Leap::NormalizePoint(box, {px, py, pz});
        QCOMPARE(n.x, nx);
        QCOMPARE(n.y, ny);
        QCOMPARE(n.z, nz);
    }

    void zero_sized_box_gives_no_finite_point()
    {
        Leap::InteractionBox box{{0.0f, 200.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        // A zero-sized box divides by zero, so the normalized point is not finite.
        Leap::Vector const n = Leap::NormalizePoint(box, {0.0f, 200.0f, 0.0f});
        QVERIFY(!std::isfinite(n.x) && !std::isfinite(n.y));
        QPoint p(-1, -1);
        // CursorPosition refuses such a point and leaves the output untouched.
        QVERIFY(!Leap::CursorPosition(QRect(0, 0, 1920, 1080), n, &p));
        QCOMPARE(p, QPoint(-1, -1));
    }

    void places_cursor_on_screen_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<float>("nx");
        QTest::addColumn<float>("ny");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<QPoint>("expected");

        float const inf = std::numeric_limits<float>::infinity();
        float const nan = std::numeric_limits<float>::quiet_NaN();
        QRect const hd(0, 0, 1920, 1080);
        // The result is the screen origin plus the fraction times the size, clamped into the
        // screen: 0.5 * 1920 = 960 and 0.25 * 1080 = 270.
        QTest::newRow("quarter") << hd << 0.5f << 0.25f << true << QPoint(960, 270);
        QTest::newRow("left of the screen") << hd << -0.1f << 0.5f << true << QPoint(0, 540);
        QTest::newRow("far corner") << hd << 1.0f << 1.0f << true << QPoint(1919, 1079);
        // Huge values clamp to the nearest edge pixel instead of overflowing an int.
        QTest::newRow("huge") << hd << 1e30f << -1e30f << true << QPoint(1919, 0);
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << 0.5f << 0.5f << true << QPoint(2560, 512);
        QTest::newRow("second screen, left of it")
            << QRect(1920, 0, 1280, 1024) << -0.5f << 0.0f << true << QPoint(1920, 0);
        // For a screen at (-1280, -200): -1280 + 0.25 * 1280 = -960 and -200 + 0.75 * 1024 = 568.
        QTest::newRow("screen above left") << QRect(-1280, -200, 1280, 1024) << 0.25f << 0.75f << true
                                           << QPoint(-960, 568);
        // NaN or infinite fractions, or an empty screen rectangle, make CursorPosition return
        // false.
        QTest::newRow("nan") << hd << nan << 0.5f << false << QPoint();
        QTest::newRow("infinite x") << hd << inf << 0.5f << false << QPoint();
        QTest::newRow("infinite y") << hd << 0.5f << -inf << false << QPoint();
        QTest::newRow("no screen") << QRect() << 0.5f << 0.5f << false << QPoint();
    }
    void places_cursor_on_screen()
    {
        QFETCH(QRect, screen);
        QFETCH(float, nx);
        QFETCH(float, ny);
        QFETCH(bool, moves);
        QFETCH(QPoint, expected);
        QPoint p;
        QCOMPARE(Leap::CursorPosition(screen, {nx, ny, 0.5f}, &p), moves);
        if (moves)
            QCOMPARE(p, expected);
    }

    // ---- against the service ---------------------------------------------------------------------

    void connects_on_loopback_and_asks_for_gestures()
    {
        Watchdog watchdog("connect");
        QVERIFY(Start("0"));
        // The controller opens /v2.json from a loopback address and asks for gestures as its first
        // message.
        QCOMPARE(mpService->mReceived, QStringList{"{\"enableGestures\": true}"});
        QCOMPARE(mpService->mRequestPath, QString("/v2.json"));
        QVERIFY(mpService->mPeerAddress.isLoopback());
        QVERIFY(mpController->IsEnabled());

        // Without a port the service's own.
        LeapMotionController standard(mpHost.get());
        QWebSocket* socket = standard.findChild<QWebSocket*>();
        QVERIFY(socket);
        // The default URL is the loopback address on the service's standard port.
        QCOMPARE(socket->requestUrl(), QUrl("ws://127.0.0.1:6437/v2.json"));
        // The socket's incoming size cap comes from the controller's constant; the oversized row
        // in refuses_damaged_frames relies on it.
        QCOMPARE(socket->maxAllowedIncomingMessageSize(), quint64(LeapMotionController::MAX_MESSAGE_SIZE));
    }

    void reads_frames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pointables");
        QTest::addColumn<int>("minZ");
        QTest::addColumn<int>("two");
        QTest::addColumn<QList<int>>("counts");

        // minZ is the index of the pointable with the smallest z, two is 1 only when exactly two
        // pointables are present, and counts gives each hand's pointables matched by handId.
        QTest::newRow("one") << frame({pointable(1, 5, 0.5, 0.5)}, {hand(5)}) << 1 << 0 << 0 << QList<int>{1};
        QTest::newRow("two") << frame({pointable(1, 5, 0.5, 0.5), pointable(2, 5, 0.2, 0.2)}, {hand(5)}) << 2 << 0
                             << 1 << QList<int>{2};
        QTest::newRow("three") << frame({pointable(1, 5, 0.5, 0.5, 3), pointable(2, 6, 0.2, 0.2, 2),
                                         pointable(3, 6, 0.1, 0.1, 1)},
                                        {hand(5), hand(6)})
                               << 3 << 2 << 0 << QList<int>{1, 2};
        // With z values 5, -3, -3, the first -3 wins, at index 1.
        QTest::newRow("ties keep the earlier")
            << frame({pointable(1, 5, 0.5, 0.5, 5), pointable(2, 5, 0.5, 0.5, -3), pointable(3, 5, 0.5, 0.5, -3)},
                     {hand(5)})
            << 3 << 1 << 0 << QList<int>{3};
        // Two hands with the same id: every pointable is counted on the later one, giving {0, 2}.
        QTest::newRow("same hand id twice: the later counts")
            << frame({pointable(1, 4, 0.5, 0.5), pointable(2, 4, 0.5, 0.5)}, {hand(4), hand(4)}) << 2 << 0 << 1
            << QList<int>{0, 2};
        QTest::newRow("no hand") << frame({pointable(1, -1, 0.5, 0.5)}, {hand(0)}) << 1 << 0 << 0 << QList<int>{0};
        // A pointable whose handId matches no hand adds to no count, yet still counts toward the
        // two-pointable total.
        QTest::newRow("unknown hand counts for none")
            << frame({pointable(1, 9, 0.5, 0.5), pointable(2, 3, 0.5, 0.5)}, {hand(3), hand(4)}) << 2 << 0 << 1
            << QList<int>{1, 0};
        QTest::newRow("hands without pointables") << frame({}, {hand(1)}) << 0 << -1 << 0 << QList<int>{0};
        // An object without fields, or a top-level array, still emits exactly one empty frame.
        QTest::newRow("empty object") << "{}" << 0 << -1 << 0 << QList<int>();
        QTest::newRow("not an object") << "[1,2]" << 0 << -1 << 0 << QList<int>();
    }
    void reads_frames()
    {
        QFETCH(QString, text);
        QFETCH(int, pointables);
        QFETCH(int, minZ);
        QFETCH(int, two);
        QFETCH(QList<int>, counts);
        Watchdog watchdog("reads_frames");
        QVERIFY(Start("0"));

        QVERIFY(Deliver(text));
        QCOMPARE(mpFrames->count(), 1);
        Leap::Frame const f = mpFrames->at(0).at(0).value<Leap::Frame>();
        QCOMPARE(int(f.pointables.size()), pointables);
        QCOMPARE(f.minZPointable, minZ);
        QCOMPARE(f.twoPointables, two);
        QCOMPARE(hand_counts(f), counts);
        // GetFrame() holds the same last frame that the signal carried.
        QCOMPARE(hand_counts(mpController->GetFrame()), counts);
    }

    void reads_every_field()
    {
        Watchdog watchdog("fields");
        QVERIFY(Start("0"));
        // The ids 3.9 and -3.9 check truncation, and the second hand has only an id, so its
        // vectors must read as zero.
        QString const text = "{\"interactionBox\":{\"center\":[1,2,3],\"size\":[4,5,6]},\"hands\":[" + hand(7)
                             + ",{\"id\":-3.9}],\"pointables\":[{\"id\":3.9,\"handId\":7,\"length\":12.5,"
                               "\"stabilizedTipPosition\":[1,2,3],\"tipPosition\":[4,5,6],\"tipVelocity\":[7,8,9],"
                               "\"direction\":[0,0,-1]}],\"gestures\":[]}";
        QVERIFY(Deliver(text));
        QCOMPARE(mpFrames->count(), 1);
        Leap::Frame const f = mpController->GetFrame();
        QCOMPARE(f.interactionBox.center.z, 3.0f);
        QCOMPARE(f.interactionBox.size.y, 5.0f);
        QCOMPARE(int(f.hands.size()), 2);
        Leap::Hand const& h = f.hands[0];
        QCOMPARE(h.id, 7);
        QCOMPARE(h.direction.y, 0.2f);
        QCOMPARE(h.palmNormal.y, -1.0f);
        QCOMPARE(h.palmPosition.x, 1.0f);
        QCOMPARE(h.stabilizedPalmPosition.z, 6.0f);
        QCOMPARE(h.palmVelocity.y, 8.0f);
        QCOMPARE(h.sphereCenter.x, 10.0f);
        QCOMPARE(h.sphereRadius, 80.25f);
        // One, because the single pointable's handId 7 matches hands[0].
        QCOMPARE(h.pointableCount, 1);
        // Ids truncate toward zero; missing vectors are zero.
        QCOMPARE(f.hands[1].id, -3);
        QCOMPARE(f.hands[1].palmNormal.x, 0.0f);
        Leap::Pointable const& p = f.pointables[0];
        QCOMPARE(p.id, 3);
        QCOMPARE(p.handId, 7);
        QCOMPARE(p.length, 12.5f);
        QCOMPARE(p.tipPosition.y, 5.0f);
        QCOMPARE(p.tipVelocity.z, 9.0f);
        QCOMPARE(p.direction.z, -1.0f);
    }

    void moves_cursor_with_foremost_pointable()
    {
        Watchdog watchdog("move");
        QVERIFY(Start("0"));
        // The nearer pointable (smaller z) leads.
        QVERIFY(Deliver(frame({pointable(1, 5, 0.1, 0.1, 20), pointable(2, 5, 0.5, 0.25, -20)})));
        // The foremost tip is normalized through the box and placed on the screen, which gives the
        // pixel At() computes.
        QCOMPARE(QCursor::pos(), At(0.5, 0.25));
        // No pointable: the pointer stays.
        QVERIFY(Deliver(frame({})));
        QCOMPARE(QCursor::pos(), At(0.5, 0.25));
        QVERIFY(Deliver(frame({pointable(1, 5, 0.25, 0.5)})));
        QCOMPARE(QCursor::pos(), At(0.25, 0.5));
        QCOMPARE(mpFrames->count(), 3);
        // With mouse_press off, moving the pointer sends no mouse events.
        QCOMPARE(mpHost->mEvents.size(), 0);
    }

    void presses_and_releases_by_frames()
    {
        Watchdog watchdog("press by frames");
        QVERIFY(Start("1"));
        QString const two = frame({pointable(1, 5, 0.5, 0.5), pointable(2, 5, 0.6, 0.6, 10)});
        QString const one = frame({pointable(1, 5, 0.25, 0.5)});

        // With mouse_press on, two pointables press at the foremost tip's place: pointable 1 has z
        // 0 against 10, so the press lands at (0.5, 0.5).
        QVERIFY(Deliver(two));
        QVERIFY(mpController->IsPressed());
        QCOMPARE(mpController->GetPressOrigin(), EventOrigin::LEAP);
        QCOMPARE(mpHost->mEvents.size(), 1);
        Host::Event const press = mpHost->mEvents.at(0);
        QCOMPARE(press.type, QEvent::MouseButtonPress);
        QCOMPARE(press.globalPos, At(0.5, 0.5));
        // pos is in host coordinates; mapFromGlobal keeps the check exact whatever offset the
        // window has.
        QCOMPARE(press.pos, mpHost->mapFromGlobal(At(0.5, 0.5)));
        QCOMPARE(press.button, Qt::LeftButton);
        QCOMPARE(press.buttons, Qt::MouseButtons(Qt::LeftButton));
        QCOMPARE(press.modifiers, Qt::KeyboardModifiers(Qt::NoModifier));

        // Held: more frames with two or more press nothing more.
        QVERIFY(Deliver(frame({pointable(1, 5, 0.5, 0.5), pointable(2, 5, 0.5, 0.5), pointable(3, 5, 0.5, 0.5)})));
        QVERIFY(Deliver(two));
        QCOMPARE(mpHost->mEvents.size(), 1);

        // Shift alone holds the press through a frame with one pointable.
        QVERIFY(HoldModifiers(Qt::ShiftModifier));
        QVERIFY(Deliver(one));
        QVERIFY(mpController->IsPressed());
        QCOMPARE(mpHost->mEvents.size(), 1);

        // More keys than Shift: released, where the pointer now is.
        QVERIFY(HoldModifiers(Qt::ShiftModifier | Qt::ControlModifier));
        QVERIFY(Deliver(one));
        QVERIFY(!mpController->IsPressed());
        QCOMPARE(mpHost->mEvents.size(), 2);
        Host::Event const release = mpHost->mEvents.at(1);
        QCOMPARE(release.type, QEvent::MouseButtonRelease);
        QCOMPARE(release.globalPos, At(0.25, 0.5));
        QCOMPARE(release.button, Qt::LeftButton);
        QCOMPARE(release.buttons, Qt::MouseButtons(Qt::NoButton));

        // An empty object releases too, and is passed on with a zero box.
        QVERIFY(HoldModifiers(Qt::NoModifier));
        QVERIFY(Deliver(two));
        QVERIFY(mpController->IsPressed());
        // The frame emitted for {} carries a zero-sized box at the origin, unlike the unit box
        // that GetFrame() holds after an unreadable text.
        QVERIFY(Deliver("{}"));
        QVERIFY(!mpController->IsPressed());
        QCOMPARE(mpHost->Count(QEvent::MouseButtonPress), 2);
        QCOMPARE(mpHost->Count(QEvent::MouseButtonRelease), 2);
        Leap::Frame const last = mpFrames->last().at(0).value<Leap::Frame>();
        QCOMPARE(last.interactionBox.size.x, 0.0f);
        QCOMPARE(last.interactionBox.center.y, 0.0f);
    }

    void press_ends_only_by_its_origin()
    {
        Watchdog watchdog("origins");
        QVERIFY(Start("1"));
        QString const one = frame({pointable(1, 5, 0.5, 0.5)});
        QVERIFY(Deliver(one));

        // A keyboard press is not released by frames, nor by a release of the other origin.
        mpController->SimulateMousePress(EventOrigin::KEYBOARD);
        QVERIFY(mpController->IsPressed());
        QVERIFY(Deliver(one));
        mpController->SimulateMouseRelease(EventOrigin::LEAP);
        QVERIFY(mpController->IsPressed());
        mpController->SimulateMouseRelease(EventOrigin::KEYBOARD);
        QVERIFY(!mpController->IsPressed());

        // A press of the frames is not released by Shift.
        write_leap_settings("1", "0");
        // PreferencesChanged() rereads the settings just written, and mouse_press 0 switches off
        // pressing by pointables.
        mpController->PreferencesChanged();
        QVERIFY(!mpController->IsMousePress());
        mpController->SimulateMousePress(EventOrigin::LEAP);
        QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
        // The key release is reported as handled, yet it does not end a press of the other origin.
        QVERIFY(mpController->HandleKeyRelease(&shiftUp));
        QVERIFY(mpController->IsPressed());
        mpController->SimulateMouseRelease(EventOrigin::LEAP);
        // Two presses and two releases in all: one pair for each origin.
        QCOMPARE(mpHost->Count(QEvent::MouseButtonPress), 2);
        QCOMPARE(mpHost->Count(QEvent::MouseButtonRelease), 2);
    }

    // The widget that took the press may be gone by the release: the release goes to the widget
    // under the pointer instead (run under the address sanitizer).
    void release_after_pressed_widget_is_gone()
    {
        Watchdog watchdog("gone");
        QVERIFY(Start("0"));
        QCursor::setPos(At(0.5, 0.5));
        // A second screen-sized widget is raised over the host and takes the press.
        auto cover = std::make_unique<Host>();
        cover->setGeometry(Screen());
        cover->show();
        QVERIFY(QTest::qWaitForWindowExposed(cover.get()));
        cover->raise();
        // Raising goes through the window system, so the test polls until the cover is really
        // under the pointer.
        QTRY_COMPARE(QApplication::widgetAt(QCursor::pos()), static_cast<QWidget*>(cover.get()));

        mpController->SimulateMousePress(EventOrigin::KEYBOARD);
        QVERIFY(mpController->IsPressed());
        QCOMPARE(cover->Count(QEvent::MouseButtonPress), 1);
        // The cover is destroyed while the press is still held; QTRY then waits until the host is
        // under the pointer again.
        cover.reset();
        QTRY_COMPARE(QApplication::widgetAt(QCursor::pos()), static_cast<QWidget*>(mpHost.get()));

        mpController->SimulateMouseRelease(EventOrigin::KEYBOARD);
        QVERIFY(!mpController->IsPressed());
        // The release reaches the host, the widget now under the pointer.
        QCOMPARE(mpHost->Count(QEvent::MouseButtonRelease), 1);
    }

    void shift_presses_and_releases()
    {
        Watchdog watchdog("shift");
        QVERIFY(Start("0"));
        QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        // The autorepeat flag is set on this one; a repeated Shift must not press again.
        QKeyEvent shiftRepeat(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), true);
        QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
        QKeyEvent otherKey(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);

        // The last frame has no pointable: nothing.
        QVERIFY(Deliver(frame({})));
        // The last frame has no pointable, so Shift is not taken; HandleKeyPress returns true only
        // when it acts on the key.
        QVERIFY(!mpController->HandleKeyPress(&shiftDown));

        QVERIFY(Deliver(frame({pointable(1, 5, 0.5, 0.5)})));
        // Keys other than Shift are never taken.
        QVERIFY(!mpController->HandleKeyPress(&otherKey));
        QVERIFY(mpController->HandleKeyPress(&shiftDown));
        QVERIFY(mpController->IsPressed());
        QCOMPARE(mpController->GetPressOrigin(), EventOrigin::KEYBOARD);
        QVERIFY(!mpController->HandleKeyPress(&shiftRepeat));
        QCOMPARE(mpHost->Count(QEvent::MouseButtonPress), 1);
        // Frames do not end it.
        QVERIFY(Deliver(frame({pointable(1, 5, 0.5, 0.5)})));
        QVERIFY(mpController->IsPressed());
        QVERIFY(mpController->HandleKeyRelease(&shiftUp));
        QVERIFY(!mpController->IsPressed());
        QCOMPARE(mpHost->Count(QEvent::MouseButtonRelease), 1);

        // With the pointables pressing, Shift is left alone.
        write_leap_settings("1", "1");
        mpController->PreferencesChanged();
        // With pointables doing the pressing, Shift is not handled; with the controller disabled,
        // it is not handled either.
        QVERIFY(!mpController->HandleKeyPress(&shiftDown));
        // Disabled: nothing.
        write_leap_settings("0", "0");
        mpController->PreferencesChanged();
        QVERIFY(!mpController->HandleKeyPress(&shiftDown));
    }

    void disabling_closes_and_enabling_connects_again()
    {
        Watchdog watchdog("enable");
        QVERIFY(Start("0"));
        write_leap_settings("0", "0");
        mpController->PreferencesChanged();
        QVERIFY(!mpController->IsEnabled());
        // Disabling closes the connection, and the service sees it go.
        QVERIFY(mpService->WaitForDisconnections(1));
        // Unchanged preferences change nothing: once the closed socket is down, none of the
        // controller's opens again.
        mpController->PreferencesChanged();
        // Lets the events queued by the close run before the sockets are inspected.
        drain_gui_queue();
        auto unconnected = [this] {
            for (QWebSocket const* socket : mpController->findChildren<QWebSocket*>())
                if (socket->state() != QAbstractSocket::UnconnectedState)
                    return false;
            return true;
        };
        // Polls until every socket the controller owns is unconnected, then confirms the service
        // saw only the first connection.
        QTRY_VERIFY(unconnected());
        QCOMPARE(mpService->mConnections, 1);

        write_leap_settings("1", "1");
        mpController->PreferencesChanged();
        QVERIFY(mpController->IsEnabled());
        QVERIFY(mpController->IsMousePress());
        // Enabling again makes a second connection, whose first message repeats the gestures
        // request.
        QVERIFY(mpService->WaitForConnections(2));
        QVERIFY(mpService->WaitForMessages(2));
        QCOMPARE(mpService->mReceived.at(1), QString("{\"enableGestures\": true}"));
        // Frames arrive again, once each.
        QVERIFY(Deliver(frame({pointable(1, 5, 0.5, 0.5)})));
        // The spy has counted nothing since Start, so a count of 1 shows the frame was not
        // delivered twice.
        QCOMPARE(mpFrames->count(), 1);
    }

    void mouse_press_preference_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("on");
        // Only the exact text 1 turns the option on; "true" and an empty value both count as off.
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("empty") << "" << false;
    }
    void mouse_press_preference()
    {
        QFETCH(QString, stored);
        QFETCH(bool, on);
        write_leap_settings("0", stored);
        // Built disabled, on port 1 with no service listening; only its reading of the preferences
        // is checked.
        LeapMotionController controller(mpHost.get(), 1);
        QCOMPARE(controller.IsMousePress(), on);
        QVERIFY(!controller.IsEnabled());
    }

    // ---- damaged input ---------------------------------------------------------------------------

    void refuses_damaged_frames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closes");

        // Each would press with two pointables far from the pointer, were it read.
        QString const two = frame({pointable(1, 5, 0.75, 0.75), pointable(2, 5, 0.8, 0.8)});
        QString flipped = two;
        // XOR with 1 turns the final brace into another character, so the object never closes.
        flipped[flipped.size() - 1] = QChar(flipped.at(flipped.size() - 1).unicode() ^ 0x01);
        QTest::newRow("truncated") << two.left(two.size() - 2) << false;
        QTest::newRow("cut in a string") << two.left(40) << false;
        QTest::newRow("bit-flipped") << flipped << false;
        QTest::newRow("not json") << "<html><body>no</body></html>" << false;
        QTest::newRow("null") << "null" << false;
        QTest::newRow("empty") << "" << false;
        // 600 levels is past the decoder's limit of 512.
        QTest::newRow("nesting past the limit")
            << frame({pointable(1, 5, 0.75, 0.75), pointable(2, 5, 0.8, 0.8)},
                     {}, ",\"deep\":" + QString("[").repeated(600) + QString("]").repeated(600))
            << false;
        // A padding of 2 * 1024 * 1024 characters; this row expects the controller to close the
        // connection instead of reading the frame.
        QTest::newRow("oversized")
            << frame({pointable(1, 5, 0.75, 0.75), pointable(2, 5, 0.8, 0.8)}, {},
                     ",\"pad\":\"" + QString(2 * 1024 * 1024, QChar('a')) + "\"")
            << true;
    }
    void refuses_damaged_frames()
    {
        QFETCH(QString, text);
        QFETCH(bool, closes);
        Watchdog watchdog("damaged");
        QVERIFY(Start("1"));
        // A readable frame comes first, so the checks below can tell that the damaged text
        // replaced it with a cleared frame rather than being skipped.
        QVERIFY(Deliver(frame({pointable(1, 5, 0.25, 0.25)})));
        QPoint const before = QCursor::pos();
        QVERIFY(!mpController->GetFrame().pointables.empty());

        if (closes) {
            // One frame on the wire, larger than the client takes: it closes the connection
            // instead of reading it.
            int const textFrames = mTextFrames;
            QVERIFY(mpService->Send(text));
            QElapsedTimer timer;
            timer.start();
            // Waits up to 30 s for either the disconnection or, should the frame be read after
            // all, a new text frame.
            while (mpService->mDisconnections == 0 && mTextFrames == textFrames && timer.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } else {
            QVERIFY(Deliver(text));
        }
        // Only the first good frame was emitted. The damaged texts emitted nothing, yet they
        // cleared GetFrame() and pressed nothing, even though each held two pointables.
        QCOMPARE(mpFrames->count(), 1);
        QCOMPARE(QCursor::pos(), before);
        QVERIFY(!mpController->IsPressed());
        QCOMPARE(mpHost->mEvents.size(), 0);
        QVERIFY(is_cleared(mpController->GetFrame()));
        if (closes)
            QCOMPARE(mpService->mDisconnections, 1);
    }

    void checks_values_before_moving_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("moves");
        // Fractions of the screen, 1 being its last pixel.
        QTest::addColumn<QPointF>("expected");

        // In every row the ids lie far outside int range, so moving must not depend on converting
        // them.
        auto tip = [](QString const& tipText, QString const& box = BOX) {
            return "{\"interactionBox\":" + box + ",\"pointables\":[{\"id\":1,\"handId\":1e300,"
                   "\"stabilizedTipPosition\":" + tipText + "}],\"hands\":[{\"id\":-1e300}]}";
        };
        // Missing components read as 0, so the tip is (0, 0, 0): x fraction 0.5, and y (300 - 0) /
        // 200 = 1.5, clamped to the last row, giving (0.5, 1).
        QTest::newRow("short vector") << tip("[0]") << true << QPointF(0.5, 1);
        QTest::newRow("empty vector") << tip("[]") << true << QPointF(0.5, 1);
        QTest::newRow("null vector") << tip("null") << true << QPointF(0.5, 1);
        // Text elements convert: "200" reads as 200, while "a" and null read as 0, which puts the
        // tip at the box centre.
        QTest::newRow("text elements") << tip("[\"a\",\"200\",null]") << true << QPointF(0.5, 0.5);
        QTest::newRow("vector an object") << tip("{\"x\":1}") << true << QPointF(0.5, 1);
        // Huge but finite tips clamp to the screen corners.
        QTest::newRow("huge finite") << tip("[1e30,-1e30,0]") << true << QPointF(1, 1);
        QTest::newRow("huge negative") << tip("[-1e30,1e30,0]") << true << QPointF(0, 0);
        // 1e300 is beyond float range and becomes infinite, so nothing moves; the row for 1e400
        // expects the centre, which means it reads as x 0.
        QTest::newRow("beyond float") << tip("[1e300,200,0]") << false << QPointF();
        QTest::newRow("beyond double") << tip("[1e400,200,0]") << true << QPointF(0.5, 0.5);
        // A box with a zero extent, a box that is a list, or no box at all leaves the pointer
        // where it was.
        QTest::newRow("zero box") << tip("[0,200,0]", "{\"center\":[0,200,0],\"size\":[0,0,0]}") << false
                                  << QPointF();
        QTest::newRow("zero width") << tip("[0,200,0]", "{\"center\":[0,200,0],\"size\":[0,200,200]}") << false
                                    << QPointF();
        QTest::newRow("box a list") << tip("[0,200,0]", "[1,2]") << false << QPointF();
        QTest::newRow("no box") << tip("[0,200,0]", "null") << false << QPointF();
        QTest::newRow("pointables a string")
            << "{\"interactionBox\":" + BOX + ",\"pointables\":\"abc\"}" << false << QPointF();
        // A bare number in pointables still counts as a pointable whose tip is all zero.
        QTest::newRow("pointable a number") << "{\"interactionBox\":" + BOX + ",\"pointables\":[5]}" << true
                                            << QPointF(0.5, 1);
        QTest::newRow("hands a number") << "{\"interactionBox\":" + BOX + ",\"hands\":7,\"pointables\":[]}" << false
                                        << QPointF();
    }
    void checks_values_before_moving()
    {
        QFETCH(QString, text);
        QFETCH(bool, moves);
        QFETCH(QPointF, expected);
        Watchdog watchdog("values");
        QVERIFY(Start("0"));
        QPoint const start(100, 100);
        QCursor::setPos(start);

        QVERIFY(Deliver(text));
        QCOMPARE(mpFrames->count(), 1);
        // The start position is also where a refused frame must leave the pointer.
        QCOMPARE(QCursor::pos(), moves ? At(expected.x(), expected.y()) : start);
    }

    // Mutated frames through the socket: the pointer never leaves the screen and nothing breaks.
    void damaged_stream_keeps_pointer_on_screen()
    {
        Watchdog watchdog("stream", 300);
        QVERIFY(Start("1"));
        QString const samples[] = {
            frame({pointable(1, 5, 0.25, 0.5, 3), pointable(2, 6, 0.75, 0.5, -3)}, {hand(5), hand(6)}),
            frame({pointable(1, 5, 0.5, 0.5)}, {hand(5)}),
        };
        std::mt19937 random(41);
        auto below = [&random](int n) { return int(random() % unsigned(n)); };
        QRect const screen = Screen();
        int parsed = 0;
        for (int i = 0; i < 2000; ++i) {
            QString text = samples[i % 2];
            // Every third text is truncated; the others get one to three flips of bits 0 to 6,
            // masked so the character stays below 128.
            if (i % 3 == 0) {
                text.truncate(below(text.size() + 1));
            } else {
                int const flips = 1 + below(3);
                for (int f = 0; f < flips; ++f) {
                    int const at = below(text.size());
                    text[at] = QChar(ushort((text.at(at).unicode() ^ (1u << below(7))) & 0x7F));
                }
            }
            int const framesBefore = mpFrames->count();
            QVERIFY(Deliver(text));
            // Only texts that parsed emit a frame, so the difference counts successful parses.
            parsed += mpFrames->count() - framesBefore;
            // Every delivery, parsed or not, must leave the pointer inside the screen rectangle.
            QVERIFY2(screen.contains(QCursor::pos()), qPrintable(text));
        }
        // Some mutations still parse: both paths ran.
        QVERIFY(parsed > 0);
        QVERIFY(parsed < 2000);
    }
};

int main(int argc, char** argv)
{
#ifndef LEAP_TEST_OFFSCREEN
    // Moves the real pointer: on a server of its own, never the user's display.
    PrivateXServer xServer("1920x1080x24");
#endif
    // As locals, the application is built after xServer and destroyed before it.
    QApplication app(argc, argv);
    TestLeapMotionController test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_leap_motion_controller.moc"
