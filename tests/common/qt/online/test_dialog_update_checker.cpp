/*
 * Drives the update checker dialog against a loopback HTTP server, with settings kept in a private
 * temporary directory. A check posts to the update and upgrade endpoints, fetches the notice page
 * when the reply names one, and stores the reply's fields under the "update/" settings group. The
 * Check helper scripts the three replies and waits until the requests are logged and the
 * RemoteData has no replies left. It then drains the GUI queue and counts only the
 * GotUpdate(UPDATE) signals that came after Check returned. Other tests seed "update/" keys
 * directly, then inspect the dialog's title, buttons, label, message boxes and the URLs passed to
 * the desktop URL handlers.
 */
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/qt/online/dialog_update_checker.h"
#include "common/qt/online/install_facts.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/online/service_cipher.h"
#include "support/drain_queues.h"
#include "support/loopback_http_server.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

namespace
{
// The maker's services on the loopback server.
void set_website(QString const& url)
{
    // Points the "general/website_url" key at the loopback server, so every service address the
    // code under test builds resolves to it.
    Settings settings;
    settings.beginGroup("general");
    settings.setValue("website_url", url);
    settings.endGroup();
}
} // namespace

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QNetworkReply>
#include <QtTest>

// Registers itself as the desktop handler for four schemes, so QDesktopServices sends URLs to the
// open slot and no browser starts; each URL is appended in call order. Because file and javascript
// are registered too, a refused URL would still appear here if it were opened.
class BrowserRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
    BrowserRecorder()
    {
        // The slot is named as a string, so "open" must stay a public slot or the handler is never
        // found.
        for (char const* scheme : {"http", "https", "file", "javascript"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }

public slots:
    void open(QUrl const& url) { opened.append(url); }
};

namespace
{
// Prefix of every service endpoint; requests are matched against it plus the endpoint's file name.
const QByteArray kBase = "/products/halvane/app_interface";

QString repeated(QString const& unit, int times)
{
    return unit.repeated(times);
}

// For example, nested("<div>", "x", "</div>", 2) gives "<div><div>x</div></div>".
QString nested(QString const& open, QString const& inner, QString const& close, int depth)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

// A key that was never stored gives an empty string.
QString stored(QString const& key)
{
    return Settings().value("update/" + key).toString();
}
} // namespace

class TestDialogUpdateChecker : public QObject
{
    Q_OBJECT
    QTemporaryDir mSettings;
    // Started once in initTestCase and shared by all tests, so its request log keeps growing;
    // tests only look at entries after a count taken beforehand.
    LoopbackHttpServer mServer;
    BrowserRecorder mBrowser;

    // Runs one check against the scripted replies; answers how often GotUpdate(UPDATE) came.
    int Check(QByteArray const& reply, QByteArray const& page = "<p>New</p>")
    {
        mServer.SetReply(kBase + "/update_check.php", {200, reply});
        // The upgrade endpoint answers 404, so only the update reply can lead to GotUpdate.
        mServer.SetReply(kBase + "/upgrade_check.php", {404, ""});
        mServer.SetReply(kBase + "/notice.html", {200, page, "text/html"});
        DialogUpdateChecker dialog;
        QList<int> modes;
        connect(&dialog, &DialogUpdateChecker::GotUpdate, [&](DialogUpdateCheckerMode::Enum m) { modes.append(int(m)); });
        // Waiting for "before + expected" requests ignores the traffic of earlier tests.
        const int before = mServer.Requests().size();
        dialog.Check();
        // Signals that Check emits before returning come from a notice already stored, not from
        // this reply, so counting starts after them.
        const int stored = modes.size();
        // Two checks, and the page when the reply names one.
        const int zero = reply.indexOf('\0');
        // Only the text before the first NUL byte is searched. In the binary garbage row the NUL
        // is at index 2, so the prefix holds no html line and two requests are expected.
        const int expected = (zero < 0 ? reply : reply.left(zero)).contains("html = notice.html") ? 3 : 2;
        // A timeout returns -1, which no expected count of 1 matches.
        if (!QTest::qWaitFor([&] { return mServer.Requests().size() >= before + expected; }, 10000))
            return -1;
        // The replies are read after the server logged the requests: once none is left in flight
        // and what they posted has run.
        if (!QTest::qWaitFor([&] { return dialog.GetRemoteData()->findChildren<QNetworkReply*>().isEmpty(); }, 20000))
            return -1;
        // Runs the calls that finished replies posted, so the signals they emit are in modes
        // before counting.
        drain_gui_queue();
        int count = 0;
        for (int i = stored; i < modes.size(); ++i)
            count += modes[i] == int(DialogUpdateCheckerMode::UPDATE);
        return count;
    }

private slots:
    void initTestCase()
    {

        QVERIFY(use_private_settings(mSettings.path()));
        QVERIFY(mServer.Start());
        // A fixed interface list makes the mac line in the deciphered form data predictable.
        set_network_interface_facts_provider(
            [] { return QList<NetworkInterfaceFacts>{{"12:34:56:78:9A:BC", false}}; });
    }
    void init()
    {
        // Clearing before each test keeps one test's stored notice from being reported at once by
        // the next test's Check.
        Settings().clear();
        set_website(mServer.Url());
    }

    void theRequests()
    {
        // Version 0 is never newer, so no UPDATE comes; the test only inspects the two forms that
        // were posted.
        QCOMPARE(Check("version = 0\n"), 0);
        // No html line, so this check made exactly two requests: the last two in the log.
        const QList<HttpRequest> requests = mServer.Requests().mid(mServer.Requests().size() - 2);
        QSet<QByteArray> paths;
        for (HttpRequest const& request : requests) {
            paths.insert(request.path);
            const auto fields = request.FormFieldList();
            // Each form holds exactly "version" then "data", in that order.
            QCOMPARE(fields.size(), 2);
            QCOMPARE(fields[0], qMakePair(QByteArray("version"), QByteArray::number(app_version_number())));
            QCOMPARE(fields[1].first, QByteArray("data"));
            // The data field is base64 of the enciphered facts. Deciphered, it holds newline-ended
            // lines with key and value run together, such as "version" followed by the number.
            const QString text = QString::fromUtf8(ServiceCipher::DecipherBytes(QByteArray::fromBase64(fields[1].second)));
            QCOMPARE(text, "version" + QString::number(app_version_number()) + "\nos" + os_name(os_type())
                               + "\nmac12:34:56:78:9A:BC\n");
        }
        // Compared as a set because the two requests may arrive in either order.
        QCOMPARE(paths, (QSet<QByteArray>{kBase + "/update_check.php", kBase + "/upgrade_check.php"}));
    }

    // The stored notice's states: new ones pop up once, a raised data_version again.
    void states()
    {
        // Expecting one UPDATE relies on 201 being above app_version_number().
        const QByteArray newer = "version = 201\nhtml = notice.html\nmenu_item = Get 2.0.1...\n";
        QCOMPARE(Check(newer), 1);
        // A newly stored notice starts unseen, and "html" holds the fetched page body rather than
        // the page's name.
        QCOMPARE(stored("seen"), QString("0"));
        QCOMPARE(stored("version"), QString("201"));
        QCOMPARE(stored("html"), QString("<p>New</p>"));
        QVERIFY(DialogUpdateChecker::ShouldShowPopup(DialogUpdateCheckerMode::UPDATE));
        Settings().setValue("update/seen", "1"); // as Exec leaves it
        // The same reply again: the menu follows, no popup.
        QCOMPARE(Check(newer), 1);
        // The same reply again leaves the seen flag as it was.
        QCOMPARE(stored("seen"), QString("1"));
        QVERIFY(!DialogUpdateChecker::ShouldShowPopup(DialogUpdateCheckerMode::UPDATE));
        // A raised data_version pops up again.
        QCOMPARE(Check(newer + "data_version = 2\n"), 1);
        // Raising data_version to 2 resets seen to "0".
        QCOMPARE(stored("seen"), QString("0"));
        Settings().setValue("update/seen", "1");
        // show_popup 0 keeps it down; a later show_popup 1 brings it back.
        QCOMPARE(Check(newer + "data_version = 2\nshow_popup = 0\n"), 1);
        QVERIFY(!DialogUpdateChecker::ShouldShowPopup(DialogUpdateCheckerMode::UPDATE));
        QCOMPARE(Check(newer + "data_version = 2\nshow_popup = 1\n"), 1);
        // show_popup going from 0 to 1 resets seen to "0", although data_version stays 2.
        QCOMPARE(stored("seen"), QString("0"));
        QVERIFY(DialogUpdateChecker::ShouldShowPopup(DialogUpdateCheckerMode::UPDATE));
        // A stored newer notice is reported by Check at once.
        DialogUpdateChecker dialog;
        int reported = 0;
        connect(&dialog, &DialogUpdateChecker::GotUpdate, [&] { ++reported; });
        // Nothing is awaited: the signal for the stored newer notice is already emitted when Check
        // returns.
        dialog.Check();
        QCOMPARE(reported, 1);
    }

    // Each row is a reply that must store nothing: a count of at most 0, no "update/version" key
    // and empty menu text.
    void nothingStored_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("equal version") << "version = " + QByteArray::number(app_version_number())
                                              + "\nhtml = notice.html\n"
                                       << QByteArray("<p>x</p>");
        // A newer version without an html line is not stored.
        QTest::newRow("no html") << QByteArray("version = 999\n") << QByteArray();
        // data_version alone is not taken as the version.
        QTest::newRow("data_version is not version") << QByteArray("data_version = 999\nhtml = notice.html\n")
                                                     << QByteArray("<p>x</p>");
        QTest::newRow("page too large") << QByteArray("version = 999\nhtml = notice.html\n")
                                        << QByteArray(DialogUpdateChecker::kMaxPageSize + 1, 'a');
        // A page reference to another host is not fetched into the store.
        QTest::newRow("page elsewhere") << QByteArray("version = 999\nhtml = //example.com/x\n") << QByteArray();
        // The length is given explicitly so the embedded NUL does not end the array: 3 leading
        // bytes plus 14 for the version line and 19 for the html line make 36.
        QTest::newRow("binary garbage") << QByteArray("\xff\xfe\x00version = 999\nhtml = notice.html\n", 36)
                                        << QByteArray();
    }
    void nothingStored()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, page);
        const int count = Check(reply, page);
        QVERIFY(count <= 0);
        QVERIFY(!Settings().contains("update/version"));
        QVERIFY(DialogUpdateChecker::GetMenuItemText(DialogUpdateCheckerMode::UPDATE).isEmpty());
    }

    void defaults()
    {
        // The reply carries only version, html and add_to_menu; every other field gets the default
        // checked below.
        QCOMPARE(Check("version = 999\nhtml = notice.html\nadd_to_menu = 0\n"), 1);
        QCOMPARE(stored("button_ok"), QString("Download"));
        QCOMPARE(stored("button_cancel"), QString("Not now"));
        QCOMPARE(stored("menu_item"), QString("Update"));
        QCOMPARE(stored("add_to_menu"), QString("0"));
        QCOMPARE(stored("url_ok"), product_page_url());
        // With add_to_menu at 0 the menu text is empty, even though menu_item is stored as
        // "Update".
        QCOMPARE(DialogUpdateChecker::GetMenuItemText(DialogUpdateCheckerMode::UPDATE), QString());
    }

    // The title is the menu item with one trailing "..." removed, so "Update...." becomes
    // "Update.". The cancel message names the menu item followed by a period, with an empty name
    // when add_to_menu is 0.
    void titleAndCancel_data()
    {
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("addToMenu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("three dots") << "Update..." << "1" << "Update" << "You can update later from the main menu:\nHelp -> Update....";
        QTest::newRow("four dots keep one") << "Update...." << "1" << "Update." << "You can update later from the main menu:\nHelp -> Update.....";
        QTest::newRow("not in the menu") << "Update" << "0" << "Update" << "You can update later from the main menu:\nHelp -> .";
    }
    void titleAndCancel()
    {
        QFETCH(QString, menuItem);
        QFETCH(QString, addToMenu);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Settings().setValue("update/menu_item", menuItem);
        Settings().setValue("update/add_to_menu", addToMenu);
        Settings().setValue("update/button_ok", "Get it");
        MessageBoxRecorder boxes;
        DialogUpdateChecker dialog;
        // The title and buttons are read right after OpenUrl; the dialog is never executed.
        dialog.OpenUrl(DialogUpdateCheckerMode::UPDATE);
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(), QString("Get it"));
        // Pressing Cancel must show exactly one message box, with the text for this row.
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].text, message);
    }

    // The download page: http or https only; the installation's facts only to the service's host.
    void downloadAddress_data()
    {
        QTest::addColumn<QString>("urlOk");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("withData");
        // SERVICE is replaced with the server URL. Both service rows must start with urlOk plus
        // "?data=", even when urlOk already has a query.
        QTest::newRow("service host with a query") << "SERVICE/get?a=1" << true << true;
        QTest::newRow("service host") << "SERVICE/get" << true << true;
        QTest::newRow("another host") << "https://downloads.test/get" << true << false;
        // The file and javascript rows must not reach the URL handlers at all.
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("script") << "javascript:alert(1)" << false << false;
    }
    void downloadAddress()
    {
        QFETCH(QString, urlOk);
        QFETCH(bool, opens);
        QFETCH(bool, withData);
        urlOk.replace("SERVICE", mServer.Url());
        Settings().setValue("update/url_ok", urlOk);
        // The recorder is shared by all rows, so it is emptied first.
        mBrowser.opened.clear();
        DialogUpdateChecker dialog;
        // The URL is opened before OpenUrlUpdate returns, since the recorder is checked straight
        // after.
        dialog.OpenUrlUpdate();
        QCOMPARE(mBrowser.opened.size(), opens ? 1 : 0);
        if (!opens)
            return;
        const QString opened = QString::fromLatin1(mBrowser.opened[0].toEncoded());
        QVERIFY2(opened.startsWith(urlOk + (withData ? "?data=" : "")), qPrintable(opened));
        if (!withData) {
            // For another host, the URL opens exactly as stored, with nothing appended.
            QCOMPARE(opened, urlOk);
            return;
        }
        // The 6 characters of "?data=" are skipped. The rest is percent-decoded, then
        // base64-decoded, and the facts are read as plain text.
        const QByteArray data = opened.mid(opened.indexOf("?data=") + 6).toLatin1();
        const QString facts = QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromPercentEncoding(data)));
        QVERIFY2(facts.startsWith("version=" + QString::number(app_version_number()) + "\nversion_text="),
                 qPrintable(facts));
    }

    // Rich-text layout of a long or deeply nested page took minutes, at every start-up; such a
    // page is shown as plain text at once, an ordinary one as rich text.
    void noticeIsShownInTime_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("rich");
        // text is a substring the label must contain; rich says whether the label must use
        // RichText.
        QTest::addColumn<QString>("text");
        const QString notice = "<!DOCTYPE html><html><head><style>p { color: #333; }</style></head><body>"
                               "<h2>Halvane 2.1</h2><p>New &amp; <b>faster</b>:</p><ul><li>one<li>two</ul>"
                               "<table><tr><td>a<td>b</tr><tr><td><table><tr><td>c</td></tr></table></td></tr>"
                               "</table><!-- </b></b> --></body></html>";
        QTest::newRow("ordinary notice") << notice << true << "faster";
        // The cut keeps the first three characters of "<td>b", so the page ends in an unfinished
        // "<td" tag and is still shown as rich text.
        QTest::newRow("ordinary notice cut short") << notice.left(notice.indexOf("<td>b") + 3) << true << "faster";
        QTest::newRow("tables nested 20 deep")
            << nested("<table><tr><td>", "deep", "</td></tr></table>", 20) << false << "deep";
        // Even a short page with tables nested four deep is shown as plain text.
        QTest::newRow("tables nested 4 deep, small")
            << nested("<table><tr><td>", "four", "</td></tr></table>", 4) << false << "four";
        // Each level adds 11 characters, so 90000 levels come to about 990000 characters.
        QTest::newRow("1 MiB of nested divs") << nested("<div>", "x", "</div>", 90000) << false << "x";
        // 18 characters times 60000 is 1,080,000.
        QTest::newRow("1 MiB of paragraphs") << repeated("<p>Hello world</p>", 60000) << false << "Hello world";
        // 5 characters times 210000 is 1,050,000.
        QTest::newRow("1 MiB of text") << repeated("word ", 210000) << false << "word";
        QTest::newRow("cells without a table") << repeated("<td>c", 200) << false << "c";
        // The empty expected text always matches, so this row checks only the time and the plain
        // format.
        QTest::newRow("end tags that close nothing") << repeated("<div></b></p>", 100) << false << "";
        QTest::newRow("unfinished tags") << repeated("<div <table ", 50000) << false << "";
        QTest::newRow("unfinished style") << "<p>shown</p><style>" + repeated("p{}", 100000) << false << "shown";
        // In plain text the entities must appear decoded; the 40 unclosed <i> tags make the page
        // plain.
        QTest::newRow("entities") << "<p>a &lt;b&gt; &quot;c&quot;</p>" + repeated("<i>", 40) << false
                                  << "a <b> \"c\"";
    }
    void noticeIsShownInTime()
    {
        QFETCH(QString, html);
        QFETCH(bool, rich);
        QFETCH(QString, text);
        Settings().setValue("update/html", html);
        // Minutes of layout would end the test here.
        Watchdog watchdog("showing the update notice");
        DialogUpdateChecker dialog;
        dialog.OpenUrl(DialogUpdateCheckerMode::UPDATE);
        dialog.show();
        // grab paints the widget, which forces the label's layout to run while the watchdog is
        // still alive.
        dialog.grab();
        QLabel* label = dialog.GetLabel();
        QCOMPARE(label->textFormat(), rich ? Qt::RichText : Qt::PlainText);
        QVERIFY(label->text().contains(text));
        // Rich text must equal SafeNoticeHtml of the stored page exactly; plain text is limited to
        // kMaxPlainLength characters.
        if (rich)
            QCOMPARE(label->text(), DialogUpdateChecker::SafeNoticeHtml(html));
        else
            QVERIFY(label->text().size() <= DialogUpdateChecker::kMaxPlainLength);
        dialog.hide();
    }

    void pageFollowsNothing()
    {
        // The page refers to local files through an image and a table background, and contains one
        // external link.
        QCOMPARE(Check("version = 999\nhtml = notice.html\n",
                       "<p>Hi<img src=\"file:///etc/hostname\"><a href=\"https://x.test\">link</a></p>"
                       "<table background=\"file:///x.png\"><tr><td>t</td></tr></table>"),
                 1);
        // The text and the link's words are kept; the img element and every file: reference are
        // dropped.
        const QString shown = DialogUpdateChecker::SafeNoticeHtml(stored("html"));
        QVERIFY(shown.contains("Hi"));
        QVERIFY(shown.contains("link"));
        QVERIFY(!shown.contains("<img", Qt::CaseInsensitive));
        QVERIFY(!shown.contains("file:", Qt::CaseInsensitive));
        DialogUpdateChecker dialog;
        dialog.OpenUrl(DialogUpdateCheckerMode::UPDATE);
        // With no text interaction and no external links, the kept link cannot be followed from
        // the label.
        QCOMPARE(dialog.GetLabel()->textInteractionFlags(), Qt::NoTextInteraction);
        QVERIFY(!dialog.GetLabel()->openExternalLinks());
    }
};

QTEST_MAIN(TestDialogUpdateChecker)
#include "test_dialog_update_checker.moc"
