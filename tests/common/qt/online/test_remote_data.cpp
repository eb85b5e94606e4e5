/*
 * Tests RemoteData, the HTTP client behind the online features, against a LoopbackHttpServer that
 * each test starts itself. Outcome builds the Success and Error callbacks passed to Get and Post.
 * They record how often each ran, the body or the (code, status) pair, and whether any ran off the
 * main thread. The tests require exactly one callback per request, a lasting count once the
 * client's reply children are gone, refusal of disallowed addresses with kErrorInvalidUrl, failure
 * on an untrusted certificate, and no callback after the client is destroyed.
 */
#include "common/painter/app/app_info.h"
#include "common/qt/online/remote_data.h"
#include "support/drain_queues.h"
#include "support/loopback_http_server.h"

#include <QHttpMultiPart>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace
{
// The callbacks capture this, so an Outcome must outlive every request that uses it;
// destroyedClientCallsNobody declares it before the client for that reason.
struct Outcome
{
    int successes = 0;
    int errors = 0;
    QByteArray body;
    int code = 0;
    int status = 0;
    bool otherThread = false;
    RemoteData::Success Success()
    {
        return [this](QByteArray const& b) {
            // Once set, the flag stays true, so a single call off the main thread is enough to
            // fail the test.
            otherThread = otherThread || QThread::currentThread() != qApp->thread();
            ++successes;
            body = b;
        };
    }
    RemoteData::Error Error()
    {
        // code is a QNetworkReply error or one of RemoteData's own codes; s is the HTTP status,
        // set when the reply carries one.
        return [this](int c, int s) {
            otherThread = otherThread || QThread::currentThread() != qApp->thread();
            ++errors;
            code = c;
            status = s;
        };
    }
    int Calls() const { return successes + errors; }
};
} // namespace

class TestRemoteData : public QObject
{
    Q_OBJECT
private slots:
    // The outcome table: one of the two functions, once, with the body or (code, status).
    void get_data()
    {
        // delay is in milliseconds before the reply starts; pieces is how many chunks it trickles
        // in, 300 ms apart.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("httpStatus");
        // The time-out: long where the row is not about it, so a busy machine cannot cut a reply.
        QTest::addColumn<int>("timeout");
        QTest::newRow("ok") << 200 << 5 << 0 << 0 << true << 0 << 0 << 10000;
        QTest::newRow("204 empty") << 204 << 0 << 0 << 0 << true << 0 << 0 << 10000;
        // A redirect is an error with code 0 and status 302; the server logs only the one request.
        QTest::newRow("302 is not followed") << 302 << 5 << 0 << 0 << false << 0 << 302 << 10000;
        QTest::newRow("not found") << 404 << 5 << 0 << 0 << false << int(QNetworkReply::ContentNotFoundError) << 0
                                   << 10000;
        QTest::newRow("server error") << 500 << 5 << 0 << 0 << false << int(QNetworkReply::InternalServerError)
                                      << 0 << 10000;
        QTest::newRow("silent longer than the time-out") << 200 << 5 << 1500 << 0 << false << 4 << 0 << 300;
        // Five pieces 300 ms apart: longer than the 1000 ms time-out in all, never silent that long.
        QTest::newRow("a trickle") << 200 << 50 << 0 << 5 << true << 0 << 0 << 1000;
        // 5000 bytes exceed the 1000-byte limit that SetMaxReplySize sets for every row.
        QTest::newRow("larger than allowed") << 200 << 5000 << 0 << 0 << false << RemoteData::kErrorTooLarge << 0
                                             << 10000;
    }
    void get()
    {
        QFETCH(int, status);
        QFETCH(int, size);
        QFETCH(int, delay);
        QFETCH(int, pieces);
        QFETCH(bool, succeeds);
        QFETCH(int, code);
        QFETCH(int, httpStatus);
        QFETCH(int, timeout);
        LoopbackHttpServer server;
        QVERIFY(server.Start());
        HttpReply reply{status, QByteArray(size, 'a'), "text/plain", delay};
        reply.tricklePieces = pieces;
        reply.trickleIntervalMs = 300;
        // The redirect points to /elsewhere, which would answer "moved" if it were followed.
        if (status == 302)
            reply.headers.append("Location: " + server.Url("/elsewhere").toLatin1());
        server.SetReply("/r", reply);
        server.SetReply("/elsewhere", {200, "moved"});
        RemoteData client;
        client.SetMaxReplySize(1000);
        Outcome outcome;
        // The "&amp;" in the text reaches the server as "&", as the request target check below
        // shows.
        QVERIFY(client.Get(server.Url("/r?x=1&amp;y=2"), outcome.Success(), outcome.Error(), timeout));
        QTRY_COMPARE_WITH_TIMEOUT(outcome.Calls(), 1, 20000);
        QCOMPARE(outcome.successes == 1, succeeds);
        if (succeeds) {
            QCOMPARE(outcome.body, QByteArray(size, 'a'));
        } else {
            QCOMPARE(outcome.code, code);
            QCOMPARE(outcome.status, httpStatus);
        }
        // A finished signal after the time-out, or anything else, calls nobody again: once the
        // reply is gone and what it posted has run, the count stands.
        QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 20000);
        drain_gui_queue();
        QCOMPARE(outcome.Calls(), 1);
        QVERIFY(!outcome.otherThread);
        // A single logged request means no redirect was followed and no retry was made.
        QCOMPARE(server.Requests().size(), 1);
        HttpRequest const& request = server.Requests().first();
        QCOMPARE(request.target, QByteArray("/r?x=1&y=2"));
        QCOMPARE(request.headers.value("user-agent"), app_title().toUtf8());
        QCOMPARE(request.headers.value("accept"), QByteArray("*/*"));
    }

    void urlFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("&amp; between query items") << "https://h.example/p?a=1&amp;b=2" << "https://h.example/p?a=1&b=2";
        // "&amp;lt;" is decoded all the way down to "<", which is then encoded as %3C.
        QTest::newRow("&amp;lt; is a less-than sign") << "https://h.example/p?a=&amp;lt;" << "https://h.example/p?a=%3C";
        QTest::newRow("&quot;") << "https://h.example/p?a=&quot;" << "https://h.example/p?a=%22";
        QTest::newRow("&gt;") << "https://h.example/p?a=&gt;" << "https://h.example/p?a=%3E";
    }
    void urlFromString()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QCOMPARE(QString::fromLatin1(RemoteData::UrlFromString(text).toEncoded()), url);
    }

    void twoRequestsReportApart()
    {
        LoopbackHttpServer server;
        QVERIFY(server.Start());
        server.SetReply("/slow", {200, "first", "text/plain", 300});
        server.SetReply("/fast", {200, "second"});
        RemoteData client;
        Outcome first, second;
        QVERIFY(client.Get(server.Url("/slow"), first.Success(), first.Error(), 0));
        QVERIFY(client.Get(server.Url("/fast"), second.Success(), second.Error(), 0));
        // The slow reply is delayed 300 ms, so the fast one finishes first; each Outcome must
        // still get its own body, because callbacks are tied to their request and not to the order
        // of arrival.
        QTRY_COMPARE_WITH_TIMEOUT(first.Calls() + second.Calls(), 2, 10000);
        QCOMPARE(first.body, QByteArray("first"));
        QCOMPARE(second.body, QByteArray("second"));
        QCOMPARE(first.successes + second.successes, 2);
    }

    void refusedAddresses_data()
    {
        QTest::addColumn<QString>("url");
        // Plain http to a host other than the loopback server is refused; the other tests use
        // plain http to 127.0.0.1.
        QTest::newRow("plain http elsewhere") << "http://example.com/x";
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/x";
        QTest::newRow("no host") << "https:///x";
        QTest::newRow("not an address") << "no_url";
    }
    void refusedAddresses()
    {
        QFETCH(QString, url);
        RemoteData client;
        Outcome outcome;
        QVERIFY(!client.Get(url, outcome.Success(), outcome.Error(), 0));
        // The error callback still runs even though Get returned false; QTRY_COMPARE allows it to
        // run later.
        QTRY_COMPARE(outcome.errors, 1);
        QCOMPARE(outcome.code, RemoteData::kErrorInvalidUrl);
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        // Post refuses the same address and returns false.
        QVERIFY(!client.Post(url, form, outcome.Success(), outcome.Error()));
    }

    void postSendsTheForm()
    {
        LoopbackHttpServer server;
        QVERIFY(server.Start());
        server.SetReply("/form", {200, "thanks"});
        RemoteData client;
        Outcome outcome;
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        form->append(RemoteData::CreateTextPart("version", "200"));
        // The quote is dropped from the field name, so the server sees "name"; the value arrives
        // as UTF-8.
        form->append(RemoteData::CreateTextPart("na\"me", "ü"));
        QVERIFY(client.Post(server.Url("/form"), form, outcome.Success(), outcome.Error()));
        QTRY_COMPARE_WITH_TIMEOUT(outcome.successes, 1, 10000);
        QCOMPARE(outcome.body, QByteArray("thanks"));
        const auto fields = server.Requests().first().FormFields();
        QCOMPARE(server.Requests().first().method, QByteArray("POST"));
        QCOMPARE(fields.value("version"), QByteArray("200"));
        const auto list = server.Requests().first().FormFieldList();
        // Both fields, in the order they were appended.
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].first, QByteArray("version"));
        QCOMPARE(list[1].first, QByteArray("name"));
        QCOMPARE(fields.value("name"), QString("ü").toUtf8());
    }

    // A certificate nobody vouches for fails the request: TLS errors are never ignored.
    void untrustedCertificateFails()
    {
        QTemporaryDir dir;
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                  dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        QFile certificate(dir.filePath("cert.pem")), key(dir.filePath("key.pem"));
        QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
        LoopbackHttpServer server;
        QVERIFY(server.StartTls(certificate.readAll(), key.readAll()));
        server.SetReply("/x", {200, "secret"});
        QVERIFY(server.Url("/x").startsWith("https://127.0.0.1:"));
        RemoteData client;
        Outcome outcome;
        QVERIFY(client.Get(server.Url("/x"), outcome.Success(), outcome.Error(), 0));
        QTRY_COMPARE_WITH_TIMEOUT(outcome.Calls(), 1, 15000);
        QCOMPARE(outcome.errors, 1);
        QCOMPARE(outcome.code, int(QNetworkReply::SslHandshakeFailedError));
        QCOMPARE(outcome.status, 0);
        // The handshake fails before any HTTP request, so the server logs none.
        QCOMPARE(server.Requests().size(), 0);
    }

    void destroyedClientCallsNobody()
    {
        LoopbackHttpServer server;
        QVERIFY(server.Start());
        server.SetReply("/slow", {200, "late", "text/plain", 300});
        Outcome outcome;
        {
            // The client lives in an inner scope, so it is destroyed while the 300 ms reply is
            // still pending.
            RemoteData client;
            client.Get(server.Url("/slow"), outcome.Success(), outcome.Error(), 0);
            // Waits until the request is logged, so a reply is in flight when the client goes
            // away.
            QTRY_COMPARE(server.Requests().size(), 1);
        }
        // The client's replies went with it; what they posted meanwhile calls nobody.
        drain_gui_queue();
        QCOMPARE(outcome.Calls(), 0);
    }
};

QTEST_MAIN(TestRemoteData)
#include "test_remote_data.moc"
