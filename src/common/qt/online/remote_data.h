#pragma once

#include <QByteArray>
#include <QHttpPart>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

// The HTTP client of the maker's web services. Each request calls exactly one of its two
// functions later, in the thread the client lives in (the GUI thread): success with the reply's
// body, or error with (network error code, 0), or (0, HTTP status) for an answer outside 200..299
// without a network error (redirects are not followed), or (4, status) for a time-out. Only
// https is used, or http to a loopback host; certificate errors are never ignored.
class RemoteData : public QObject
{
    Q_OBJECT
public:
    using Success = std::function<void(QByteArray const&)>;
    using Error = std::function<void(int networkError, int httpStatus)>;
    using Progress = std::function<void(qint64 received, qint64 total)>;

    static constexpr int kDefaultTimeoutMs = 20000;
    // The largest reply body kept unless a request asks for another bound.
    static constexpr qint64 kDefaultMaxReplySize = 16 * 1024 * 1024;
    // What the error function gets for a refused address or an oversized reply.
    static constexpr int kErrorInvalidUrl = -1;
    static constexpr int kErrorTooLarge = -2;
    // No progress for the time-out interval (QNetworkReply::TimeoutError).
    static constexpr int kErrorTimeout = 4;

    explicit RemoteData(QObject* parent = nullptr);
    ~RemoteData() override;

    // A time-out of 0 or less means the default. Without inactivity for that long the request
    // fails. An address that is not allowed is reported through error (later, like any reply) and
    // answers false.
    bool Get(QString const& url, Success success, Error error, int timeoutMs = 0);
    bool Get(QString const& url, Success success, Error error, Progress progress);
    // The reply owns the request; without a request sent (address refused) it is deleted.
    bool Post(QString const& url, QHttpMultiPart* request, Success success, Error error,
              Progress progress = Progress());

    void SetMaxReplySize(qint64 bytes) { mMaxReplySize = bytes; }
    void SetTimeout(int ms) { mTimeoutMs = ms > 0 ? ms : kDefaultTimeoutMs; }
    int GetTimeout() const { return mTimeoutMs; }

    static QHttpPart CreateTextPart(QString const& name, QString const& value);
    // The address text with &amp; &quot; &lt; &gt; replaced (in that order), parsed as Latin-1 in
    // tolerant mode. IsAllowedUrl still decides whether it is asked.
    static QUrl UrlFromString(QString const& text);
    // https anywhere; http only to a loopback host.
    static bool IsAllowedUrl(QUrl const& url);

private:
    void Watch(QNetworkReply* reply, Success success, Error error, Progress progress, int timeoutMs);
    void FailLater(Error error, int code);

    QNetworkAccessManager* mpManager;
    qint64 mMaxReplySize = kDefaultMaxReplySize;
    int mTimeoutMs = kDefaultTimeoutMs;
};
