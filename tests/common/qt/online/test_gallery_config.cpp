/*
 * Tests how GalleryConfig picks its values: a cache file in the data location if there is one,
 * otherwise built-in values, replaced when a download from the loopback server passes the checks.
 * Load creates a configuration and waits until the server has logged a new request for kPath and
 * the configuration's RemoteData has no replies left. Before each test, settings are cleared, the
 * data location is emptied except for a new Data folder, the cipher key is removed and the
 * endpoint answers 404. A test therefore sees a download only where it scripts one. A message
 * handler collects log lines into gLog for tests that check what a failure writes.
 */
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/qt/online/gallery_config.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/online/service_cipher.h"
#include "support/loopback_http_server.h"
#include "support/private_settings.h"

namespace
{
// The maker's services on the loopback server.
void set_website(QString const& url)
{
    Settings settings;
    settings.beginGroup("general");
    settings.setValue("website_url", url);
    settings.endGroup();
}
} // namespace

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
const QByteArray kPath = "/products/halvane/app_interface/VKGalleryDefault.dat";
// Key and IV for the enciphered tests; kIv + kIv later serves as a different, wrong key.
const QByteArray kKey = QByteArray::fromHex("00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const QByteArray kIv = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");

QStringList gLog;
// Keeps every message text whatever its type; it is installed only around the Load calls it
// checks.
void record(QtMsgType, QMessageLogContext const&, QString const& text)
{
    gLog.append(text);
}

QByteArray file_bytes(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void write_file(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    // On a failed open, QVERIFY marks the test failed and returns from this helper without
    // writing.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class TestGalleryConfig : public QObject
{
    Q_OBJECT
    QTemporaryDir mSettings;
    LoopbackHttpServer mServer;

    // A configuration made and left to finish its download.
    std::unique_ptr<GalleryConfig> Load()
    {
        // The count taken beforehand makes the wait end only on this configuration's own request.
        const int before = mServer.RequestCount(kPath);
        auto config = std::make_unique<GalleryConfig>();
        // The server logs the request before it answers; the reply goes once it was read.
        auto const replies = [&config] { return config->GetRemoteData()->findChildren<QNetworkReply*>().size(); };
        // On timeout only a warning is written and the configuration is still returned, so the
        // test's compares report the failure.
        if (!QTest::qWaitFor([&] { return mServer.RequestCount(kPath) > before && replies() == 0; }, 20000))
            qWarning("the configuration's download did not finish");
        return config;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_settings(mSettings.path()));
        QVERIFY(mServer.Start());
    }
    void init()
    {
        Settings().clear();
        set_website(mServer.Url());
        // Removing the data location means no cache from an earlier test is read.
        QDir(data_location()).removeRecursively();
        QVERIFY(QDir().mkpath(data_location() + "/Data"));
        // Without a key, the cache and the replies are plain text.
        ServiceCipher::ClearKey();
        mServer.SetReply(kPath, {404, ""});
    }

    void firstStartThenTheCache()
    {
        // A cache file under its former name, which must be deleted on load.
        write_file(data_location() + "/VKGalleryDefault.config", "old");
        auto config = Load();
        // The built-in configuration; the former cache file is gone; no download, no cache.
        QCOMPARE(config->GetPicMaxWidth(), 1280);
        QCOMPARE(config->GetPicMaxHeight(), 1280);
        QCOMPARE(config->GetPicCompression(), 99);
        QVERIFY(!QFile::exists(data_location() + "/VKGalleryDefault.config"));
        QVERIFY(!QFile::exists(GalleryConfig::CachePath()));
        QCOMPARE(config->GetListUrl(), mServer.Url() + "/gallery/list.php");
        QCOMPARE(config->GetPublishUrl(), mServer.Url() + "/gallery/xx_publish.php");

        // A download that arrives later changes the next getter and is cached.
        mServer.SetReply(kPath, {200, "picMaxWidth = 2048\r\n", "application/octet-stream", 200});
        GalleryConfig late;
        QCOMPARE(late.GetPicMaxWidth(), 1280);
        QTRY_COMPARE_WITH_TIMEOUT(late.GetPicMaxWidth(), 2048, 10000);
        // Fields the download does not name keep their built-in values.
        QCOMPARE(late.GetPicMaxHeight(), 1280);
        // The cache holds the reply's bytes as received, CRLF included.
        QCOMPARE(file_bytes(GalleryConfig::CachePath()), QByteArray("picMaxWidth = 2048\r\n"));

        // The next start reads the cache.
        mServer.SetReply(kPath, {404, ""});
        // With the endpoint back at 404, a new configuration reads 2048 from the cache.
        QCOMPARE(Load()->GetPicMaxWidth(), 2048);
    }

    // A reply replaces text and cache only when it is a sane configuration.
    void damagedRepliesChangeNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << 200 << QByteArray();
        QTest::newRow("binary") << 200 << QByteArray("\x01\x02\xff\x00\x10", 5);
        QTest::newRow("no key = value") << 200 << QByteArray("<html>error</html>\n");
        // Width 0, height 16385 and compression 101 fall outside the accepted ranges.
        QTest::newRow("width 0") << 200 << QByteArray("picMaxWidth = 0\n");
        QTest::newRow("height too large") << 200 << QByteArray("picMaxHeight = 16385\n");
        QTest::newRow("compression 101") << 200 << QByteArray("picCompression = 101\n");
        QTest::newRow("width not a number") << 200 << QByteArray("picMaxWidth = wide\n");
        // One byte over kMaxSize.
        QTest::newRow("oversized") << 200 << QByteArray(GalleryConfig::kMaxSize + 1, 'a');
        // A last line without its newline makes the whole reply invalid.
        QTest::newRow("truncated line") << 200 << QByteArray("picMaxWidth = 30\npicMax");
        QTest::newRow("server error") << 500 << QByteArray("picMaxWidth = 30\n");
    }
    void damagedRepliesChangeNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const QByteArray cached = "picMaxWidth = 640\npicMaxHeight = 480\npicCompression = 50\n";
        write_file(GalleryConfig::CachePath(), cached);
        mServer.SetReply(kPath, {status, body, "application/octet-stream"});
        gLog.clear();
        QtMessageHandler previous = qInstallMessageHandler(record);
        auto config = Load();
        qInstallMessageHandler(previous);
        QCOMPARE(config->GetPicMaxWidth(), 640);
        QCOMPARE(config->GetPicMaxHeight(), 480);
        QCOMPARE(config->GetPicCompression(), 50);
        QCOMPARE(file_bytes(GalleryConfig::CachePath()), cached);
        // A background failure writes one log line.
        QCOMPARE(gLog.filter("Gallery configuration").size(), 1);
    }

    void damagedCacheGivesWayToTheResource()
    {
        // The length is given explicitly so the leading NUL does not end the array.
        write_file(GalleryConfig::CachePath(), QByteArray("\x00\xff garbage", 10));
        // An unreadable cache falls back to the built-in width.
        QCOMPARE(Load()->GetPicMaxWidth(), 1280);
    }

    // With a key shared with the service, cache and reply are enciphered; the key never shows.
    void withAKey()
    {
        QVERIFY(ServiceCipher::SetKey(kKey, kIv));
        const QByteArray plain = "picMaxWidth = 1920\npicMaxHeight = 1080\n";
        // Run with true enciphers, the same way ServiceCipher enciphers with the shared key.
        mServer.SetReply(kPath, {200, ServiceCipher::Run(plain, kKey, kIv, true), "application/octet-stream"});
        gLog.clear();
        QtMessageHandler previous = qInstallMessageHandler(record);
        auto config = Load();
        QCOMPARE(config->GetPicMaxWidth(), 1920);
        // The cache stores the enciphered bytes, never the plain text.
        QCOMPARE(file_bytes(GalleryConfig::CachePath()), ServiceCipher::Run(plain, kKey, kIv, true));
        // A reply enciphered with another key is refused, and logged without key material.
        mServer.SetReply(kPath, {200, ServiceCipher::Run(plain, kIv + kIv, kIv, true), "application/octet-stream"});
        auto other = Load();
        qInstallMessageHandler(previous);
        // The refused reply leaves the cached 1920 in place.
        QCOMPARE(other->GetPicMaxWidth(), 1920);
        QVERIFY(!gLog.isEmpty());
        const QString log = gLog.join('\n');
        // The key and IV must be absent from the log as raw bytes, as hex in either case, and as
        // base64.
        for (QByteArray const& secret : {kKey, kIv}) {
            QVERIFY(!log.toLatin1().contains(secret));
            QVERIFY(!log.contains(QString::fromLatin1(secret.toHex()), Qt::CaseInsensitive));
            QVERIFY(!log.contains(QString::fromLatin1(secret.toBase64())));
        }
        ServiceCipher::ClearKey();
    }

    void cacheRoundTrip()
    {
        QVERIFY(ServiceCipher::SetKey(kKey, kIv));
        QByteArray latin1;
        // Every byte from 32 to 255, so each Latin-1 character must survive enciphering and
        // deciphering.
        for (int c = 32; c < 256; ++c)
            latin1.append(char(c));
        QCOMPARE(ServiceCipher::DecipherBytes(ServiceCipher::EncipherBytes(latin1)), latin1);
        ServiceCipher::ClearKey();
    }
};

QTEST_MAIN(TestGalleryConfig)
#include "test_gallery_config.moc"
