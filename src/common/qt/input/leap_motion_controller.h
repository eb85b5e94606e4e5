#pragma once

#include "common/qt/input/leap_frame.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QKeyEvent;
class QWebSocket;
class QWidget;

// Where a simulated press or release comes from; only a release of the press's own origin ends it.
struct EventOrigin
{
    enum Enum
    {
        LEAP = 0,
        KEYBOARD = 1,
    };
};

// A client of the local Leap Motion service: moves the system pointer with the foremost pointable,
// optionally presses the left button with two pointables (or Shift), and passes every frame on.
// Lives in the GUI thread. The service is reached only on the loopback address, and what it sends
// is checked before the pointer moves.
class LeapMotionController : public QObject
{
    Q_OBJECT
public:
    static quint16 const DEFAULT_PORT = 6437;
    // Larger messages close the connection; the service's frames are a few kilobytes.
    static qint64 const MAX_MESSAGE_SIZE = 1 << 20;

    // parent: the widget whose screen the pointer covers. Applies the preferences at once, so with
    // Leap input enabled it connects to the service on the port.
    explicit LeapMotionController(QWidget* parent, quint16 port = DEFAULT_PORT);
    ~LeapMotionController() override;

    // Re-reads the "leap" preferences; connects or disconnects only when "enabled" changed.
    void PreferencesChanged();

    // Shift as the left mouse button while the last frame has a pointable; true when handled.
    bool HandleKeyPress(QKeyEvent* event);
    bool HandleKeyRelease(QKeyEvent* event);

    Leap::Frame const& GetFrame() const { return mFrame; }
    bool IsPressed() const { return mPressed; }
    EventOrigin::Enum GetPressOrigin() const { return mPressOrigin; }
    bool IsEnabled() const { return mEnabled; }
    bool IsMousePress() const { return mMousePress; }

signals:
    void FrameReceived(Leap::Frame frame);

public slots:
    void SimulateMousePress(EventOrigin::Enum origin);
    void SimulateMouseRelease(EventOrigin::Enum origin);
    void SimulateMouseMove(int x, int y);
    void SimulateMouseMove(Leap::Vector pos);

private slots:
    void OnConnected();
    void OnDisconnected();
    void Heartbeat();
    void OnFrame(QString const& s, bool isLastFrame);
    void OnMessage(QString const& s);
    void OnStateChanged(QAbstractSocket::SocketState state);
    void OnError(QAbstractSocket::SocketError error);

private:
    void Connect();
    void Disconnect();

    QWidget* mpParent;
    QWebSocket* mpSocket;
    QTimer mHeartbeatTimer;
    bool mPressed = false;
    // Guarded: the widget may be gone by the time of the release.
    QPointer<QWidget> mpPressedWidget;
    Leap::Frame mFrame;
    EventOrigin::Enum mPressOrigin = EventOrigin::LEAP;
    bool mMousePress = false;
    bool mEnabled = false;
    quint16 mPort;
};
