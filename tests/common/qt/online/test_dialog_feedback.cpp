/*
 * Drives DialogFeedback against a loopback HTTP server to check its input validation, the form it
 * posts, how it turns each reply into a message box, and what happens on timeout and when it is
 * destroyed mid-request. Every test runs with private settings in a temporary directory and a
 * fixed interface list from set_network_interface_facts_provider. The website setting points at
 * the server, so the dialog's requests land there and can be read back through Requests().
 * MessageBoxRecorder captures boxes instead of showing them, and drain_gui_queue runs pending
 * events so that late boxes or requests would still be counted.
 */
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/qt/online/dialog_feedback.h"
#include "common/qt/online/install_facts.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/online/service_cipher.h"
#include "support/drain_queues.h"
#include "support/loopback_http_server.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"

namespace
{
// The maker's services on the loopback server.
void set_website(QString const& url)
{
    // Stores the loopback address as general/website_url, so requests the dialog builds from it
    // reach mServer.
    Settings settings;
    settings.beginGroup("general");
    settings.setValue("website_url", url);
    settings.endGroup();
}
} // namespace

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QNetworkReply>
#include <QtTest>

namespace
{
// Path the feedback form is posted to; replies are set and requests checked against it.
const QByteArray kPath = "/products/halvane/app_interface/feedback.php";

QPushButton* send_button(DialogFeedback& dialog)
{
    // The send action is the Ok button of the dialog's button box named buttonBox.
    return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}
} // namespace

class TestDialogFeedback : public QObject
{
    Q_OBJECT
    QTemporaryDir mSettings;
    // Serves the configured reply for each path and records every request; it lives as long as the
    // test object, so all slots share it.
    LoopbackHttpServer mServer;

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_settings(mSettings.path()));
        QVERIFY(mServer.Start());
        // The list puts a loopback entry (second field true), an all-zero address and an empty one
        // before the first usable address, then one more usable address; replies expects the first
        // usable one, 12:34:56:78:9A:BC.
        set_network_interface_facts_provider([] {
            return QList<NetworkInterfaceFacts>{{"00:00:00:00:00:00", false},
                                                {"AA:BB:CC:00:11:22", true},
                                                {"", false},
                                                {"12:34:56:78:9A:BC", false},
                                                {"DE:AD:BE:EF:00:01", false}};
        });
    }
    void init()
    {
        // Clearing wipes every key, including the website, so set_website must come after it.
        Settings().clear();
        set_website(mServer.Url());
    }

    // Validation: the address needs an "@" and a later dot, the message something besides blanks.
    void validation_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("focus");
        // The dot must follow the @, so a.b@c is refused even though it has both.
        QTest::newRow("dot only before the @") << "a.b@c" << "hi" << "Please fill out your email address."
                                               << "editEmail";
        QTest::newRow("empty address") << "  " << "hi" << "Please fill out your email address." << "editEmail";
        // @. satisfies the address rule, so this row reaches the message check; a message of only
        // blanks and newlines is refused.
        QTest::newRow("blank message") << "@." << " \n \n " << "Please fill out your message." << "editMessage";
    }
    void validation()
    {
        QFETCH(QString, email);
        QFETCH(QString, message);
        QFETCH(QString, box);
        QFETCH(QString, focus);
        MessageBoxRecorder boxes;
        DialogFeedback dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.findChild<QLineEdit*>("editEmail")->setText(email);
        dialog.findChild<QPlainTextEdit*>("editMessage")->setPlainText(message);
        const int before = mServer.Requests().size();
        send_button(dialog)->click();
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].text, box);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
        // Focus moves to the field that failed, as named in the row.
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        // The address is kept even when refused.
        QCOMPARE(Settings().value("email").toString(), email.trimmed());
        // Nothing is sent.
        drain_gui_queue();
        // No reply object exists under the dialog's RemoteData, and the server's request count is
        // unchanged.
        QVERIFY(dialog.GetRemoteData()->findChildren<QNetworkReply*>().isEmpty());
        QCOMPARE(mServer.Requests().size(), before);
    }

    // The request's fields in order, and what each reply shows.
    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // Only an empty body counts as success and accepts the dialog; every other row leaves it
        // open.
        QTest::newRow("empty: thanks") << 200 << QByteArray() << int(QMessageBox::Information)
                                       << "Thank you, your feedback was succesfully sent." << true;
        // Two asterisks mark an error, and the text after them is trimmed, so '** Bad  ' shows
        // 'Bad'.
        QTest::newRow("two asterisks: error") << 200 << QByteArray("** Bad  ") << int(QMessageBox::Critical) << "Bad"
                                              << false;
        QTest::newRow("three: warning") << 200 << QByteArray("***Careful") << int(QMessageBox::Warning) << "Careful"
                                        << false;
        QTest::newRow("four: information") << 200 << QByteArray("****Noted") << int(QMessageBox::Information)
                                           << "Noted" << false;
        // At most four asterisks are taken as a marker: five leave one in the text, and a single
        // one is not a marker.
        QTest::newRow("five keeps one") << 200 << QByteArray("*****Hello") << int(QMessageBox::Information)
                                        << "*Hello" << false;
        QTest::newRow("one stays") << 200 << QByteArray("*Hello") << int(QMessageBox::Information) << "*Hello"
                                   << false;
        // Boxes show plain text, so markup from the server appears literally.
        QTest::newRow("markup stays plain") << 200 << QByteArray("**<b>x</b>") << int(QMessageBox::Critical)
                                            << "<b>x</b>" << false;
        // The body is five bytes with a zero byte in the middle, and the shown text stops at that
        // byte.
        QTest::newRow("cut at a zero byte") << 200 << QByteArray("**A\0B", 5) << int(QMessageBox::Critical) << "A"
                                            << false;
        // A non-200 status ignores the body and shows the connection error.
        QTest::newRow("server error") << 500 << QByteArray("x") << int(QMessageBox::Critical)
                                      << "Unable to connect to the " + app_name() + " server." << false;
        // One byte over kMaxReplySize is handled like a failed connection.
        QTest::newRow("oversized") << 200 << QByteArray(DialogFeedback::kMaxReplySize + 1, 'a')
                                   << int(QMessageBox::Critical)
                                   << "Unable to connect to the " + app_name() + " server." << false;
    }
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, icon);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        mServer.SetReply(kPath, {status, body});
        MessageBoxRecorder boxes;
        DialogFeedback dialog;
        dialog.show();
        // Choosing the idea type sets the type field checked below.
        dialog.findChild<QPushButton*>("buttonTypeIdea")->click();
        dialog.findChild<QLineEdit*>("editEmail")->setText("  me@example.org ");
        dialog.findChild<QPlainTextEdit*>("editMessage")->setPlainText("\n  Nice tool \n");
        QSignalSpy done(&dialog, &QDialog::accepted);
        const int before = mServer.Requests().size();
        send_button(dialog)->click();
        // The send button stays disabled while the request is pending and is enabled again once
        // the reply's box has appeared.
        QVERIFY(!send_button(dialog)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(int(boxes.boxes.size()), 1, 10000);
        QVERIFY(send_button(dialog)->isEnabled());
        QCOMPARE(int(boxes.boxes[0].icon), icon);
        QCOMPARE(boxes.boxes[0].text, text);
        QCOMPARE(boxes.boxes[0].format, Qt::PlainText);
        QCOMPARE(done.count(), accepted ? 1 : 0);
        // Sending leaves the message field as typed.
        QCOMPARE(dialog.findChild<QPlainTextEdit*>("editMessage")->toPlainText(), QString("\n  Nice tool \n"));

        QCOMPARE(mServer.Requests().size(), before + 1);
        HttpRequest const& request = mServer.Requests().last();
        QCOMPARE(request.path, kPath);
        const auto fields = request.FormFieldList();
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[0].first, QByteArray("id"));
        QCOMPARE(fields[1], qMakePair(QByteArray("type"), QByteArray("idea")));
        // The address is posted trimmed, while the message keeps its surrounding newlines and
        // blanks.
        QCOMPARE(fields[2], qMakePair(QByteArray("email"), QByteArray("me@example.org")));
        QCOMPARE(fields[3], qMakePair(QByteArray("message"), QByteArray("\n  Nice tool \n")));
        // The id field is percent-encoded base64 of ciphered UTF-8 text; undoing the layers in
        // reverse order gives key=value lines of installation facts.
        const QByteArray id = QByteArray::fromPercentEncoding(fields[0].second);
        const QString facts = QString::fromUtf8(ServiceCipher::DecipherBytes(QByteArray::fromBase64(id)));
        const QStringList lines = facts.split('\n');
        // The facts split into six lines, of which the first five are checked.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], "version=" + QString::number(app_version_number()));
        QCOMPARE(lines[1], "version_text=" + app_version());
        // Loopback, all-zero and empty addresses are passed over.
        QCOMPARE(lines[2], QString("mac=12:34:56:78:9A:BC"));
        // The user value depends on the machine, so only its key is checked.
        QVERIFY(lines[3].startsWith("user="));
        QCOMPARE(lines[4], "os=" + os_name(os_type()));
    }

    void timeOut()
    {
        // The reply is held back 2000 ms, well past the 200 ms timeout set below, so the timeout
        // path is taken.
        mServer.SetReply(kPath, {200, "", "text/plain", 2000});
        MessageBoxRecorder boxes;
        DialogFeedback dialog;
        dialog.GetRemoteData()->SetTimeout(200);
        dialog.findChild<QLineEdit*>("editEmail")->setText("me@example.org");
        dialog.findChild<QPlainTextEdit*>("editMessage")->setPlainText("x");
        send_button(dialog)->click();
        QTRY_COMPARE_WITH_TIMEOUT(int(boxes.boxes.size()), 1, 10000);
        // A timeout adds a blank line and the reason after the usual connection error.
        QCOMPARE(boxes.boxes[0].text,
                 "Unable to connect to the " + app_name() + " server.\n\nConnection timed out.");
    }

    void noUsableInterface()
    {
        set_network_interface_facts_provider([] {
            return QList<NetworkInterfaceFacts>{{"11:22:33:44:55:66", true}, {"00:00:00:00:00:00", false}};
        });
        // With only a loopback and an all-zero address, no interface is usable and the hardware
        // address is empty.
        QCOMPARE(machine_hardware_address(), QString());
        // An empty provider replaces this list so it does not carry into later tests.
        set_network_interface_facts_provider({});
    }

    void destroyedWhileSending()
    {
        mServer.SetReply(kPath, {200, "", "text/plain", 300});
        MessageBoxRecorder boxes;
        {
            // The dialog is destroyed at the end of this block while its 300 ms delayed reply is
            // still outstanding.
            DialogFeedback dialog;
            dialog.findChild<QLineEdit*>("editEmail")->setText("me@example.org");
            dialog.findChild<QPlainTextEdit*>("editMessage")->setPlainText("x");
            send_button(dialog)->click();
        }
        // The dialog's request went with it; what it posted meanwhile shows nothing.
        drain_gui_queue();
        QCOMPARE(int(boxes.boxes.size()), 0);
    }
};

QTEST_MAIN(TestDialogFeedback)
#include "test_dialog_feedback.moc"
