/*
 * Tests the splash screen. It checks how the splash builds itself from stored settings and a
 * cached picture, how presses on its spots open links or close it, and how Download fetches a
 * description and picture from a loopback HTTP server and stores them for the next start. Settings
 * live in a private folder. UrlRecorder handles http, https and file URLs, so every
 * desktop-services open is recorded instead of starting a browser. init clears settings and the
 * data location before each test, so the cache folder starts empty. A splash keeps its own picture
 * during its download; a later SplashScreen picks up what was stored.
 */
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/qt/app/splash_screen.h"
#include "support/drain_queues.h"
#include "support/loopback_http_server.h"
#include "support/private_settings.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Stands in for the system browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // URLs in the order they were opened; tests compare the whole list.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the slot name "open" given at registration, so the name and
    // QUrl parameter must stay as they are.
    void open(QUrl const& url) { opened.append(url); }
};

namespace
{
// Encodes a filled image as PNG bytes in memory. With alpha, the image has an alpha channel and a
// half-transparent colour, which a later test expects to make the splash translucent.
QByteArray png(int width, int height, bool alpha = false)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(10, 200, 30, 100) : QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Creates the cache folder if needed, writes the content under the splash cache file name and
// returns that path. The content need not be an image.
QString cachedPicture(QByteArray const& content)
{
    QDir().mkpath(SplashScreen::CacheFolder());
    const QString path = SplashScreen::CacheFolder() + "/" + SplashScreen::kCacheFileName;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return path;
}

// Writes the splash group as the splash reads it. Spots and targets are '|'-separated lists paired
// by position.
void storeSplash(QString const& path, QString const& spots, QString const& targets)
{
    Settings settings;
    settings.beginGroup("splash");
    settings.setValue("path", path);
    settings.setValue("spots", spots);
    settings.setValue("targets", targets);
    settings.endGroup();
}

QSize logoSize()
{
    const QImage logo(app_logo_resource());
    // A logo that does not load means a splash is expected at 400 by 300.
    return logo.isNull() ? QSize(400, 300) : logo.size();
}

void press(QWidget* widget, QPoint const& at)
{
    // The position is in the widget's own coordinates.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
}
} // namespace

class TestSplashScreen : public QObject
{
    Q_OBJECT
    QTemporaryDir mSettings;
    UrlRecorder mBrowser;

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_settings(mSettings.path()));
        QDesktopServices::setUrlHandler("http", &mBrowser, "open");
        QDesktopServices::setUrlHandler("https", &mBrowser, "open");
        QDesktopServices::setUrlHandler("file", &mBrowser, "open");
    }
    void init()
    {
        Settings().clear();
        QDir(data_location()).removeRecursively();
        mBrowser.opened.clear();
    }

    void withoutSettingsTheLogoClosesByItsTimer()
    {
        SplashScreen splash;
        // Without stored settings, the timeout is 1 and there are no spots or targets.
        QCOMPARE(splash.GetTimeout(), 1.0f);
        QVERIFY(splash.GetSpots().empty());
        QVERIFY(splash.GetTargets().isEmpty());
        QCOMPARE(splash.size(), logoSize());
        QSignalSpy closed(&splash, SIGNAL(OnClose()));
        splash.show();
        splash.StartCloseTimer();
        QVERIFY(closed.wait(5000));
        QVERIFY(splash.isHidden());
        // Closed once: no timer of the splash runs on, and nothing it posted closes it again.
        drain_gui_queue();
        for (QTimer const* timer : splash.findChildren<QTimer*>())
            QVERIFY(!timer->isActive());
        QCOMPARE(closed.count(), 1);
    }

    void spots_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("opened"); // empty: the splash closes
        // The right and bottom edges of a spot hit: (50,50) opens the first target and (90,60) the
        // second. Where spots overlap, the one listed first wins. A press at x 0 closes the
        // splash, though it lies on the first spot's left edge. The file-address spot opens
        // nothing and leaves the splash open. The press on the unparsable spot closes the splash.
        QTest::newRow("inside the first") << QPoint(20, 20) << "https://a.test/1";
        QTest::newRow("right bottom edge of the first") << QPoint(50, 50) << "https://a.test/1";
        QTest::newRow("overlap: the first listed wins") << QPoint(45, 45) << "https://a.test/1";
        QTest::newRow("inside the second only") << QPoint(80, 80) << "https://b.test/2";
        QTest::newRow("right edge of the second") << QPoint(90, 60) << "https://b.test/2";
        QTest::newRow("left picture edge inside a spot") << QPoint(0, 20) << "";
        QTest::newRow("outside the spots") << QPoint(150, 80) << "";
        QTest::newRow("spot with a file address") << QPoint(150, 5) << "-";
        QTest::newRow("spot whose text does not parse") << QPoint(195, 95) << "";
    }
    void spots()
    {
        QFETCH(QPoint, at);
        QFETCH(QString, opened);
        // Spaces around the spot list are accepted, and all four entries count as spots, the
        // unparsable one included.
        storeSplash(cachedPicture(png(200, 100)),
                    " [0, 0, 50, 50]|[40, 40, 90, 90]|[140, 0, 160, 10]|[nonsense] ",
                    "https://a.test/1|https://b.test/2|file:///etc/passwd|https://c.test/3");
        SplashScreen splash;
        QCOMPARE(splash.size(), QSize(200, 100));
        QCOMPARE(int(splash.GetSpots().size()), 4);
        QSignalSpy closed(&splash, SIGNAL(OnClose()));
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        press(&splash, at);
        // An empty expected value means the press closes the splash; "-" means it stays open but
        // opens nothing.
        if (opened.isEmpty()) {
            QCOMPARE(closed.count(), 1);
            QVERIFY(splash.isHidden());
            QVERIFY(mBrowser.opened.isEmpty());
        } else {
            QCOMPARE(closed.count(), 0);
            QVERIFY(splash.isVisible());
            // A file address is never opened.
            QCOMPARE(mBrowser.opened, opened == "-" ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        }
    }

    void cachedPictureOnlyFromTheCacheFolder_data()
    {
        QTest::addColumn<QString>("where");
        // Each row stores a picture path the splash refuses. It then shows at the logo size with
        // no spots, even though a spot is stored.
        QTest::newRow("outside the cache folder") << "outside";
        QTest::newRow("not a picture") << "garbage";
        QTest::newRow("too large a picture") << "huge";
        QTest::newRow("missing file") << "missing";
    }
    void cachedPictureOnlyFromTheCacheFolder()
    {
        QFETCH(QString, where);
        QTemporaryDir other;
        QString path;
        if (where == "outside") {
            path = other.path() + "/p.png";
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(png(200, 100));
        } else if (where == "garbage") {
            path = cachedPicture("not a picture at all");
        } else if (where == "huge") {
            path = cachedPicture(png(SplashScreen::kMaxPictureSide + 1, 2));
        } else {
            path = SplashScreen::CacheFolder() + "/gone.png";
        }
        storeSplash(path, "[0, 0, 50, 50]", "https://a.test/1");
        SplashScreen splash;
        QVERIFY(splash.GetSpots().empty());
        QCOMPARE(splash.size(), logoSize());
    }

    void downloadStoresANewPicture()
    {
        LoopbackHttpServer server;
        // The server's address is stored as the website under the general group, so the splash
        // sends its requests there.
        QVERIFY(server.Start());
        {
            Settings settings;
            settings.beginGroup("general");
            settings.setValue("website_url", server.Url());
            settings.endGroup();
        }
        const QByteArray picture = png(120, 60, true);
        server.SetReply("/pic/a.png", {200, picture, "image/png"});
        // The reply is line-based key = value text with spot and spot_target pairs. After a NUL
        // byte it carries a second version line, and version 7 is still the one expected to be
        // stored.
        server.SetReply("/products/halvane/app_interface/splash.php",
                        {200, "version = 7\ntimeout = 2.5\nurl = " + server.Url("/pic/a.png").toUtf8() +
                                  "\nspot[] = [1, 1, 20, 20]\nspot_target[] = https://x.test/a?b=1\n"
                                  "spot[] = [30, 1, 50, 20]\nspot_target[] = javascript:alert(1)\n" +
                                  QByteArray(1, '\0') + "version = 9\n"});
        {
            SplashScreen splash;
            QSignalSpy finished(&splash, SIGNAL(DownloadFinished()));
            splash.Download();
            QVERIFY(finished.wait(10000));
            QCOMPARE(splash.GetTimeout(), 2.5f);
            // The running splash keeps its picture.
            QVERIFY(splash.GetSpots().empty());
        }
        // The picture is fetched exactly once, and the description request is expected to post the
        // app version number and a non-empty data field.
        QCOMPARE(server.RequestCount("/pic/a.png"), 1);
        const auto form = server.Requests().first().FormFields();
        QCOMPARE(form.value("version"), QByteArray::number(app_version_number()));
        QVERIFY(!form.value("data").isEmpty());
        Settings settings;
        settings.beginGroup("splash");
        QCOMPARE(settings.value("version").toString(), QString("7"));
        QCOMPARE(settings.value("path").toString(),
                 SplashScreen::CacheFolder() + "/" + SplashScreen::kCacheFileName);
        QCOMPARE(settings.value("timeout").toString(), QString("2.5"));
        settings.endGroup();
        // The listing includes hidden files, so the cache folder is shown to hold the one cache
        // file and nothing else.
        QCOMPARE(QDir(SplashScreen::CacheFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{SplashScreen::kCacheFileName});

        SplashScreen next;
        QCOMPARE(next.size(), QSize(120, 60));
        // The half-transparent PNG makes the next splash translucent, and it takes the downloaded
        // size and timeout.
        QVERIFY(next.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(next.GetTimeout(), 2.5f);
        QCOMPARE(int(next.GetSpots().size()), 2);
        QCOMPARE(next.GetTargets().size(), 2);
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        press(&next, QPoint(10, 10));
        QCOMPARE(mBrowser.opened, QList<QUrl>{QUrl("https://x.test/a?b=1")});
        // The second spot's target is stored, but pressing it opens nothing, so the list stays at
        // one URL.
        press(&next, QPoint(40, 10));
        QCOMPARE(mBrowser.opened.size(), 1);
    }

    void downloadRefusesBadContent_data()
    {
        QTest::addColumn<QString>("storedVersion");
        QTest::addColumn<QString>("url"); // relative to the server, or absolute
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<float>("timeout");
        // With the stored version equal to the reply's 7, no picture is asked for. The other rows
        // start from version 0 and give content the splash must reject: no image, a cut-off PNG, a
        // too-wide picture, a body larger than kMaxPictureBytes, an encoded path with ..%2F, no
        // url, or a file URL. The timeout is still taken from the reply in every row.
        QTest::newRow("same version") << "7" << "/pic/a.png" << png(10, 10) << 2.5f;
        QTest::newRow("not an image") << "0" << "/pic/a.png" << QByteArray("<html>hi</html>") << 2.5f;
        QTest::newRow("truncated image") << "0" << "/pic/a.png" << png(300, 300).left(60) << 2.5f;
        QTest::newRow("too many pixels") << "0" << "/pic/a.png" << png(SplashScreen::kMaxPictureSide + 1, 1)
                                         << 2.5f;
        QTest::newRow("oversized body") << "0" << "/pic/a.png"
                                        << QByteArray(int(SplashScreen::kMaxPictureBytes) + 100, 'x') << 2.5f;
        QTest::newRow("path tricks") << "0" << "/pic/..%2F..%2Fevil.png" << QByteArray("x") << 2.5f;
        QTest::newRow("no url") << "0" << "" << QByteArray() << 2.5f;
        QTest::newRow("file url") << "0" << "file:///etc/passwd" << QByteArray() << 2.5f;
    }
    void downloadRefusesBadContent()
    {
        QFETCH(QString, storedVersion);
        QFETCH(QString, url);
        QFETCH(QByteArray, body);
        QFETCH(float, timeout);
        LoopbackHttpServer server;
        QVERIFY(server.Start());
        {
            Settings settings;
            settings.setValue("website_url", server.Url());
            settings.setValue("splash/version", storedVersion);
        }
        QByteArray reply = "version = 7\ntimeout = 2.5\n";
        if (!url.isEmpty())
            reply += "url = " + (url.startsWith("/") ? server.Url(url) : url).toUtf8() + "\n";
        server.SetReply("/products/halvane/app_interface/splash.php", {200, reply});
        if (url.startsWith("/"))
            server.SetReply(url.toUtf8(), {200, body, "image/png"});
        SplashScreen splash;
        QSignalSpy finished(&splash, SIGNAL(DownloadFinished()));
        splash.Download();
        QVERIFY(finished.wait(10000));
        QCOMPARE(splash.GetTimeout(), timeout);
        if (storedVersion == "7")
            QCOMPARE(server.Requests().size(), 1); // no picture asked for
        Settings settings;
        // After a refusal the stored version is unchanged, no picture path is stored, the cache
        // folder is empty, and nothing was written next to the data location.
        QCOMPARE(settings.value("splash/version").toString(), storedVersion);
        QVERIFY(!settings.contains("splash/path"));
        QVERIFY(QDir(SplashScreen::CacheFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(!QFileInfo::exists(data_location() + "/evil.png"));
    }

    void replyWithoutTimeoutSetsThreeSeconds()
    {
        LoopbackHttpServer server;
        QVERIFY(server.Start());
        Settings().setValue("website_url", server.Url());
        server.SetReply("/products/halvane/app_interface/splash.php", {200, "version = 1\n"});
        SplashScreen splash;
        QSignalSpy finished(&splash, SIGNAL(DownloadFinished()));
        splash.Download();
        QVERIFY(finished.wait(10000));
        // A reply without a timeout gives 3 seconds, unlike the 1 second of a splash that has no
        // settings.
        QCOMPARE(splash.GetTimeout(), 3.0f);
    }
};

QTEST_MAIN(TestSplashScreen)
#include "test_splash_screen.moc"
