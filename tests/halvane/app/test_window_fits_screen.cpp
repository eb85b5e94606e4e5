// The main window on the screens users have: each screen case runs this program again on an X
// server of its own (Xvfb) with that screen and DPI, builds the window as the start-up does and
// checks that it lies on the screen with every panel reachable. The DPI cases run here.
#include "common/painter/app/settings.h"
#include "common/qt/app/application.h"
#include "common/qt/app/dock_arrangement.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/general_style.h"
#include "common/qt/app/main_window.h"
#include "common/qt/app/stylesheet_manager.h"
#include "support/drain_queues.h"
#include "support/private_settings.h"
#include "support/private_x_server.h"
#include "support/sanitizer_report.h"
#include "support/watchdog.h"
#include "support/window_test.h"

#include <QAbstractSpinBox>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
constexpr int kNoXServer = 77;

// The boxes without arrows in the window's panels that show numbers up to 100 or more and cannot
// show "100" whole (the line edit keeps two pixels at each side).
QStringList cut_number_boxes(MainWindow& window)
{
    QList<QSpinBox*> boxes;
    for (QDockWidget* dock : window.GetDocks())
        boxes << dock->findChildren<QSpinBox*>();
    QStringList cut;
    for (QSpinBox* box : boxes) {
        if (box->buttonSymbols() != QAbstractSpinBox::NoButtons || box->maximum() < 100)
            continue;
        auto* edit = box->findChild<QLineEdit*>();
        int const needed = edit->fontMetrics().horizontalAdvance(box->prefix() + "100" + box->suffix()) + 4;
        if (edit->width() < needed)
            cut << QString("%1 shows %2 of the %3 pixels \"100\" needs")
                       .arg(box->objectName())
                       .arg(edit->width())
                       .arg(needed);
    }
    return cut;
}

// What a user cannot reach on the screen: the window's frame off the screen, a dock closed,
// floating or off the screen, a panel in a tab group whose tabs are off the screen.
QStringList unreachable(MainWindow& window)
{
    QStringList problems;
    QRect const screen = window.screen()->availableGeometry();
    if (!screen.contains(window.frameGeometry()))
        problems << QString("the window (%1 x %2 at %3, %4) is not on the %5 x %6 screen")
                        .arg(window.frameGeometry().width())
                        .arg(window.frameGeometry().height())
                        .arg(window.frameGeometry().x())
                        .arg(window.frameGeometry().y())
                        .arg(screen.width())
                        .arg(screen.height());
    QList<QTabBar*> const tabBars = window.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (QDockWidget* dock : window.GetDocks()) {
        if (dock->isHidden() || dock->isFloating()) {
            problems << dock->objectName() + " is closed or floating";
            continue;
        }
        QRect const shown(dock->mapToGlobal(QPoint(0, 0)), dock->size());
        if (!dock->visibleRegion().isEmpty()) {
            if (!screen.contains(shown))
                problems << dock->objectName() + " is not on the screen";
            continue;
        }
        // Behind another panel of its tab group: its tab is on the screen.
        bool tab = false;
        for (QTabBar* bar : tabBars)
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isVisible() && bar->tabData(i).value<quintptr>() == quintptr(dock))
                    tab = screen.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
        if (!tab)
            problems << dock->objectName() + " is neither shown nor a tab on the screen";
    }
    return problems + cut_number_boxes(window);
}

// The docks that share a tab group with another.
int tabbed_docks(MainWindow& window)
{
    int tabbed = 0;
    for (QDockWidget* dock : window.GetDocks())
        tabbed += window.tabifiedDockWidgets(dock).isEmpty() ? 0 : 1;
    return tabbed;
}

// Set once the docks' widths did not settle: the child then fails.
bool gUnsettled = false;

// The docks' widths once the window has settled: the same across a drain of the window's queue
// (what it posted, and what the X server sent back). Empty when they still changed after 20 s.
QString settled_widths(MainWindow& window)
{
    auto widths = [&window] {
        QStringList result;
        for (QDockWidget* dock : window.GetDocks())
            result << QString::number(dock->width());
        return result.join(' ');
    };
    QString now = widths();
    QDeadlineTimer deadline(20000);
    for (;;) {
        drain_gui_queue();
        QString const last = now;
        now = widths();
        if (now == last)
            return now;
        if (deadline.hasExpired()) {
            std::printf("problem: the docks' widths kept changing (%s)\n", qPrintable(now));
            gUnsettled = true;
            return QString();
        }
    }
}

// The settled widths of the docks a user sees (not those behind another of their tab group); empty
// when they did not settle.
QString shown_widths(MainWindow& window)
{
    if (settled_widths(window).isEmpty())
        return QString();
    QStringList result;
    for (QDockWidget* dock : window.GetDocks())
        if (!dock->visibleRegion().isEmpty())
            result << dock->objectName() + " " + QString::number(dock->width());
    return result.join(", ");
}

// The child: --on-screen <width>x<height> <settings folder> fresh|kept [save|widen|shown|dpi]. Builds
// the window on its own X server with that screen (the DPI comes from QT_FONT_DPI), waits for the
// screen's DPI to arrive and prints what it finds; with save it keeps the layout as closing the
// window does (widen first widens the right-hand docks), printing the shown docks' widths as shown
// does, with dpi it prints the docks' widths at the start, at 144 DPI and at 96 DPI again.
int run_on_screen(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    PrivateXServer server((QByteArray(argv[2]) + "x24").constData());
    if (!server.IsRunning())
        return kNoXServer;
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Application app(argc, argv);
    register_program();
    QString const folder = QString::fromLocal8Bit(argv[3]);
    bool const fresh = qstrcmp(argv[4], "fresh") == 0;
    if (!(fresh ? use_private_new_user_settings(folder) : use_private_settings(folder)))
        return 2;
    QApplication::setStyle(new GeneralStyle(QStyleFactory::create("plastique")));
    StylesheetManager::Instance().Init();
    int result = 0;
    {
        MainWindow window;
        app.mpMainWindow = &window;
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 3;
        int const dpi = qRound(window.screen()->logicalDotsPerInch());
        QDeadlineTimer deadline(20000);
        if (!QTest::qWaitFor([dpi] { return DpiManager::Instance().GetEffectiveDpi() == dpi; },
                             int(deadline.remainingTime())))
            std::printf("the screen's %d DPI did not arrive\n", dpi);
        // The docks follow the DPI in the next turn of the event loop; then the layout settles.
        QStringList problems;
        auto reachable = [&] {
            problems = unreachable(window);
            return problems.isEmpty();
        };
        if (!QTest::qWaitFor(reachable, int(deadline.remainingTime())))
            problems = unreachable(window);
        std::vector<size_t> const& arrangement = window.GetDockArrangement()->GetArrangements();
        std::printf("arrangement %d %d\ntabbed %d\n", int(arrangement[0]), int(arrangement[1]),
                    tabbed_docks(window));
        for (QString const& problem : problems)
            std::printf("problem: %s\n", qPrintable(problem));
        result = problems.isEmpty() ? 0 : 1;
        QByteArray const action = argc > 5 ? QByteArray(argv[5]) : QByteArray();
        if (action == "widen") {
            // The user widens the right-hand column of docks by 60 pixels.
            QList<QDockWidget*> right;
            QList<int> widths;
            for (QDockWidget* dock : window.GetDocks())
                if (window.dockWidgetArea(dock) == Qt::RightDockWidgetArea && !dock->visibleRegion().isEmpty()) {
                    right << dock;
                    widths << dock->width() + 60;
                }
            window.resizeDocks(right, widths, Qt::Horizontal);
        }
        if (action == "save" || action == "widen") {
            std::printf("shown %s\n", qPrintable(shown_widths(window)));
            Settings().setValue("mainwindow/windowState", window.saveState(0));
        }
        if (action == "shown")
            std::printf("shown %s\n", qPrintable(shown_widths(window)));
        if (action == "dpi") {
            std::printf("widths %s\n", qPrintable(settled_widths(window)));
            DpiManager::Instance().SetDpi(144.0f);
            std::printf("widths at 144 %s\n", qPrintable(settled_widths(window)));
            DpiManager::Instance().SetDpi(96.0f);
            std::printf("widths again %s\n", qPrintable(settled_widths(window)));
        }
        app.mpMainWindow = nullptr;
    }
    std::fflush(stdout);
    return gUnsettled ? 1 : result;
}

struct ScreenRun
{
    int status = -1;
    QString output;
    // Empty when the child ended by itself with code 0 and its error output holds no sanitizer
    // report; else how it ended, with the end of that output and what it printed.
    QString fault;
    QString Line(QString const& key) const
    {
        for (QString const& line : output.split('\n'))
            if (line.startsWith(key + ' '))
                return line.mid(key.size() + 1).trimmed();
        return QString();
    }
};

ScreenRun run_child(QString const& screen, int dpi, QString const& folder, bool fresh,
                    QString const& action = QString())
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_FONT_DPI", QString::number(dpi));
    child.setProcessEnvironment(environment);
    QStringList arguments{"--on-screen", screen, folder, fresh ? "fresh" : "kept"};
    if (!action.isEmpty())
        arguments << action;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ScreenRun run;
    if (child.waitForFinished(120000) && child.exitStatus() == QProcess::NormalExit) {
        run.status = child.exitCode();
    } else {
        child.kill();
        child.waitForFinished(10000);
    }
    run.output = QString::fromLocal8Bit(child.readAllStandardOutput());
    run.fault = program_fault(child, QString::fromLocal8Bit(child.readAllStandardError()));
    if (!run.fault.isEmpty())
        run.fault += "\n" + run.output;
    return run;
}
} // namespace

class TestWindowFitsScreen : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_new_user_settings(mDir.path() + "/here"));
        // The style sheet follows the DPI, as at the start-up.
        StylesheetManager::Instance().Init();
    }

    // A new user on each screen: the window lies on it, every panel shown or a tab, every number
    // box wide enough for "100"; on a large screen at 96 DPI all panels are stacked as before.
    void newUserScreens_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("arrangement");
        QTest::newRow("1920 x 1080, 96 DPI") << "1920x1080" << 96 << "0 0";
        QTest::newRow("1920 x 1080, 144 DPI") << "1920x1080" << 144 << QString();
        QTest::newRow("1366 x 768, 96 DPI") << "1366x768" << 96 << QString();
        QTest::newRow("1366 x 768, 144 DPI") << "1366x768" << 144 << QString();
        QTest::newRow("1280 x 720, 96 DPI") << "1280x720" << 96 << QString();
    }
    void newUserScreens()
    {
        QFETCH(QString, screen);
        QFETCH(int, dpi);
        QFETCH(QString, arrangement);
        Watchdog watchdog("the window on a screen of its own", 200);
        QTemporaryDir home;
        ScreenRun const run = run_child(screen, dpi, home.path(), true);
        if (run.status == kNoXServer)
            QSKIP("no X server (Xvfb) could be started");
        QVERIFY2(run.fault.isEmpty(), qPrintable(run.fault));
        if (!arrangement.isEmpty())
            QCOMPARE(run.Line("arrangement"), arrangement);
    }

    // A layout kept on a large screen and opened on a short one is arranged to fit it; a layout
    // that fits is kept as it was.
    void keptLayouts_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("kept");
        QTest::newRow("1920 x 1080, then 1366 x 768") << "1920x1080" << "1366x768" << false;
        QTest::newRow("1366 x 768, then 1920 x 1080") << "1366x768" << "1920x1080" << true;
    }
    void keptLayouts()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, kept);
        Watchdog watchdog("the window on two screens", 300);
        QTemporaryDir home;
        ScreenRun const first = run_child(before, 96, home.path(), true, "save");
        if (first.status == kNoXServer)
            QSKIP("no X server (Xvfb) could be started");
        QVERIFY2(first.fault.isEmpty(), qPrintable(first.fault));
        ScreenRun const second = run_child(after, 96, home.path(), false);
        QVERIFY2(second.fault.isEmpty(), qPrintable(second.fault));
        if (kept)
            QCOMPARE(second.Line("tabbed"), first.Line("tabbed"));
        else
            QVERIFY2(second.Line("tabbed").toInt() > 0, qPrintable(second.output));
    }

    // A layout kept on the same screen comes back with the docks as wide as they were: those the
    // window fitted at the first start, and a column the user widened.
    void keptWidths_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("action");
        QTest::newRow("1366 x 768, as fitted") << "1366x768" << "save";
        QTest::newRow("1366 x 768, widened") << "1366x768" << "widen";
        QTest::newRow("1920 x 1080, widened") << "1920x1080" << "widen";
    }
    void keptWidths()
    {
        QFETCH(QString, screen);
        QFETCH(QString, action);
        Watchdog watchdog("the window started twice", 300);
        QTemporaryDir home;
        ScreenRun const first = run_child(screen, 96, home.path(), true, action);
        if (first.status == kNoXServer)
            QSKIP("no X server (Xvfb) could be started");
        QVERIFY2(first.fault.isEmpty(), qPrintable(first.fault));
        QVERIFY(!first.Line("shown").isEmpty());
        ScreenRun const second = run_child(screen, 96, home.path(), false, "shown");
        QVERIFY2(second.fault.isEmpty(), qPrintable(second.fault));
        QCOMPARE(second.Line("shown"), first.Line("shown"));
    }

    // After the DPI changes back and forth, the docks are as wide as at the start.
    void dpiChangeFitsTheDocksAgain()
    {
        Watchdog watchdog("the window on a screen of its own", 200);
        QTemporaryDir home;
        ScreenRun const run = run_child("1920x1200", 96, home.path(), true, "dpi");
        if (run.status == kNoXServer)
            QSKIP("no X server (Xvfb) could be started");
        QVERIFY2(run.fault.isEmpty(), qPrintable(run.fault));
        QVERIFY2(run.Line("widths at 144") != run.Line("widths"), qPrintable(run.output));
        QCOMPARE(run.Line("widths again"), run.Line("widths"));
    }

    // The boxes without arrows show "100" whole at every DPI.
    void numberBoxesFit_data()
    {
        QTest::addColumn<float>("dpi");
        for (float dpi : {96.0f, 120.0f, 144.0f, 192.0f})
            QTest::newRow(qPrintable(QString::number(dpi))) << dpi;
    }
    void numberBoxesFit()
    {
        QFETCH(float, dpi);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DpiManager::Instance().SetDpi(dpi);
        QTRY_VERIFY2(cut_number_boxes(window).isEmpty(), qPrintable(cut_number_boxes(window).join("; ")));
        DpiManager::Instance().SetDpi(96.0f);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--on-screen") == 0)
        return run_on_screen(argc, argv);
    return run_window_test<TestWindowFitsScreen>(argc, argv);
}

#include "test_window_fits_screen.moc"
