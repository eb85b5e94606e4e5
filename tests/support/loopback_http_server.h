/*
 * Serves scripted HTTP replies over loopback. LoopbackTcpServer hands over plain or TLS sockets,
 * and LoopbackHttpServer buffers each socket's bytes until the headers and the Content-Length body
 * have arrived. Each completed request is parsed into an HttpRequest and recorded, then answered
 * with the HttpReply scripted for its path (404 otherwise), after any delay, whole or trickled,
 * and the connection is closed. A connection carries only one request, since reading stops once it
 * is parsed. HttpRequest can also split a multipart/form-data body into its named fields.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <memory>
#include <utility>

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the web-service clients. Replies
// are scripted per path (status, body, content type, delay); every request is recorded. It serves
// at most maxRequests requests and drops a connection that stays incomplete for longer than
// connectionTimeoutMs, so no test waits on it for ever. Runs in the thread it is made in.
struct HttpReply
{
    // The defaults give a plain-text 200 with an empty body and no delay.
    HttpReply(int status_ = 200, QByteArray body_ = QByteArray(),
              QByteArray contentType_ = "text/plain; charset=UTF-8", int delayMs_ = 0)
        : status(status_)
        , body(std::move(body_))
        , contentType(std::move(contentType_))
        , delayMs(delayMs_)
    {
    }

    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/plain; charset=UTF-8";
    int delayMs = 0;
    // A trickle: the body is sent in this many pieces, one every trickleIntervalMs.
    int tricklePieces = 0;
    int trickleIntervalMs = 0;
    // Extra header lines, each without its CRLF.
    QList<QByteArray> headers;
};

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;   // without the query
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // The fields of a multipart/form-data body, by name.
    QMap<QByteArray, QByteArray> FormFields() const
    {
        // A name sent twice keeps its last value, since insert replaces.
        QMap<QByteArray, QByteArray> fields;
        for (auto const& field : FormFieldList())
            fields.insert(field.first, field.second);
        return fields;
    }

    // The same fields in the order they were sent.
    QList<QPair<QByteArray, QByteArray>> FormFieldList() const
    {
        QList<QPair<QByteArray, QByteArray>> fields;
        const QByteArray type = headers.value("content-type");
        // Without a boundary parameter, the body is not parsed and no fields are returned.
        const int at = type.indexOf("boundary=");
        if (at < 0)
            return fields;
        // Nine is the length of "boundary=". Surrounding quotes are stripped.
        QByteArray boundary = type.mid(at + 9).trimmed();
        if (boundary.startsWith('"'))
            boundary = boundary.mid(1, boundary.size() - 2);
        const QByteArray delimiter = "--" + boundary;
        int pos = body.indexOf(delimiter);
        while (pos >= 0) {
            const int start = pos + delimiter.size();
            // Two dashes right after a delimiter mark the closing one, which ends the list.
            if (body.mid(start, 2) == "--")
                break;
            const int next = body.indexOf(delimiter, start);
            if (next < 0)
                break;
            // Skips the CRLF that follows the delimiter and the CRLF that precedes the next one.
            const QByteArray part = body.mid(start + 2, next - start - 4); // CRLF after, CRLF before
            const int headerEnd = part.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                const QByteArray head = part.left(headerEnd);
                // Six is the length of name=". Parts lacking a blank line after their headers, or
                // lacking a name, are skipped.
                const int n = head.indexOf("name=\"");
                if (n >= 0) {
                    const int e = head.indexOf('"', n + 6);
                    fields.append({head.mid(n + 6, e - n - 6), part.mid(headerEnd + 4)});
                }
            }
            pos = next;
        }
        return fields;
    }
};

// With a certificate and key, connections are TLS (https); the socket is handed on once made.
class LoopbackTcpServer : public QTcpServer
{
public:
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Without a certificate, the base class queues a plain TCP socket.
        if (certificate.isNull()) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto* socket = new QSslSocket(this);
        // A descriptor the socket cannot take is dropped, and no connection is queued.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        // Clients are not asked for a certificate.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // Queued before the handshake, so Accept sees the socket at once while encryption proceeds
        // asynchronously.
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

class LoopbackHttpServer
{
public:
    // Limits that bound a test: requests served, how long a connection may stay open, and the
    // bytes buffered per request.
    int maxRequests = 64;
    int connectionTimeoutMs = 10000;
    int maxRequestSize = 8 * 1024 * 1024;

    LoopbackHttpServer()
    {
        QObject::connect(&mServer, &QTcpServer::newConnection, [this] { Accept(); });
    }

    // Port 0 makes the system choose a free port, which Port reports.
    bool Start() { return mServer.listen(QHostAddress::LocalHost, 0); }
    // https with the PEM certificate and key given (made by the test, e.g. with openssl).
    bool StartTls(QByteArray const& certificatePem, QByteArray const& keyPem)
    {
        mServer.certificate = QSslCertificate(certificatePem, QSsl::Pem);
        mServer.key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
        mTls = true;
        // Listens only if both the certificate and the RSA key parse.
        return !mServer.certificate.isNull() && !mServer.key.isNull() && Start();
    }
    quint16 Port() const { return mServer.serverPort(); }
    // "http://127.0.0.1:port" followed by path.
    QString Url(QString const& path = QString()) const
    {
        return QString("%1://127.0.0.1:%2%3").arg(mTls ? "https" : "http").arg(Port()).arg(path);
    }
    // Setting a path again replaces its reply.
    void SetReply(QByteArray const& path, HttpReply const& reply) { mReplies[path] = reply; }
    QList<HttpRequest> const& Requests() const { return mRequests; }
    // Counts by path alone, so requests differing only in query count together.
    int RequestCount(QByteArray const& path) const
    {
        int n = 0;
        for (HttpRequest const& r : mRequests)
            n += r.path == path ? 1 : 0;
        return n;
    }

private:
    struct Connection
    {
        // QPointer turns null once the socket is deleted, so a late read is ignored.
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
    };

    void Accept()
    {
        while (QTcpSocket* socket = mServer.nextPendingConnection()) {
            // Shared with the readyRead lambda, which keeps the buffer alive as long as the
            // connection.
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { Read(connection); });
            // Aborts after the timeout whether or not a reply is under way. Using the socket as
            // the timer's context cancels it if the socket goes first.
            QTimer::singleShot(connectionTimeoutMs, socket, [socket] { socket->abort(); });
        }
    }

    void Read(std::shared_ptr<Connection> const& connection)
    {
        QTcpSocket* socket = connection->socket;
        if (!socket)
            return;
        connection->buffer += socket->readAll();
        // Oversized input is dropped, not answered.
        if (connection->buffer.size() > maxRequestSize) {
            socket->abort();
            return;
        }
        const int headerEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        HttpRequest request;
        // Lines split on LF alone; trimming removes the CR from the request line and from header
        // names and values.
        const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        request.path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                            : request.target.indexOf('?'));
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing or unparsable Content-Length means an empty body.
        const int length = request.headers.value("content-length", "0").toInt();
        if (connection->buffer.size() < headerEnd + 4 + length)
            return;
        request.body = connection->buffer.mid(headerEnd + 4, length);
        connection->buffer.clear();
        // Stops reading, so bytes sent after the first request are never parsed.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        // Requests past the limit are neither recorded nor answered.
        if (mRequests.size() >= maxRequests) {
            socket->abort();
            return;
        }
        mRequests.append(request);
        HttpReply reply = mReplies.value(request.path, HttpReply(404, "not found"));
        QPointer<QTcpSocket> target(socket);
        auto send = [target, reply] {
            if (!target)
                return;
            // The reason phrase is always X; clients see only the status code.
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
            head += "Content-Type: " + reply.contentType + "\r\n";
            for (QByteArray const& line : reply.headers)
                head += line + "\r\n";
            // Content-Length follows the scripted headers, so one scripted there as well appears
            // twice.
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            head += "Connection: close\r\n\r\n";
            if (reply.tricklePieces <= 0) {
                target->write(head + reply.body);
                target->disconnectFromHost();
                return;
            }
            target->write(head);
            const int pieces = reply.tricklePieces;
            const int size = reply.body.size();
            for (int i = 0; i < pieces; ++i) {
                // Splits the body evenly: a size of 10 in 3 pieces gives the byte ranges 0–3, 3–6
                // and 6–10.
                const int from = size * i / pieces;
                const int to = size * (i + 1) / pieces;
                const QByteArray piece = reply.body.mid(from, to - from);
                const bool last = i + 1 == pieces;
                // All piece timers are scheduled at once, piece i after (i+1) intervals. The last
                // piece closes the connection.
                QTimer::singleShot(reply.trickleIntervalMs * (i + 1), target.data(), [target, piece, last] {
                    if (!target)
                        return;
                    target->write(piece);
                    if (last)
                        target->disconnectFromHost();
                });
            }
        };
        // The delay uses the socket as context, so nothing is sent if the socket is gone.
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, socket, send);
        else
            send();
    }

    LoopbackTcpServer mServer;
    bool mTls = false;
    QMap<QByteArray, HttpReply> mReplies;
    QList<HttpRequest> mRequests;
};
