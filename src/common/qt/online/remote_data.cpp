/*
 * Sends GET and multipart POST requests and turns each reply into a callback. Get and Post refuse
 * addresses that IsAllowedUrl rejects, then hand the reply to Watch. Watch arms an inactivity
 * timer, enforces the size bound during download progress and, on finished, chooses between
 * success and error. Aborts that Watch starts are recorded in a shared failure code, so they are
 * reported as time-out or too-large.
 */
#include "common/qt/online/remote_data.h"

#include "common/painter/app/app_info.h"

#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>

RemoteData::RemoteData(QObject* parent)
    : QObject(parent)
    , mpManager(new QNetworkAccessManager(this))
{
    // Redirects are not followed: a 3xx answer is a failure with its status.
    mpManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RemoteData::~RemoteData()
{
    // Replies still running end here without calling anybody.
    for (QNetworkReply* reply : mpManager->findChildren<QNetworkReply*>()) {
        // Dropping the connections that have this as context before aborting keeps the finished
        // handler from running once the client is gone.
        reply->disconnect(this);
        reply->abort();
    }
}

QUrl RemoteData::UrlFromString(QString const& text)
{
    QString s = text.trimmed();
    // &amp; goes first, so "x=1&amp;y=2" becomes "x=1&y=2", while "&amp;lt;" ends up as "<".
    s.replace("&amp;", "&").replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">");
    return QUrl::fromEncoded(s.toLatin1(), QUrl::TolerantMode);
}

bool RemoteData::IsAllowedUrl(QUrl const& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https")
        return true;
    if (scheme != "http")
        return false;
    const QString host = url.host().toLower();
    if (host == "localhost")
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QHttpPart RemoteData::CreateTextPart(QString const& name, QString const& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain; charset=UTF-8");
    QString safe = name;
    // The name sits inside a quoted header value.
    safe.remove('"').remove('\r').remove('\n');
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QString("form-data; name=\"%1\"").arg(safe));
    part.setBody(value.toUtf8());
    return part;
}

void RemoteData::FailLater(Error error, int code)
{
    // Queued with this as context, so the error arrives after the caller returns, as a reply's
    // would, and not at all if the client is destroyed first.
    QTimer::singleShot(0, this, [error, code] {
        if (error)
            error(code, 0);
    });
}

bool RemoteData::Get(QString const& url, Success success, Error error, int timeoutMs)
{
    const QUrl address = UrlFromString(url);
    if (!IsAllowedUrl(address)) {
        FailLater(error, kErrorInvalidUrl);
        return false;
    }
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", app_title().toUtf8());
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Accept-Encoding", "");
    request.setRawHeader("Accept-Language", "");
    request.setRawHeader("Connection", "");
    Watch(mpManager->get(request), std::move(success), std::move(error), Progress(), timeoutMs);
    return true;
}

bool RemoteData::Get(QString const& url, Success success, Error error, Progress progress)
{
    const QUrl address = UrlFromString(url);
    if (!IsAllowedUrl(address)) {
        FailLater(error, kErrorInvalidUrl);
        return false;
    }
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", app_title().toUtf8());
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Accept-Encoding", "");
    request.setRawHeader("Accept-Language", "");
    request.setRawHeader("Connection", "");
    Watch(mpManager->get(request), std::move(success), std::move(error), std::move(progress), 0);
    return true;
}

bool RemoteData::Post(QString const& url, QHttpMultiPart* multiPart, Success success, Error error,
                      Progress progress)
{
    const QUrl address = UrlFromString(url);
    if (!IsAllowedUrl(address) || !multiPart) {
        // The caller handed the request over, so it is deleted here, where nothing else will own
        // it.
        delete multiPart;
        return false;
    }
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", app_title().toUtf8());
    QNetworkReply* reply = mpManager->post(request, multiPart);
    // The request then goes away with the reply, which finished schedules for deletion.
    multiPart->setParent(reply);
    Watch(reply, std::move(success), std::move(error), std::move(progress), 0);
    return true;
}

void RemoteData::Watch(QNetworkReply* reply, Success success, Error error, Progress progress, int timeoutMs)
{
    const int timeout = timeoutMs > 0 ? timeoutMs : mTimeoutMs;
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    auto failure = std::make_shared<int>(0);
    // Copied now, so a later SetMaxReplySize leaves running requests alone.
    const qint64 maxSize = mMaxReplySize;
    connect(timer, &QTimer::timeout, reply, [reply, failure] {
        *failure = kErrorTimeout;
        reply->abort();
    });
    timer->start(timeout);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [reply, timer, timeout, failure, maxSize, progress](qint64 received, qint64 total) {
                // The time-out counts silence, not the whole transfer.
                timer->start(timeout);
                // total is -1 when the length is unknown, and then only the bytes received so far
                // count.
                if (received > maxSize || total > maxSize) {
                    *failure = kErrorTooLarge;
                    reply->abort();
                    return;
                }
                if (progress)
                    progress(received, total);
            });
    connect(reply, &QNetworkReply::uploadProgress, timer, [timer, timeout] { timer->start(timeout); });
    connect(reply, &QNetworkReply::finished, this, [reply, failure, maxSize, success, error] {
        reply->deleteLater();
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Success statuses collapse to 0, so any non-zero status left means a non-2xx answer.
        if (status >= 200 && status <= 299)
            status = 0;
        int code = 0;
        // An abort started by Watch wins over the cancellation error it causes, so a time-out
        // reports 4 and a size overrun reports -2.
        if (*failure != 0) {
            code = *failure;
        } else if (reply->error() != QNetworkReply::NoError) {
            code = int(reply->error());
            status = 0;
        }
        if (code == 0 && status == 0) {
            // Reading one byte past the bound detects a body that outgrew it without reading the
            // rest.
            const QByteArray body = reply->read(maxSize + 1);
            if (body.size() <= maxSize) {
                if (success)
                    success(body);
                return;
            }
            code = kErrorTooLarge;
        }
        if (error)
            error(code, code == kErrorTimeout ? status : (code == 0 ? status : 0));
    });
}
