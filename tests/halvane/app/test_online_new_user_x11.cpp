// The online services of the built program as a new user meets them on a real X server, with the
// maker's services on the test's loopback server: the gallery configuration fetched at start-up,
// the update notice popping up once, and feedback sent from the Help menu.
#include "common/painter/app/app_info.h"
#include "support/loopback_http_server.h"
#include "support/watchdog.h"
#include "support/x11_program.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <functional>
#include <sys/types.h>

namespace
{
const QByteArray kBase = "/products/halvane/app_interface";
const QString kNotCopied = QStringLiteral("(nothing copied yet)");

// Runs this thread's event loop until done() or the time is up, so that the loopback server
// answers the program meanwhile; false when the time ran out.
bool serve_until(std::function<bool()> const& done, int milliseconds)
{
    return QTest::qWaitFor(done, milliseconds);
}

// The built program in a private home, killed when the test leaves it; the watchdog kills it too.
struct Program
{
    QProcess process;
    std::atomic<qint64> pid{0};

    ~Program() { Kill(); }

    // Starts the program and waits for its main window (the core is ready) and the end of the
    // splash screen; the main window's id, or empty.
    QString Start(ProgramHome const& home)
    {
        process.setProcessEnvironment(home.Environment());
        process.setWorkingDirectory(home.home.path());
        process.start(HALVANE_EXECUTABLE, QStringList());
        if (!process.waitForStarted(20000))
            return QString();
        pid = process.processId();
        const QString window = Window(main_window_title_pattern(), 90000);
        if (window.isEmpty())
            return window;
        // The splash screen ("Form") stays on top for its second.
        serve_until([] { return xdotool({"search", "--onlyvisible", "--name", "^Form$"}).isEmpty(); }, 20000);
        return window;
    }

    bool Running() const { return process.state() == QProcess::Running; }

    // The first visible window whose name matches, waited for while the program runs.
    QString Window(QString const& pattern, int milliseconds) const
    {
        QString window;
        serve_until(
            [&] {
                window = xdotool({"search", "--onlyvisible", "--name", pattern}).section('\n', 0, 0);
                return !window.isEmpty() || !Running();
            },
            milliseconds);
        return window;
    }

    // Keys pressed in the window, as the user types them with it focused.
    static void Keys(QString const& window, QStringList const& keys)
    {
        xdotool({"windowfocus", "--sync", window});
        xdotool(QStringList{"key", "--clearmodifiers", "--delay", "60"} + keys);
    }

    // The window's place and size on the screen (X, Y, WIDTH, HEIGHT).
    static QMap<QString, int> Geometry(QString const& window)
    {
        QMap<QString, int> g;
        for (QString const& line : xdotool({"getwindowgeometry", "--shell", window}).split('\n'))
            g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        return g;
    }

    // The text of the message box shown, as the user copies it: a click on the text beside the
    // icon, Ctrl+A, Ctrl+C. Empty when nothing was copied.
    static QString BoxText(QString const& box)
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(kNotCopied);
        QString text;
        for (int attempt = 0; attempt < 3 && text.isEmpty(); ++attempt) {
            const QMap<QString, int> g = Geometry(box);
            // The text lies right of the icon, above the row of the OK button.
            const int x = g.value("X") + 70 + (g.value("WIDTH") - 70) / 2;
            const int y = g.value("Y") + qMax(10, (g.value("HEIGHT") - 50) / 2);
            xdotool({"windowfocus", "--sync", box});
            // The keys reach the box after the click, in the order the X server keeps.
            xdotool({"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"});
            Keys(box, {"ctrl+a", "ctrl+c"});
            serve_until(
                [&] {
                    const QString copied = clipboard->text();
                    if (copied != kNotCopied)
                        text = copied;
                    return !text.isEmpty();
                },
                3000);
        }
        return text;
    }

    // Quits as a user does, the loopback server answering meanwhile, and declines to save the light
    // field. Empty when the program then ended by itself with code 0 and no sanitizer report; else
    // how it ended.
    QString Quit(QString const& window)
    {
        if (!quit_program(process, window, nullptr, serve_until)) {
            QStringList shown;
            for (QString const& id : xdotool({"search", "--onlyvisible", "--name", "."}).split('\n'))
                if (!id.isEmpty())
                    shown << xdotool({"getwindowname", id});
            return "the program did not end after Quit; windows shown: " + shown.join(", ");
        }
        pid = 0;
        return program_fault(process, QString::fromUtf8(process.readAllStandardError()));
    }

    void Kill()
    {
        pid = 0;
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // What the watchdog does before it ends the test: no program is left on the display.
    std::function<void()> KillFromAnyThread()
    {
        return [this] {
            if (pid > 0)
                ::kill(pid_t(pid.load()), SIGKILL);
        };
    }
};

QList<QPair<QByteArray, QByteArray>> fields_of(LoopbackHttpServer const& server, QByteArray const& path, int index)
{
    int seen = 0;
    for (HttpRequest const& request : server.Requests())
        if (request.path == path && seen++ == index)
            return request.FormFieldList();
    return {};
}

QList<QByteArray> names_of(QList<QPair<QByteArray, QByteArray>> const& fields)
{
    QList<QByteArray> names;
    for (auto const& field : fields)
        names << field.first;
    return names;
}

// The cached gallery configuration somewhere in the program's data folder; empty when none.
QString gallery_cache(ProgramHome const& home)
{
    QDirIterator it(home.home.path() + "/.local/share", {"data.vkg"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}
} // namespace

class TestOnlineNewUserX11 : public QObject
{
    Q_OBJECT

private slots:
    void startsFetchTheConfigurationAndTheNoticePopsUpOnce();
    void feedbackFromTheHelpMenu();
};

// Two starts of a new user's program while a newer version is on offer: each start fetches the
// gallery configuration and asks for notices; the notice pops up once, after the splash screen, and
// not again at the next start.
void TestOnlineNewUserX11::startsFetchTheConfigurationAndTheNoticePopsUpOnce()
{
    LoopbackHttpServer server;
    QVERIFY(server.Start());
    const QByteArray configuration = "picMaxWidth = 2048\npicMaxHeight = 1024\npicCompression = 90\n";
    server.SetReply(kBase + "/VKGalleryDefault.dat", {200, configuration, "application/octet-stream"});
    server.SetReply(kBase + "/update_check.php",
                    {200, "version = 999\ndata_version = 1\nhtml = notice.html\nmenu_item = Get Halvane 9...\n"});
    server.SetReply(kBase + "/upgrade_check.php", {200, ""});
    server.SetReply(kBase + "/notice.html", {200, "<p>Version 9 is out.</p>", "text/html"});
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QVERIFY(home.WriteSettings({{"website_url", server.Url()}}));
    const QString settingsPath = home.ConfigHome() + "/Brastwick/" + app_title() + ".conf";

    for (int start = 0; start < 2; ++start) {
        Program program;
        Watchdog watchdog("a start against the loopback server", 180, program.KillFromAnyThread());
        const QString window = program.Start(home);
        QVERIFY2(!window.isEmpty(), qPrintable(no_window_reason(program.process)));

        // The configuration is fetched once per start; both notices are asked for, with the
        // program's version and the enciphered facts.
        QVERIFY2(serve_until([&] { return server.RequestCount(kBase + "/VKGalleryDefault.dat") == start + 1; }, 30000),
                 "the gallery configuration was not fetched");
        QVERIFY(serve_until([&] { return server.RequestCount(kBase + "/notice.html") == start + 1; }, 30000));
        QCOMPARE(server.RequestCount(kBase + "/update_check.php"), start + 1);
        QCOMPARE(server.RequestCount(kBase + "/upgrade_check.php"), start + 1);
        const auto check = fields_of(server, kBase + "/update_check.php", start);
        QCOMPARE(names_of(check), (QList<QByteArray>{"version", "data"}));
        QCOMPARE(check[0].second, QByteArray::number(app_version_number()));
        QVERIFY(!check[1].second.isEmpty());

        if (start == 0) {
            // The valid configuration is kept for the next start.
            QVERIFY(serve_until([&] { return !gallery_cache(home).isEmpty(); }, 10000));
            QCOMPARE(QFileInfo(gallery_cache(home)).size(), qint64(configuration.size()));

            // The notice pops up with the entry's text as its title; the user puts it off with
            // Escape and is told where to find it.
            const QString notice = program.Window("^Get Halvane 9$", 20000);
            QVERIFY2(!notice.isEmpty(), "the update notice did not pop up");
            QString message;
            for (int attempt = 0; attempt < 3 && message.isEmpty(); ++attempt) {
                Program::Keys(notice, {"Escape"});
                message = program.Window("^" + app_title() + "$", 10000);
                if (program.Window("^Get Halvane 9$", 0).isEmpty())
                    break; // put off: a second Escape would close the message unread
            }
            QVERIFY2(!message.isEmpty(), "no message after the notice was put off");
            QVERIFY(program.Window("^Get Halvane 9$", 0).isEmpty());
            const QString text = Program::BoxText(message);
            QCOMPARE(text, QString("You can update later from the main menu:\nHelp -> Get Halvane 9...."));
            Program::Keys(message, {"Return"});
            QVERIFY(serve_until([&] { return program.Window("^" + app_title() + "$", 0).isEmpty(); }, 10000));
            QCOMPARE(QSettings(settingsPath, QSettings::IniFormat).value("update/seen").toString(), QString("1"));
        } else {
            // Seen at the first start: the notice stays in the Help menu and pops up no more.
            QVERIFY2(program.Window("^Get Halvane 9$", 5000).isEmpty(), "the update notice popped up again");
        }
        QVERIFY(program.Running());
        const QString fault = program.Quit(window);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

// Help > Send Feedback..., the address and a message, Send: the service gets the form and the user
// reads its reply; the dialog stays open with its content until a reply of thanks closes it.
void TestOnlineNewUserX11::feedbackFromTheHelpMenu()
{
    LoopbackHttpServer server;
    QVERIFY(server.Start());
    const QByteArray feedback = kBase + "/feedback.php";
    server.SetReply(feedback, {200, "**** Your message reached us."});
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QVERIFY(home.WriteSettings({{"website_url", server.Url()}}));
    Program program;
    Watchdog watchdog("feedback against the loopback server", 240, program.KillFromAnyThread());
    const QString window = program.Start(home);
    QVERIFY2(!window.isEmpty(), qPrintable(no_window_reason(program.process)));

    // Help (Alt+H) opens with its first entry, Help, chosen; Down, Return: Send Feedback... Alt+H
    // is sent again only while its menu has not opened; once it has, the keys that follow reach it
    // in order, and a wrong entry fails.
    QVERIFY2(!open_menu(program.process, window, "alt+h", serve_until).isEmpty(), "Alt+H did not open the Help menu");
    xdotool({"key", "--clearmodifiers", "Down", "Return"});
    const QString dialog = program.Window("^Send Feedback$", 30000);
    QVERIFY2(!dialog.isEmpty(), "Help > Send Feedback... did not open the dialog");

    // The address field has the focus; the message field takes it by a click only.
    Program::Keys(dialog, {"ctrl+a"});
    xdotool({"type", "--delay", "40", "new.user@example.org"});
    const QMap<QString, int> g = Program::Geometry(dialog);
    QVERIFY(g.value("WIDTH") >= 300 && g.value("HEIGHT") >= 400);
    xdotool({"mousemove", QString::number(g.value("X") + g.value("WIDTH") / 2),
             QString::number(g.value("Y") + g.value("HEIGHT") / 2), "click", "1"});
    xdotool({"type", "--delay", "40", "Lovely light."});
    Program::Keys(dialog, {"alt+s"});

    struct Reply
    {
        QByteArray body;
        QString shown;
        bool closesTheDialog;
    };
    const QList<Reply> replies{{"**** Your message reached us.", "Your message reached us.", false},
                               {"", "Thank you, your feedback was succesfully sent.", true}};
    for (int i = 0; i < replies.size(); ++i) {
        Reply const& reply = replies[i];
        server.SetReply(feedback, {200, reply.body});
        if (i > 0)
            Program::Keys(dialog, {"alt+s"}); // Send again: the dialog kept its fields
        QVERIFY2(serve_until([&] { return server.RequestCount(feedback) == i + 1; }, 20000), "nothing was sent");
        const auto fields = fields_of(server, feedback, i);
        QCOMPARE(names_of(fields), (QList<QByteArray>{"id", "type", "email", "message"}));
        QVERIFY(!fields[0].second.isEmpty());
        QCOMPARE(fields[1].second, QByteArray("bravo"));
        QCOMPARE(fields[2].second, QByteArray("new.user@example.org"));
        QCOMPARE(fields[3].second, QByteArray("Lovely light."));

        const QString box = program.Window("^" + app_title() + "$", 20000);
        QVERIFY2(!box.isEmpty(), "the reply was not shown");
        const QString text = Program::BoxText(box);
        QCOMPARE(text, reply.shown);
        Program::Keys(box, {"Return"});
        QVERIFY(serve_until([&] { return program.Window("^" + app_title() + "$", 0).isEmpty(); }, 10000));
        QCOMPARE(serve_until([&] { return program.Window("^Send Feedback$", 0).isEmpty(); },
                             reply.closesTheDialog ? 10000 : 1000),
                 reply.closesTheDialog);
    }
    QVERIFY(program.Running());
    const QString fault = program.Quit(window);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

int main(int argc, char** argv)
{
    return run_program_test<TestOnlineNewUserX11>(argc, argv);
}

#include "test_online_new_user_x11.moc"
