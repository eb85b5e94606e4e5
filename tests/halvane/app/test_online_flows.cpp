// The online services as a new user meets them, against the loopback server.
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/online/dialog_feedback.h"
#include "common/qt/online/dialog_update_checker.h"
#include "halvane/register_program.h"
#include "support/drain_queues.h"
#include "support/loopback_http_server.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace
{
// Path prefix under the server URL where the program's online services live; every reply set and
// every request counted in these tests is keyed by it.
const QByteArray kBase = "/products/halvane/app_interface";

// Matches on the action's "id" property, not its text; returns null when no action has it, which
// the caller's QVERIFY turns into a failure before any dereference.
QAction* action_by_id(MainWindow& window, QString const& id)
{
    for (QAction* action : window.actions())
        if (action->property("id").toString() == id)
            return action;
    return nullptr;
}
} // namespace

class TestOnlineFlows : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;
    LoopbackHttpServer mServer;

private slots:
    // Settings are redirected into the temporary folder before any test runs, and one loopback
    // server serves every test function.
    void initTestCase()
    {
        QVERIFY(use_private_settings(mDir.path()));
        QVERIFY(mServer.Start());
    }
    void init()
    {
        // Each test starts from cleared settings; the tutorial flag is keyed by app_version(), so
        // it is set for this exact version, and website_url sends every online request to the
        // loopback server.
        Settings().clear();
        Settings settings;
        settings.beginGroup("tutorial");
        settings.setValue("shown_v" + app_version(), true);
        settings.endGroup();
        settings.beginGroup("general");
        settings.setValue("show_new_artwork", false);
        settings.setValue("website_url", mServer.Url());
        settings.endGroup();
    }

    // Help, Send Feedback..., Send: the service gets it and the thanks box shows.
    void sendFeedbackFromTheHelpMenu()
    {
        // An empty 200 reply is what brings the thanks box checked at the end.
        mServer.SetReply(kBase + "/feedback.php", {200, ""});
        MessageBoxRecorder boxes;
        MainWindow window;
        QAction* feedback = action_by_id(window, "menuHelp_feedback");
        QVERIFY(feedback);
        QVERIFY(window.GetMenuHelp()->actions().contains(feedback));
        // The timer plays the user: every 10 ms it looks for the feedback dialog as the active
        // modal widget, and filled makes it type and press Send only once, even while the dialog
        // stays open waiting for the reply.
        bool filled = false;
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<DialogFeedback*>(QApplication::activeModalWidget());
            if (!dialog || filled)
                return;
            filled = true;
            dialog->findChild<QLineEdit*>("editEmail")->setText("new.user@example.org");
            dialog->findChild<QPlainTextEdit*>("editMessage")->setPlainText("Lovely light.");
            dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        user.start(10);
        // After 20 s the watchdog rejects whatever modal is open, so trigger() below cannot block
        // forever; it still being active afterwards shows the dialog closed by itself.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                static_cast<QDialog*>(modal)->reject();
        });
        watchdog.start(20000);
        feedback->trigger(); // returns when the dialog closes
        QVERIFY(filled);
        QVERIFY(watchdog.isActive());
        QCOMPARE(mServer.RequestCount(kBase + "/feedback.php"), 1);
        // The start-up requests (update check, gallery configuration) run beside it.
        QMap<QByteArray, QByteArray> fields;
        // The last matching request wins; the count check above makes it the only one.
        for (HttpRequest const& request : mServer.Requests())
            if (request.path == kBase + "/feedback.php")
                fields = request.FormFields();
        QCOMPARE(fields.value("message"), QByteArray("Lovely light."));
        QCOMPARE(fields.value("email"), QByteArray("new.user@example.org"));
        // Exactly one box: the thanks, with no error box beside it.
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].text, QString("Thank you, your feedback was succesfully sent."));
    }

    // A newer version on offer: a Help entry and one popup, after the splash screen.
    void newerVersionOnOffer()
    {
        // Version 999 is above the program's, so both the update and the upgrade check report a
        // newer version.
        mServer.SetReply(kBase + "/update_check.php",
                         {200, "version = 999\nhtml = notice.html\nmenu_item = Get Halvane 9...\n"});
        mServer.SetReply(kBase + "/upgrade_check.php",
                         {200, "version = 999\nhtml = notice.html\nmenu_item = Upgrade...\nshow_popup = 0\n"});
        mServer.SetReply(kBase + "/notice.html", {200, "<p>Version 9 is out.</p>", "text/html"});
        MessageBoxRecorder boxes;
        int popups = 0;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<DialogUpdateChecker*>(QApplication::activeModalWidget())) {
                ++popups;
                QCOMPARE(dialog->windowTitle(), QString("Get Halvane 9"));
                dialog->reject();
            }
        });
        // Polled every 5 ms: each update dialog found is counted, its title checked and then
        // rejected; the rejection is what brings the later "update later" box.
        closer.start(5);
        MainWindow window;
        // With the splash flag set, a notice that has arrived must wait rather than pop up.
        window.GetCanvas()->mSplashScreenOpen = true;
        // QTRY polls while the event loop runs, so the replies can arrive meanwhile; up to 15 s
        // each.
        QTRY_VERIFY_WITH_TIMEOUT(window.GetActionUpdate() != nullptr, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window.GetActionUpgrade() != nullptr, 15000);
        QCOMPARE(window.GetActionUpdate()->text(), QString("Get Halvane 9..."));
        // Each mode has its own entry; the upgrade does not pop up (show_popup = 0).
        QCOMPARE(window.GetActionUpgrade()->text(), QString("Upgrade..."));
        QVERIFY(window.GetMenuHelp()->actions().contains(window.GetActionUpgrade()));
        QCOMPARE(popups, 0); // never over the splash screen
        // Closing the splash releases the held popup, which the closer counts and rejects.
        window.SplashScreenOnClose();
        QTRY_COMPARE_WITH_TIMEOUT(popups, 1, 10000);
        // Once: what the first popup and its answer posted brings no second.
        drain_gui_queue();
        QCOMPARE(popups, 1);
        // The value "1" under update/seen marks the notice as seen.
        QCOMPARE(Settings().value("update/seen").toString(), QString("1"));
        // The Cancel message names the entry.
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].text, QString("You can update later from the main menu:\nHelp -> Get Halvane 9...."));
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    register_program();
    TestOnlineFlows test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_online_flows.moc"
