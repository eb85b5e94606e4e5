// A new user changes a shortcut in the preferences on a real X server: the built program opens the
// preferences with Ctrl+, and, after the change and a restart, with Win+F8.
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/dialogs/dialog_preferences.h"
#include "common/qt/dialogs/modal_answer.h"
#include "common/qt/keyboard/dialog_preferences_page_keyboard_shortcuts.h"
#include "common/qt/keyboard/key_sequence_edit.h"
#include "common/qt/keyboard/keyboard_manager.h"
#include "common/qt/widgets/list_widget_one_column.h"
#include "halvane/register_program.h"

#include "support/x11_program.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace
{

// The built program, started and killed by the test.
struct Program
{
    QProcess process;
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QString Start()
    {
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(HALVANE_EXECUTABLE, QStringList());
        if (!process.waitForStarted(20000))
            return QString();
        return find_window(main_window_title_pattern(), 60000, &process);
    }
    // Presses keys in the program's main window; true when a window titled "Preferences" shows.
    bool KeysOpenPreferences(QString const& window, QString const& keys)
    {
        xdotool({"windowactivate", "--sync", window});
        xdotool({"key", "--clearmodifiers", "--window", window, keys});
        const QString dialog = find_window("^Preferences$", 15000);
        if (dialog.isEmpty())
            return false;
        xdotool({"windowactivate", "--sync", dialog});
        xdotool({"key", "--clearmodifiers", "Escape"});
        return true;
    }
    // Quits as a user does, once the preferences have closed. Empty when the program then ended by
    // itself with code 0 and no sanitizer report; else how it ended.
    QString Quit(QString const& window)
    {
        QElapsedTimer clock;
        clock.start();
        for (QString dialog = find_window("^Preferences$", 0); !dialog.isEmpty() && clock.elapsed() < 60000;
             dialog = find_window("^Preferences$", 0)) {
            // A key sent while the dialog was still taking the focus is lost: Escape again.
            xdotool({"windowactivate", "--sync", dialog});
            xdotool({"key", "--clearmodifiers", "Escape"});
            process.waitForFinished(1000);
        }
        if (!find_window("^Preferences$", 0).isEmpty())
            return "the preferences did not close on Escape";
        if (!quit_program(process, window))
            return "the program did not end after Quit";
        return program_fault(process, QString::fromUtf8(process.readAllStandardError()));
    }
};

void click_row(QAbstractItemView* view, QModelIndex const& index)
{
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

class TestHalvaneX11Shortcuts : public QObject
{
    Q_OBJECT

private slots:
    void changeAShortcutAndRestart()
    {
        // Before any change Ctrl+, opens the preferences and Win+F8 does nothing.
        {
            Program program;
            const QString window = program.Start();
            QVERIFY2(!window.isEmpty(), qPrintable(no_window_reason(program.process)));
            QVERIFY2(program.KeysOpenPreferences(window, "ctrl+comma"),
                     "Ctrl+, did not open the preferences");
            const QString fault = program.Quit(window);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }

        // The user changes File > Preferences to Win+F8 on the Keyboard page and presses OK.
        {
            MainWindow window;
            auto* app = qobject_cast<Application*>(QCoreApplication::instance());
            app->mpMainWindow = &window;
            auto unregister = qScopeGuard([app] { app->mpMainWindow = nullptr; });
            window.mShowNewArtworkAtStartup = false;
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QVERIFY(QTest::qWaitFor([&] { return window.IsPainterCoreInitialized(); }, 20000));
            DialogPreferences* dialog = window.GetDialogPreferences();
            auto* page = dialog->findChild<DialogPreferencesPageKeyboardShortcuts*>();
            // Ctrl+, through the X server was shown above; here the command runs as the menu runs it.
            QAction* command = nullptr;
            for (QAction* action : window.findChildren<QAction*>())
                if (action->property("id") == "menuFile_preferences")
                    command = action;
            QVERIFY(command);
            QCOMPARE(command->shortcut(), QKeySequence("Ctrl+,"));
            bool answered = false;
            answer_next_modal([&](QWidget* modal) {
                auto close = qScopeGuard([&] {
                    if (dialog->isVisible())
                        dialog->reject();
                });
                QCOMPARE(modal, static_cast<QWidget*>(dialog));
                QCOMPARE(dialog->windowTitle(), QString("Preferences"));
                ListWidgetOneColumn* contents = dialog->GetContents();
                click_row(contents, contents->model()->index(1, 0));
                QCOMPARE(dialog->GetPages()->currentWidget(), static_cast<QWidget*>(page));
                QTableWidget* table = page->mpUi->tableWidgetShortcuts;
                int row = -1;
                for (int r = 0; r < table->rowCount(); ++r)
                    if (table->item(r, 0)->text() == "Preferences")
                        row = r;
                QVERIFY(row >= 0);
                click_row(table, table->model()->index(row, 1));
                QTest::keyClick(page->mpUi->keySequenceEdit, Qt::Key_F8, Qt::MetaModifier);
                QCOMPARE(table->item(row, 1)->text(), QString("Win+F8"));
                QTest::mouseClick(dialog->GetButtonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
                answered = true;
            });
            command->trigger();
            QVERIFY(answered);
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            // The command carries the new key at once.
            QCOMPARE(command->shortcut(), QKeySequence(Qt::META | Qt::Key_F8));

            // The saved set holds the new key among every action.
            QFile file(data_location() + "/Keyboard/keyboard_active.xml");
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            QVERIFY(text.contains("<action id=\"menuFile_preferences\" shortcut=\"Meta+F8\"/>"));
            int actions = 0;
            for (auto const& list : window.GetKeyboardManager()->GetActions())
                actions += int(list.size());
            QCOMPARE(text.count("<action "), actions);
        }

        // After a restart Win+F8 opens the preferences of the built program.
        {
            Program program;
            const QString window = program.Start();
            QVERIFY2(!window.isEmpty(), qPrintable(no_window_reason(program.process)));
            QVERIFY2(program.KeysOpenPreferences(window, "super+F8"), "Win+F8 did not open the preferences");
            const QString fault = program.Quit(window);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("SKIP: no X display (scripts/test.sh starts Xvfb)\n");
        return 0;
    }
    // A new user: a private home, settings that skip the tutorial and the new-artwork dialog, and
    // the maker's services on a closed loopback port. The program started later shares it all.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    qputenv("XDG_CACHE_HOME", root + "/.cache");
    qputenv("QT_QPA_PLATFORM", "xcb");
    {
        QSettings settings(home.path() + "/.config/Brastwick/" + app_title() + ".conf", QSettings::IniFormat);
        settings.setValue("show_new_artwork", false);
        settings.setValue("website_url", "http://127.0.0.1:9");
        settings.setValue("tutorial/shown_v" + app_version(), true);
        settings.sync();
    }
    Application app(argc, argv);
    QCoreApplication::setOrganizationName("Brastwick");
    QCoreApplication::setApplicationName(app_title());
    register_program();
    TestHalvaneX11Shortcuts test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_halvane_x11_shortcuts.moc"
