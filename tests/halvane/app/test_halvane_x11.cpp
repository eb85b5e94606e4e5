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
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestHalvaneX11 : public QObject
{
    Q_OBJECT

private slots:
    void startShowQuit();

};

void TestHalvaneX11::startShowQuit()
{
    // A new user who has seen the tutorial and does not want the new-artwork dialog; the maker's
    // services on a closed loopback port, so nothing leaves this machine.
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QVERIFY(home.WriteSettings());
    QProcess program;
    program.setProcessEnvironment(home.Environment());
    program.setWorkingDirectory(home.home.path());
    program.start(HALVANE_EXECUTABLE, QStringList());
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));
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
    // The light field rendered past 100 iterations counts as a change, so Quit asks whether to save
    // it: the user answers No (Yes, No, Cancel; the focus starts on Yes). A slow build (a sanitizer's)
    // may not have got there: the program then ends without asking, slowly too.
    if (!program.waitForFinished(3000)) {
        QString question;
        QDeadlineTimer const deadline(60000);
        while (question.isEmpty() && program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            question = xdotool({"search", "--onlyvisible", "--name", "^Halvane$"}).section('\n', 0, 0);
            if (question.isEmpty())
                program.waitForFinished(250);
        }
        if (program.state() != QProcess::NotRunning) {
            QVERIFY2(!question.isEmpty(), "no save question after Quit");
            xdotool({"windowactivate", "--sync", question});
            xdotool({"key", "--clearmodifiers", "Tab", "space"});
        }
    }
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

int main(int argc, char** argv)
{
    return run_program_test<TestHalvaneX11>(argc, argv);
}

#include "test_halvane_x11.moc"
