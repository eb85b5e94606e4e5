// The built program as a new user starts it, on a real X server: window, docks, menus, the light
// field on the canvas, and Quit through the X server.
#include "common/painter/app/app_info.h"
#include "support/x11_program.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <QtTest>

class TestHalvaneX11 : public QObject
{
    Q_OBJECT

private slots:
    void startShowQuit();
    void firstStartShowsATutorialPageOrNone();
};

void TestHalvaneX11::startShowQuit()
{
    // A new user who has seen the tutorial and does not want the new-artwork dialog; the maker's
    // services on a closed loopback port, so nothing leaves this machine.
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QVERIFY(home.WriteSettings());
    QProcess program;
    QVERIFY2(home.Start(program, HALVANE_EXECUTABLE), qPrintable(program.errorString()));
    auto killer = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    });

    // The main window's title names the untitled artwork once the core is ready; wait for it.
    const QString window = find_window(main_window_title_pattern(), 60000, &program);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    // The splash closes after a second; give the light field time to render.
    QThread::msleep(5000);
    QVERIFY(program.state() == QProcess::Running);

    const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
    QMap<QString, int> values;
    for (QString const& line : geometry.split('\n'))
        values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QPixmap shot = screen->grabWindow(0);
    QVERIFY(!shot.isNull());
    const QString shotPath =
        QDir(QCoreApplication::applicationDirPath()).filePath("test_halvane_x11_screen.png");
    QVERIFY(shot.save(shotPath));
    qInfo("screenshot: %s", qPrintable(shotPath));

    // The middle of the window, where the canvas lies between the docks, without them.
    const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    const QRect windowRect(values.value("X"), values.value("Y"), values.value("WIDTH"),
                           values.value("HEIGHT"));
    QVERIFY2(windowRect.width() > 400 && windowRect.height() > 300, qPrintable(geometry));
    const QRect canvas = QRect(windowRect.left() + windowRect.width() * 15 / 100,
                               windowRect.top() + windowRect.height() * 12 / 100,
                               windowRect.width() * 70 / 100, windowRect.height() * 70 / 100) &
                         image.rect();
    const QSet<QRgb> excluded{qRgb(85, 85, 85), qRgb(0x99, 0x99, 0x99), qRgb(0x66, 0x66, 0x66), qRgb(0, 0, 0),
                              qRgb(255, 255, 255)};
    QSet<QRgb> colours;
    for (int y = canvas.top(); y <= canvas.bottom(); ++y)
        for (int x = canvas.left(); x <= canvas.right(); ++x) {
            const QRgb c = image.pixel(x, y) | 0xff000000u;
            if (!excluded.contains(c))
                colours.insert(c);
        }
    // The light field's shades: a blank canvas has none, a flat fill a handful.
    QVERIFY2(colours.size() >= 100,
             qPrintable(QString("only %1 distinct picture colours").arg(colours.size())));

    // Quit from the keyboard, through the X server.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "--window", window, "ctrl+q"});
    // Nobody changed the artwork: the light field's render is no edit, so Quit ends the program
    // without asking whether to save.
    QString question;
    QDeadlineTimer const deadline(60000);
    while (question.isEmpty() && program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        question = xdotool({"search", "--onlyvisible", "--name", "^Halvane$"}).section('\n', 0, 0);
        if (question.isEmpty())
            program.waitForFinished(250);
    }
    QVERIFY2(question.isEmpty(), "Quit asked whether to save an artwork nobody changed");
    // An ended program answers false to waitForFinished.
    QVERIFY2(program.state() == QProcess::NotRunning || program.waitForFinished(30000),
             "the program did not end after Quit");
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(err.right(2000)));
    QVERIFY(out.contains("PainterArtworkInitialized()"));
    QVERIFY(err.contains("Painter Statistics:"));
    QVERIFY(err.contains("Viewport statistics:"));
    QVERIFY(err.contains("Layer Manager statistics:"));
    QVERIFY(err.trimmed().endsWith("Dbg destructor"));
}

// A new user's first start: the tutorial, when it shows, shows a drawn page, not an empty frame.
void TestHalvaneX11::firstStartShowsATutorialPageOrNone()
{
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QVERIFY(home.WriteSettings({{"tutorial/shown_v" + app_version(), false}}));
    QProcess program;
    QVERIFY2(home.Start(program, HALVANE_EXECUTABLE), qPrintable(program.errorString()));
    auto killer = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(10000);
    });
    QVERIFY2(!find_window(main_window_title_pattern(), 60000, &program).isEmpty(), "the main window did not appear");
    const QString tutorial = find_window("^Tutorial$", 5000, &program);
    if (tutorial.isEmpty()) {
        qInfo("no tutorial at the first start");
        return;
    }
    // The page is painted once the window shows; give the splash screen time to close over it.
    QThread::msleep(1500);
    const QRect page = window_geometry(tutorial);
    QVERIFY(page.width() > 200 && page.height() > 100);
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QString shotPath = QDir(QCoreApplication::applicationDirPath()).filePath("test_halvane_x11_tutorial.png");
    QVERIFY(shot.copy(page).save(shotPath));
    qInfo("tutorial page: %s", qPrintable(shotPath));
    QSet<QRgb> colours;
    const QRect inside = page & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            colours.insert(shot.pixel(x, y));
    QVERIFY2(colours.size() > 100,
             qPrintable(QString("the tutorial shows only %1 distinct colours: a blank page").arg(colours.size())));
}

int main(int argc, char** argv)
{
    return run_program_test<TestHalvaneX11>(argc, argv);
}

#include "test_halvane_x11.moc"
