#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

// A stand-in for the local Leap Motion service: a WebSocket server on 127.0.0.1 (a free port
// unless told one) that streams the frames the test gives it to the last client and records what
// clients send. Bounded: it sends at most maxFrames frames and stops listening and drops its
// clients after the given time, so a test cannot hang on it.
// No Q_OBJECT: it connects lambdas only, so the test-support library needs no WebSockets.
class LeapService : public QObject
{
public:
    explicit LeapService(int maxFrames = 20000, int seconds = 120)
        : mServer(QStringLiteral("leap"), QWebSocketServer::NonSecureMode)
        , mMaxFrames(maxFrames)
    {
        connect(&mServer, &QWebSocketServer::newConnection, this, &LeapService::OnNewConnection);
        mDeadline.setSingleShot(true);
        connect(&mDeadline, &QTimer::timeout, this, [this] {
            mServer.close();
            if (mpClient)
                mpClient->abort();
        });
        mDeadline.start(seconds * 1000);
    }

    bool Listen(quint16 port = 0) { return mServer.listen(QHostAddress(QHostAddress::LocalHost), port); }
    quint16 Port() const { return mServer.serverPort(); }

    // Sends one text message to the current client; false past the frame bound or without one.
    bool Send(QString const& text)
    {
        if (!mpClient || mSent >= mMaxFrames)
            return false;
        ++mSent;
        return mpClient->sendTextMessage(text) == qint64(text.toUtf8().size());
    }

    bool WaitForConnections(int count, int ms = 10000)
    {
        return QTest::qWaitFor([this, count] { return mConnections >= count; }, ms);
    }
    bool WaitForMessages(int count, int ms = 10000)
    {
        return QTest::qWaitFor([this, count] { return mReceived.size() >= count; }, ms);
    }
    bool WaitForDisconnections(int count, int ms = 10000)
    {
        return QTest::qWaitFor([this, count] { return mDisconnections >= count; }, ms);
    }

    QStringList mReceived;
    QString mRequestPath;
    QHostAddress mPeerAddress;
    int mConnections = 0;
    int mDisconnections = 0;

private:
    void OnNewConnection()
    {
        while (QWebSocket* client = mServer.nextPendingConnection()) {
            client->setParent(this);
            // Whole messages in one frame, however large: a test's oversized frame stays one.
            client->setOutgoingFrameSize(quint64(64) << 20);
            mpClient = client;
            ++mConnections;
            mRequestPath = client->requestUrl().path();
            mPeerAddress = client->peerAddress();
            connect(client, &QWebSocket::textMessageReceived, this,
                    [this](QString const& message) { mReceived.append(message); });
            connect(client, &QWebSocket::disconnected, this, [this, client] {
                ++mDisconnections;
                if (mpClient == client)
                    mpClient = nullptr;
                client->deleteLater();
            });
        }
    }

    QWebSocketServer mServer;
    QTimer mDeadline;
    QWebSocket* mpClient = nullptr;
    int mMaxFrames;
    int mSent = 0;
};
