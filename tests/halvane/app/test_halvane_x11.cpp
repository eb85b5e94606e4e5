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
    void firstStartShowsADrawnTutorialPage();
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
    QVERIFY2(!window.isEmpty(), qPrintable(no_window_reason(program)));
    const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
    QMap<QString, int> values;
    for (QString const& line : geometry.split('\n'))
        values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    const QRect windowRect(values.value("X"), values.value("Y"), values.value("WIDTH"),
                           values.value("HEIGHT"));
    QVERIFY2(windowRect.width() > 400 && windowRect.height() > 300, qPrintable(geometry));
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // The middle of the window, where the canvas lies between the docks, without them; the splash
    // closes after a second and the light field renders on: its shades are waited for.
    const QSet<QRgb> excluded{qRgb(85, 85, 85), qRgb(0x99, 0x99, 0x99), qRgb(0x66, 0x66, 0x66), qRgb(0, 0, 0),
                              qRgb(255, 255, 255)};
    QPixmap shot;
    QSet<QRgb> colours;
    QElapsedTimer clock;
    clock.start();
    while (colours.size() < 100 && clock.elapsed() < 120000 && program.state() == QProcess::Running) {
        program.waitForFinished(500);
        shot = screen->grabWindow(0);
        QVERIFY(!shot.isNull());
        const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
        const QRect canvas = QRect(windowRect.left() + windowRect.width() * 15 / 100,
                                   windowRect.top() + windowRect.height() * 12 / 100,
                                   windowRect.width() * 70 / 100, windowRect.height() * 70 / 100) &
                             image.rect();
        colours.clear();
        for (int y = canvas.top(); y <= canvas.bottom(); ++y)
            for (int x = canvas.left(); x <= canvas.right(); ++x) {
                const QRgb c = image.pixel(x, y) | 0xff000000u;
                if (!excluded.contains(c))
                    colours.insert(c);
            }
    }
    QVERIFY(program.state() == QProcess::Running);
    const QString shotPath =
        QDir(QCoreApplication::applicationDirPath()).filePath("test_halvane_x11_screen.png");
    QVERIFY(shot.save(shotPath));
    qInfo("screenshot: %s", qPrintable(shotPath));
    // The light field's shades: a blank canvas has none, a flat fill a handful.
    QVERIFY2(colours.size() >= 100,
             qPrintable(QString("only %1 distinct picture colours").arg(colours.size())));

    // Quit from the keyboard, through the X server. Nobody changed the artwork: the light field's
    // render is no edit, so Quit ends the program without asking whether to save.
    bool asked = false;
    QVERIFY2(quit_program(program, window, &asked), "the program did not end after Quit");
    QVERIFY2(!asked, "Quit asked whether to save an artwork nobody changed");
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    const QString fault = program_fault(program, err);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(out.contains("PainterArtworkInitialized()"));
    QVERIFY(err.contains("Painter Statistics:"));
    QVERIFY(err.contains("Viewport statistics:"));
    QVERIFY(err.contains("Layer Manager statistics:"));
    QVERIFY(err.trimmed().endsWith("Dbg destructor"));
}

// A new user's first start shows the tutorial, whose pages the build draws next to the program: a
// drawn page, not an empty frame; Escape closes it.
void TestHalvaneX11::firstStartShowsADrawnTutorialPage()
{
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QVERIFY(home.WriteSettings({{"tutorial/shown_v" + app_version(), false}}));
    QProcess program;
    QVERIFY2(home.Start(program, HALVANE_EXECUTABLE), qPrintable(program.errorString()));
    auto killer = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    });
    const QString window = find_window(main_window_title_pattern(), 60000, &program);
    QVERIFY2(!window.isEmpty(), qPrintable(no_window_reason(program)));
    // The build draws the pages next to the program: a first start shows them.
    const QString tutorial = find_window("^Tutorial$", 60000, &program);
    QVERIFY2(!tutorial.isEmpty(), "no tutorial at the first start");
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // The page is painted once the window shows, and the splash screen closes over it: a drawn page
    // is waited for, a blank one fails once the wait is over.
    QImage shot;
    QRect page;
    int colourCount = 0;
    QElapsedTimer clock;
    clock.start();
    while (colourCount <= 100 && clock.elapsed() < 60000 && program.state() == QProcess::Running) {
        program.waitForFinished(250);
        page = window_geometry(tutorial);
        shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        QSet<QRgb> colours;
        const QRect inside = page & shot.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                colours.insert(shot.pixel(x, y));
        colourCount = colours.size();
    }
    QVERIFY2(page.width() > 200 && page.height() > 100, qPrintable(QString("%1 x %2").arg(page.width()).arg(page.height())));
    const QString shotPath = QDir(QCoreApplication::applicationDirPath()).filePath("test_halvane_x11_tutorial.png");
    QVERIFY(shot.copy(page).save(shotPath));
    qInfo("tutorial page: %s", qPrintable(shotPath));
    QVERIFY2(colourCount > 100,
             qPrintable(QString("the tutorial shows only %1 distinct colours: a blank page").arg(colourCount)));

    // The user closes the tutorial and quits.
    xdotool({"windowactivate", "--sync", tutorial});
    xdotool({"key", "--clearmodifiers", "Escape"});
    QElapsedTimer closing;
    closing.start();
    while (!find_window("^Tutorial$", 0).isEmpty() && closing.elapsed() < 30000)
        program.waitForFinished(250);
    QVERIFY2(find_window("^Tutorial$", 0).isEmpty(), "the tutorial did not close on Escape");
    QVERIFY2(quit_program(program, window), "the program did not end after Quit");
    const QString fault = program_fault(program, QString::fromUtf8(program.readAllStandardError()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

int main(int argc, char** argv)
{
    return run_program_test<TestHalvaneX11>(argc, argv);
}

#include "test_halvane_x11.moc"
