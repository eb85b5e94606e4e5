/*
 * Connects to the local Leap Motion service over a WebSocket and turns its frames into pointer
 * moves and, optionally, left-button presses. PreferencesChanged decides whether Connect or
 * Disconnect runs. Connect wires the socket and timer signals and opens the loopback URL;
 * Disconnect removes those connections, so a later Connect does not double them. Each text frame
 * is parsed, converted with Leap::Frame::FromVariant and kept in mFrame, which the Shift-key
 * handlers also check. A press, whether from the service or the keyboard, is remembered with its
 * origin and widget, and only a release of the same origin ends it.
 */
#include "common/qt/input/leap_motion_controller.h"

#include "common/painter/app/settings.h"
#include "common/qt/input/json_decoder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHostAddress>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWebSocket>
#include <QWidget>

LeapMotionController::LeapMotionController(QWidget* parent, quint16 port)
    : QObject(parent)
    , mpParent(parent)
    , mpSocket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
    , mPort(port)
{
    // Registering the type by name lets FrameReceived carry a Frame through queued connections.
    qRegisterMetaType<Leap::Frame>("Leap::Frame");
    mFrame.Clear();
    // Both limits are set, so one oversized frame is refused as well as an oversized message built
    // from several frames.
    mpSocket->setMaxAllowedIncomingMessageSize(quint64(MAX_MESSAGE_SIZE));
    mpSocket->setMaxAllowedIncomingFrameSize(quint64(MAX_MESSAGE_SIZE));
    // mEnabled starts false, so with the default "enabled" value of 1 this call connects.
    PreferencesChanged();
}

LeapMotionController::~LeapMotionController() = default;

void LeapMotionController::PreferencesChanged()
{
    Settings settings;
    settings.beginGroup(QStringLiteral("leap"));
    bool const enabled = settings.value(QStringLiteral("enabled"), QStringLiteral("1")).toBool();
    if (enabled != mEnabled) {
        mEnabled = enabled;
        if (enabled)
            Connect();
        else
            Disconnect();
    }
    // The setting is compared as a variant against the string 1; the default is 0.
    mMousePress = settings.value(QStringLiteral("mouse_press"), QStringLiteral("0")) == QVariant(QStringLiteral("1"));
    settings.endGroup();
}

void LeapMotionController::Connect()
{
    // Every call adds these connections anew. Disconnect removes them, and PreferencesChanged
    // calls Connect only when "enabled" changes.
    connect(mpSocket, &QWebSocket::connected, this, &LeapMotionController::OnConnected);
    connect(mpSocket, &QWebSocket::disconnected, this, &LeapMotionController::OnDisconnected);
    connect(mpSocket, &QWebSocket::textFrameReceived, this, &LeapMotionController::OnFrame);
    connect(mpSocket, &QWebSocket::textMessageReceived, this, &LeapMotionController::OnMessage);
    connect(mpSocket, &QWebSocket::stateChanged, this, &LeapMotionController::OnStateChanged);
    connect(mpSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &LeapMotionController::OnError);
    connect(&mHeartbeatTimer, &QTimer::timeout, this, &LeapMotionController::Heartbeat);
    // The service runs on this machine: never another host.
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QHostAddress(QHostAddress::LocalHost).toString());
    url.setPort(mPort);
    url.setPath(QStringLiteral("/v2.json"));
    mpSocket->open(url);
}

void LeapMotionController::Disconnect()
{
    mpSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    mHeartbeatTimer.stop();
    // The timer loses all of its connections, while the socket drops only those made to this
    // object.
    mHeartbeatTimer.disconnect();
    mpSocket->disconnect(this);
    // An empty frame makes HandleKeyPress and HandleKeyRelease refuse until new frames arrive.
    mFrame.Clear();
}

void LeapMotionController::OnConnected()
{
    // Sent once per connection, when the handshake completes.
    mpSocket->sendTextMessage(QStringLiteral("{\"enableGestures\": true}"));
}

void LeapMotionController::OnDisconnected()
{
    mHeartbeatTimer.stop();
    // What the service last reported no longer holds.
    mFrame.Clear();
}

void LeapMotionController::Heartbeat()
{
    mpSocket->sendTextMessage(QStringLiteral("{\"heartbeat\": true}"));
}

// Runs for each WebSocket text frame, not for each assembled message.
void LeapMotionController::OnFrame(QString const& s, bool isLastFrame)
{
    Q_UNUSED(isLastFrame)
    mFrame.Clear();
    JsonDecoder decoder;
    if (!decoder.Parse(s.toUtf8()))
        return;
    QVariant const result = decoder.Result();
    // A top-level null parses but describes no frame.
    if (result.isNull())
        return;
    mFrame = Leap::Frame::FromVariant(result);

    if (!mFrame.pointables.empty()) {
        // minZPointable is valid whenever pointables is non-empty, because FromVariant sets it on
        // the first pointable.
        Leap::Pointable const& foremost = mFrame.pointables[size_t(mFrame.minZPointable)];
        SimulateMouseMove(Leap::NormalizePoint(mFrame.interactionBox, foremost.stabilizedTipPosition));
    }
    if (mMousePress) {
        // Two or more pointables hold the button down; SimulateMousePress ignores the repeats
        // while pressed.
        if (mFrame.pointables.size() >= 2)
            SimulateMousePress(EventOrigin::LEAP);
        else if (mPressed && QGuiApplication::keyboardModifiers() != Qt::ShiftModifier)
            SimulateMouseRelease(EventOrigin::LEAP);
    }
    emit FrameReceived(mFrame);
}

void LeapMotionController::OnMessage(QString const& s)
{
    Q_UNUSED(s)
}

void LeapMotionController::OnStateChanged(QAbstractSocket::SocketState state)
{
    Q_UNUSED(state)
}

void LeapMotionController::OnError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
}

void LeapMotionController::SimulateMouseMove(int x, int y)
{
    QCursor::setPos(x, y);
}

void LeapMotionController::SimulateMouseMove(Leap::Vector pos)
{
    // Uses the parent widget's screen, else the primary screen; with neither, the move is skipped.
    QScreen* screen = mpParent ? mpParent->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QPoint position;
    if (Leap::CursorPosition(screen->geometry(), pos, &position))
        QCursor::setPos(position);
}

void LeapMotionController::SimulateMousePress(EventOrigin::Enum origin)
{
    if (mPressed)
        return;
    QPoint const p = QCursor::pos();
    // When no widget of this application is under the cursor, nothing is sent and mPressed stays
    // false.
    mpPressedWidget = QApplication::widgetAt(p);
    if (!mpPressedWidget)
        return;
    // Sent synchronously, with the local position mapped from the global cursor position.
    QMouseEvent press(QEvent::MouseButtonPress, mpPressedWidget->mapFromGlobal(p), p, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(mpPressedWidget, &press);
    mPressed = true;
    mPressOrigin = origin;
}

void LeapMotionController::SimulateMouseRelease(EventOrigin::Enum origin)
{
    // A keyboard release cannot end a Leap press, and a Leap release cannot end a keyboard press.
    if (!mPressed || origin != mPressOrigin)
        return;
    QPoint const p = QCursor::pos();
    // The QPointer is null when the pressed widget has been destroyed; the widget now under the
    // cursor then receives the release.
    QWidget* widget = mpPressedWidget ? mpPressedWidget.data() : QApplication::widgetAt(p);
    if (widget) {
        QMouseEvent release(QEvent::MouseButtonRelease, widget->mapFromGlobal(p), p, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
        mPressed = false;
    }
    mpPressedWidget = nullptr;
}

bool LeapMotionController::HandleKeyPress(QKeyEvent* event)
{
    // Only a plain Shift press counts, and only while Leap input is on, press simulation by
    // pointables is off, the last frame has a pointable and no real left button is down.
    // Auto-repeats are passed on, so holding Shift gives one press.
    if (!mEnabled || mMousePress || event->key() != Qt::Key_Shift || mFrame.pointables.empty()
        || event->isAutoRepeat() || (QGuiApplication::mouseButtons() & Qt::LeftButton))
        return false;
    SimulateMousePress(EventOrigin::KEYBOARD);
    return true;
}

bool LeapMotionController::HandleKeyRelease(QKeyEvent* event)
{
    // Uses the same test as HandleKeyPress, and SimulateMouseRelease then ends only a
    // keyboard-origin press.
    if (!mEnabled || mMousePress || event->key() != Qt::Key_Shift || mFrame.pointables.empty()
        || event->isAutoRepeat() || (QGuiApplication::mouseButtons() & Qt::LeftButton))
        return false;
    SimulateMouseRelease(EventOrigin::KEYBOARD);
    return true;
}
