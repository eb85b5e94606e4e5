/*
 * Exercises the gallery publishing dialogs against a loopback HTTP server. DialogPublish gates
 * publishing on an accept check box and a complete account. DialogPublishPreferences checks the
 * account fields, posts them to the gallery list path, and stores them only when the reply accepts
 * them. Every test starts from cleared private settings, a website pointing at the server and a
 * fresh in-memory secret store, so a password from one test can't be seen in the next. Boxes are
 * recorded instead of shown, and queued events are drained before boxes or requests are counted.
 */
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/qt/online/dialog_publish.h"
#include "common/qt/online/dialog_publish_preferences.h"
#include "common/qt/online/gallery_config.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/online/secret_store.h"
#include "support/drain_queues.h"
#include "support/loopback_http_server.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"

namespace
{
// The maker's services on the loopback server.
void set_website(QString const& url)
{
    // Stores the loopback address as general/website_url; the gallery configuration must see it
    // before its first use.
    Settings settings;
    settings.beginGroup("general");
    settings.setValue("website_url", url);
    settings.endGroup();
}
} // namespace

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QNetworkReply>
#include <QtTest>

namespace
{
// Path the account check is posted to, under the configured website.
const QByteArray kList = "/gallery/list.php";

void fill(DialogPublishPreferences& dialog, QString const& author, QString const& email, QString const& password,
          QString const& website)
{
    dialog.findChild<QLineEdit*>("editAuthor")->setText(author);
    dialog.findChild<QLineEdit*>("editEmail")->setText(email);
    dialog.findChild<QLineEdit*>("editPassword")->setText(password);
    dialog.findChild<QLineEdit*>("editWebsite")->setText(website);
}

QPushButton* ok_button(DialogPublishPreferences& dialog)
{
    // The preferences dialog's button box is named buttonbox, all lower case.
    return dialog.findChild<QDialogButtonBox*>("buttonbox")->button(QDialogButtonBox::Ok);
}
} // namespace

class TestDialogPublish : public QObject
{
    Q_OBJECT
    QTemporaryDir mSettings;
    // Serves configured replies per path and records every request; it is shared by all slots for
    // the object's lifetime.
    LoopbackHttpServer mServer;

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_settings(mSettings.path()));
        QVERIFY(mServer.Start());
        // This must run before the first GalleryConfig::Instance call below, or the list URL would
        // not point at the server.
        set_website(mServer.Url());
        // The configuration is made once, against the loopback server.
        QCOMPARE(GalleryConfig::Instance().GetListUrl(), mServer.Url() + "/gallery/list.php");
    }
    void init()
    {
        Settings().clear();
        set_website(mServer.Url());
        // A fresh in-memory store for each test, so a password saved by one test can't satisfy
        // another's account check.
        set_gallery_secret_store(std::make_unique<MemorySecretStore>());
    }

    void publishFollowsTheCheckBox()
    {
        DialogPublish dialog(nullptr);
        auto* publish = dialog.findChild<QPushButton*>("buttonPublish");
        auto* accept = dialog.findChild<QCheckBox*>("checkboxAccept");
        // Publishing starts disabled and then follows the check box both ways.
        QVERIFY(!publish->isEnabled());
        accept->setChecked(true);
        QVERIFY(publish->isEnabled());
        accept->setChecked(false);
        QVERIFY(!publish->isEnabled());
        // The instructions carry the 1280x1280 resize limit.
        QVERIFY(dialog.findChild<QLabel*>("labelInstructions")
                    ->text()
                    .contains("Image will be resized to maximum 1280x1280 pixels."));
    }

    // An incomplete account opens the preferences first; cancelling them stops there.
    void accountFirstThenTheName()
    {
        MessageBoxRecorder boxes;
        DialogPublish dialog(nullptr);
        QSignalSpy queued(&dialog, &DialogPublish::PublishQueued);
        int opened = 0;
        // Publish opens the preferences modally and waits in their event loop, so this timer fires
        // every 5 ms, finds the modal dialog, counts it and rejects it.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* modal = qobject_cast<DialogPublishPreferences*>(QApplication::activeModalWidget())) {
                ++opened;
                modal->reject();
            }
        });
        closer.start(5);
        // Two calls with no account open the preferences twice; each rejection queues nothing and
        // shows no box.
        dialog.Publish();
        dialog.Publish();
        QCOMPARE(opened, 2);
        QCOMPARE(queued.count(), 0);
        QCOMPARE(int(boxes.boxes.size()), 0);
        // Complete account, empty name.
        Settings().setValue("gallery/author", "A");
        Settings().setValue("gallery/email", "a@b.c");
        // Author and email come from settings and the password from the secret store; with all
        // three present, the preferences are no longer opened.
        set_gallery_password("pw");
        // The dialog must be shown and active so that focus can be checked after the name box.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.Publish();
        QCOMPARE(opened, 2);
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].text, QString("Please fill out the artwork name."));
        QCOMPARE(dialog.focusWidget(), dialog.findChild<QLineEdit*>("editName"));
        // A name of blanks passes; the job is queued and sends nothing.
        dialog.findChild<QLineEdit*>("editName")->setText("  ");
        const int requests = mServer.Requests().size();
        dialog.Publish();
        // PublishQueued is emitted once, and Publish itself posts nothing, as the unchanged
        // request count below shows.
        QCOMPARE(queued.count(), 1);
        drain_gui_queue();
        QVERIFY(dialog.GetRemoteData()->findChildren<QNetworkReply*>().isEmpty());
        QCOMPARE(mServer.Requests().size(), requests);
    }

    void accountChecks_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Blanks count as empty for the author and the password alike; each row leaves exactly one
        // field unfilled, and focus goes to that field.
        QTest::newRow("author of blanks") << "   " << "e" << "p" << "Please enter Author's name." << "editAuthor";
        QTest::newRow("no e-mail") << "a" << "" << "p" << "Please enter your Email (Your ID)." << "editEmail";
        QTest::newRow("no password") << "a" << "e" << " " << "Please enter your Password." << "editPassword";
    }
    void accountChecks()
    {
        QFETCH(QString, author);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        MessageBoxRecorder boxes;
        DialogPublishPreferences dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        fill(dialog, author, email, password, "");
        const int requests = mServer.Requests().size();
        ok_button(dialog)->click();
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].text, message);
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        // Nothing is sent.
        drain_gui_queue();
        QVERIFY(dialog.GetRemoteData()->findChildren<QNetworkReply*>().isEmpty());
        QCOMPARE(mServer.Requests().size(), requests);
    }

    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("icon"); // -1: no box
        QTest::addColumn<QString>("text");
        // Only the exact bodies true and msgNewUser accept the dialog and store the account; true
        // shows no box.
        QTest::newRow("true") << 200 << QByteArray("true") << true << -1 << "";
        QTest::newRow("msgNewUser") << 200 << QByteArray("msgNewUser") << true << int(QMessageBox::Information)
                                    << "Your account has been succesfully created.";
        // A leading blank or capitals make the body an ordinary message, shown as information with
        // its text unchanged.
        QTest::newRow("leading blank") << 200 << QByteArray(" true") << false << int(QMessageBox::Information)
                                       << "true";
        QTest::newRow("capitals") << 200 << QByteArray("TRUE") << false << int(QMessageBox::Information) << "TRUE";
        QTest::newRow("two asterisks") << 200 << QByteArray("**Wrong password.") << false
                                       << int(QMessageBox::Critical) << "Wrong password.";
        QTest::newRow("three") << 200 << QByteArray("***Check it.") << false << int(QMessageBox::Warning)
                               << "Check it.";
        QTest::newRow("four") << 200 << QByteArray("****Fine.") << false << int(QMessageBox::Information) << "Fine.";
        // A non-200 status fails even with a body of true.
        QTest::newRow("server error") << 503 << QByteArray("true") << false << int(QMessageBox::Critical)
                                      << "Unable to connect to the " + app_name() + " Gallery.";
        QTest::newRow("oversized") << 200 << QByteArray(DialogPublishPreferences::kMaxReplySize + 1, 't') << false
                                   << int(QMessageBox::Critical)
                                   << "Unable to connect to the " + app_name() + " Gallery.";
    }
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, stored);
        QFETCH(int, icon);
        QFETCH(QString, text);
        mServer.SetReply(kList, {status, body});
        MessageBoxRecorder boxes;
        DialogPublishPreferences dialog;
        dialog.show();
        // Every field is padded with blanks, so both the posted form and the stored values must
        // come out trimmed.
        fill(dialog, " Ann ", " ann@x.org ", " secret ", " ann.example ");
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        const int requests = mServer.Requests().size();
        ok_button(dialog)->click();
        // Wait first for the request to reach the server, then for the dialog to either accept or
        // show a box, up to 10 seconds each.
        QTRY_COMPARE_WITH_TIMEOUT(mServer.Requests().size(), requests + 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(accepted.count() == 1 || !boxes.boxes.empty(), 10000);
        // The reply is done with, and what it posted has run: nothing further is shown.
        QTRY_VERIFY(dialog.GetRemoteData()->findChildren<QNetworkReply*>().isEmpty());
        drain_gui_queue();
        HttpRequest const& request = mServer.Requests().last();
        QCOMPARE(request.path, kList);
        const auto parts = request.FormFieldList();
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0], qMakePair(QByteArray("email"), QByteArray("ann@x.org")));
        // The form has exactly these four fields in this order; the website is not posted, and the
        // password goes trimmed as heslo.
        QCOMPARE(parts[1], qMakePair(QByteArray("heslo"), QByteArray("secret")));
        QCOMPARE(parts[2], qMakePair(QByteArray("vkversion"), QByteArray::number(app_version_number())));
        QCOMPARE(parts[3], qMakePair(QByteArray("platform"), os_name(os_type()).toUtf8()));
        QCOMPARE(accepted.count(), stored ? 1 : 0);
        QCOMPARE(int(boxes.boxes.size()), icon < 0 ? 0 : 1);
        if (icon >= 0) {
            QCOMPARE(int(boxes.boxes[0].icon), icon);
            QCOMPARE(boxes.boxes[0].text, text);
        }
        Settings settings;
        // Author, email and website reach the settings only when the reply is accepted, each
        // trimmed.
        QCOMPARE(settings.value("gallery/author").toString(), stored ? QString("Ann") : QString());
        QCOMPARE(settings.value("gallery/email").toString(), stored ? QString("ann@x.org") : QString());
        QCOMPARE(settings.value("gallery/website").toString(), stored ? QString("ann.example") : QString());
        // The password never reaches the settings file.
        QVERIFY(!settings.contains("gallery/password"));
        // The password goes to the secret store instead, again only on acceptance.
        QCOMPARE(gallery_password(), stored ? QString("secret") : QString());
        if (stored) {
            // A new preferences dialog fills its fields from the stored settings and the secret
            // store.
            DialogPublishPreferences again;
            again.show();
            QCOMPARE(again.findChild<QLineEdit*>("editAuthor")->text(), QString("Ann"));
            QCOMPARE(again.findChild<QLineEdit*>("editPassword")->text(), QString("secret"));
        }
    }

    void timeOut()
    {
        // The reply waits 2000 ms against a 200 ms timeout.
        mServer.SetReply(kList, {200, "true", "text/plain", 2000});
        MessageBoxRecorder boxes;
        DialogPublishPreferences dialog;
        dialog.GetRemoteData()->SetTimeout(200);
        fill(dialog, "a", "e", "p", "");
        ok_button(dialog)->click();
        QTRY_COMPARE_WITH_TIMEOUT(int(boxes.boxes.size()), 1, 10000);
        // A timeout adds a blank line and the reason after the gallery connection error.
        QCOMPARE(boxes.boxes[0].text, "Unable to connect to the " + app_name() + " Gallery.\n\nConnection timed out.");
    }

    void oldPlainPasswordMoves()
    {
        // A password left in the settings as plain text is still returned by gallery_password.
        Settings().setValue("gallery/password", "old");
        QCOMPARE(gallery_password(), QString("old"));
        // Reading it removes the key from the settings, yet the second read still returns it, so
        // the value is now kept outside the settings.
        QVERIFY(!Settings().contains("gallery/password"));
        QCOMPARE(gallery_password(), QString("old"));
    }
};

QTEST_MAIN(TestDialogPublish)
#include "test_dialog_publish.moc"
