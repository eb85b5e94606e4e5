/*
 * Checks the fixed facts the application reports about itself: the parsing of build date text, the
 * short names of operating systems, and how every service address is built from one website
 * address, which the general/website_url setting may replace. The store lives in a temporary
 * folder set in initTestCase. init clears it before each case and each data row, so an address
 * written by one row never reaches the next.
 */
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "support/private_settings.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

class TestAppInfo : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir mStore;

private slots:
    void initTestCase()
    {
        // A failed temporary folder would give an empty path, so it is checked before the store is
        // moved there.
        QVERIFY(mStore.isValid());
        QVERIFY(use_private_settings(mStore.path()));
    }

    // Without this, the website_url written by one aConfiguredWebsite row would change what the
    // next row reads as the built-in address.
    void init() { Settings().clear(); }

    void namesAndVersion()
    {
        QCOMPARE(app_title(), QString("Halvane 2"));
        QCOMPARE(app_name_lower(), app_name().toLower());
        QCOMPARE(app_version(), QString("2.0.0"));
        QCOMPARE(app_version_number(), 200);
        QCOMPARE(default_canvas_size(), QSize(1280, 720));
        QCOMPARE(fallback_canvas_size(), QSize(800, 600));
    }

    void buildDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        // The date text puts a blank before a one-digit day, so two blanks stand between month and
        // day.
        QTest::newRow("day below 10") << "Mar  8 2016" << QDate(2016, 3, 8);
        QTest::newRow("two-digit day") << "Mar 18 2016" << QDate(2016, 3, 18);
        QTest::newRow("year end") << "Dec 31 1999" << QDate(1999, 12, 31);
        // Text that does not parse, including empty text, gives an invalid QDate.
        QTest::newRow("not a date") << "today" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void buildDates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(build_date_from_text(text), date);
    }

    void theBuildDateIsADayOfThePast()
    {
        QVERIFY(app_build_date().isValid());
        // The parsed build date must not lie after today.
        QVERIFY(app_build_date() <= QDate::currentDate());
    }

    void osNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows") << 0 << "win";
        QTest::newRow("macos") << 1 << "mac";
        QTest::newRow("linux") << 2 << "lin";
        // Only 0, 1 and 2 have names; any other number, negative ones included, gives empty text.
        QTest::newRow("3") << 3 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void osNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(os_name(type), name);
    }

    // 2 is the number that os_name maps to "lin".
    void theBuildIsForLinux() { QCOMPARE(os_type(), 2); }

    void serviceAddressesHangOffTheWebsite()
    {
        const QString site = website_url();
        const QUrl url(site);
        QCOMPARE(url.scheme(), QString("https"));
        QVERIFY(!url.host().isEmpty());
        // With no trailing slash, each derived address adds exactly one '/', and every service
        // address below hangs off app_interface_url.
        QVERIFY(!site.endsWith('/'));
        QCOMPARE(product_page_url(), site + "/products/halvane/");
        QCOMPARE(app_interface_url(), site + "/products/halvane/app_interface");
        QCOMPARE(gallery_default_config_url(), app_interface_url() + "/VKGalleryDefault.dat");
        QCOMPARE(splash_url(), app_interface_url() + "/splash.php");
        QCOMPARE(update_check_url(), app_interface_url() + "/update_check.php");
        QCOMPARE(feedback_url(), app_interface_url() + "/feedback.php");
    }

    void aConfiguredWebsite_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("used"); // empty: the built-in address
        // Only a loopback address may use plain http; a trailing slash is dropped and surrounding
        // blanks are trimmed. Any other scheme, an address without a host, one with a path or
        // query, or text that is no address leaves the built-in one in force.
        QTest::newRow("loopback") << "http://127.0.0.1:8080"
                                  << "http://127.0.0.1:8080";
        QTest::newRow("plain http elsewhere") << "http://services.test"
                                              << "";
        QTest::newRow("trailing slash") << "https://services.test/"
                                        << "https://services.test";
        QTest::newRow("blanks") << "  https://services.test  "
                                << "https://services.test";
        QTest::newRow("other scheme") << "ftp://services.test"
                                      << "";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("with a path") << "https://services.test/x"
                                     << "";
        QTest::newRow("with a query") << "https://services.test?a=1"
                                      << "";
        QTest::newRow("no host") << "https://"
                                 << "";
        QTest::newRow("not an address") << "not a url"
                                        << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void aConfiguredWebsite()
    {
        QFETCH(QString, configured);
        QFETCH(QString, used);
        // Read before the override is written, while init has left the store empty.
        const QString builtIn = website_url();
        {
            // The block ends this Settings object before website_url reads the store.
            Settings settings;
            settings.beginGroup("general");
            settings.setValue("website_url", configured);
        }
        QCOMPARE(website_url(), used.isEmpty() ? builtIn : used);
        // Derived addresses follow whichever website address is in force, overridden or built-in.
        QCOMPARE(feedback_url(), website_url() + "/products/halvane/app_interface/feedback.php");
    }
};

QTEST_GUILESS_MAIN(TestAppInfo)
#include "test_app_info.moc"
