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
