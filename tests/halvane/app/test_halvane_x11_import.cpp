// The built program as a new user tries picture import, on a real X server: import a picture,
// drag a corner, Return; import a second one, move it elsewhere, Return; both stay on the canvas,
// and Undo takes back only the second.
#include "common/painter/app/app_info.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <functional>

// Drives the built program from outside with xdotool and reads the results back from screen grabs
// by colour; its one test starts the program in a private home, imports two pictures, then checks
// the canvas and the layer thumbnail.
class TestHalvaneX11Import : public QObject
{
    Q_OBJECT

private slots:
    void importMoveAndUndo();

private:
    // Runs xdotool and returns its standard output with surrounding whitespace removed; an empty
    // string when it has not finished within 20 seconds, so callers treat empty as not found and
    // poll again.
    static QString Xdotool(QStringList const& arguments);
    // The bounding box of the pixels of a colour in a part of the screen (all of it when empty);
    // empty when there are fewer than minimum.
    static QRect Find(QRgb colour, QRect area = QRect(), int tolerance = 3, int minimum = 400);
    // Calls Find up to 60 times, 250 ms apart (about 15 seconds), until done accepts the box; it
    // returns the last box either way, so callers test the result again with the same condition.
    static QRect WaitFor(std::function<bool(QRect const&)> const& done, QRgb colour, QRect area = QRect(),
                         int tolerance = 3, int minimum = 400);
    // Opens the import dialog with Ctrl+I, types the path into its name field and confirms; when
    // no window titled exactly Import shows within about 10 seconds, QVERIFY2 records a failure
    // and returns from this helper only.
    static void Import(QString const& window, QString const& file);
    // Presses the left button at from, moves to to in ten steps and releases, so the program gets
    // motion events between the press and the release rather than a single jump.
    static void Drag(QPoint from, QPoint to);
};

QString TestHalvaneX11Import::Xdotool(QStringList const& arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    // The 20 s limit bounds each call: a hung xdotool yields an empty result instead of blocking
    // the whole test.
    if (!process.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QRect TestHalvaneX11Import::Find(QRgb colour, QRect area, int tolerance, int minimum)
{
    // The whole screen is grabbed afresh on each call and converted to RGB32, so each scan line
    // can be read as an array of QRgb words.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (area.isEmpty())
        area = shot.rect();
    // Clipped to the screen so the scan never reads outside the image, e.g. for a dock rectangle
    // that reaches past the screen's edge.
    area &= shot.rect();
    QRect box;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb const* row = reinterpret_cast<QRgb const*>(shot.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if (std::abs(qRed(row[x]) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(row[x]) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(row[x]) - qBlue(colour)) <= tolerance) {
                // Uniting with an empty QRect gives the other rectangle, so the first matching
                // pixel starts the box and later ones grow it.
                box |= QRect(x, y, 1, 1);
                ++count;
            }
    }
    // The minimum count keeps a few stray matching pixels from counting as a picture.
    return count >= minimum ? box : QRect();
}

QRect TestHalvaneX11Import::WaitFor(std::function<bool(QRect const&)> const& done, QRgb colour, QRect area,
                                    int tolerance, int minimum)
{
    QRect box;
    for (int i = 0; i < 60; ++i) {
        box = Find(colour, area, tolerance, minimum);
        if (done(box))
            return box;
        QThread::msleep(250);
    }
    return box;
}

void TestHalvaneX11Import::Import(QString const& window, QString const& file)
{
    // --sync waits until the window is really active, so the shortcut reaches it.
    Xdotool({"windowactivate", "--sync", window});
    Xdotool({"key", "--clearmodifiers", "--window", window, "ctrl+i"});
    QString dialog;
    // Up to 40 polls 250 ms apart; section keeps only the first window id when several windows
    // match.
    for (int i = 0; i < 40 && dialog.isEmpty(); ++i) {
        dialog = Xdotool({"search", "--onlyvisible", "--name", "^Import$"}).section('\n', 0, 0);
        if (dialog.isEmpty())
            QThread::msleep(250);
    }
    QVERIFY2(!dialog.isEmpty(), "no import dialog");
    Xdotool({"windowactivate", "--sync", dialog});
    // To the file name field through its label's mnemonic; what it holds is replaced.
    QThread::msleep(500);
    Xdotool({"key", "--clearmodifiers", "alt+n"});
    QThread::msleep(300);
    Xdotool({"key", "--clearmodifiers", "ctrl+a"});
    // A 60 ms delay between keystrokes, so the field receives every character in order.
    Xdotool({"type", "--delay", "60", file});
    QThread::msleep(500);
    Xdotool({"key", "Escape"}); // the completer's list, if it opened
    QThread::msleep(200);
    Xdotool({"key", "Return"});
}

void TestHalvaneX11Import::Drag(QPoint from, QPoint to)
{
    Xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
    QThread::msleep(200);
    Xdotool({"mousedown", "1"});
    for (int i = 1; i <= 10; ++i) {
        // Step i of 10, rounded to whole pixels: from (100,100) to (140,120), step 5 lands at
        // (120,110).
        const QPoint p = from + (to - from) * i / 10;
        Xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
        QThread::msleep(60);
    }
    Xdotool({"mouseup", "1"});
    QThread::msleep(300);
}

void TestHalvaneX11Import::importMoveAndUndo()
{
    // A fresh home, so the program starts as on a first run; the folder and its files are removed
    // when the test ends.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString configHome = home.path() + "/.config";
    {
        // Written before the program starts, so its first start already reads them: no new-artwork
        // dialog, the tutorial marked shown for this version, and a loopback web address.
        QSettings settings(configHome + "/Brastwick/" + app_title() + ".conf", QSettings::IniFormat);
        settings.setValue("show_new_artwork", false);
        settings.setValue("website_url", "http://127.0.0.1:9");
        settings.setValue("tutorial/shown_v" + app_version(), true);
        settings.sync();
    }
    // Two flat pictures in colours the light field does not paint.
    const QRgb magenta = qRgb(255, 0, 255), cyan = qRgb(0, 255, 255);
    const QString first = home.path() + "/first.png", second = home.path() + "/second.png";
    {
        QImage a(600, 400, QImage::Format_RGB32);
        a.fill(magenta);
        QVERIFY(a.save(first));
        QImage b(300, 200, QImage::Format_RGB32);
        b.fill(cyan);
        QVERIFY(b.save(second));
    }
    // The program gets the temporary home for HOME and each XDG folder, the X platform plugin and
    // software OpenGL.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
    program.start(HALVANE_EXECUTABLE, QStringList());
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));
    // Kills the program on any early return from a failed check, so a failing run leaves no
    // process behind.
    auto killer = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    });
    QString window;
    QElapsedTimer clock;
    clock.start();
    // Polls for up to 60 s for a visible window whose title contains "| HalvaneArtwork.hlv", and
    // stops early if the program has exited.
    while (window.isEmpty() && clock.elapsed() < 60000 && program.state() == QProcess::Running) {
        window = Xdotool({"search", "--onlyvisible", "--name", "\\| HalvaneArtwork\\.hlv"}).section('\n', 0, 0);
        if (window.isEmpty())
            QThread::msleep(200);
    }
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    // A pause so the window finishes laying out and drawing before its geometry is read and the
    // screen is grabbed.
    QThread::msleep(3000);
    QMap<QString, int> values;
    // --shell prints KEY=value lines; each is split at its first '=' into the map, so X, Y, WIDTH
    // and HEIGHT can be looked up, and any key that is absent reads as 0.
    for (QString const& line : Xdotool({"getwindowgeometry", "--shell", window}).split('\n'))
        values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    const QRect windowRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    QVERIFY(windowRect.width() > 400);
    // The layer panel sits in the right dock: the pictures show there in the layer's thumbnail,
    // since the light-field layer above covers them on the canvas.
    const QRect dock(windowRect.left() + windowRect.width() * 6 / 10, windowRect.top(), windowRect.width() * 4 / 10,
                     windowRect.height());
    // The left 60% of the window: for a window 1000 px wide the canvas area is 600 px, and the
    // dock starts 600 px in with the remaining 400 px.
    const QRect canvasArea(windowRect.left(), windowRect.top(), windowRect.width() * 6 / 10, windowRect.height());

    // The first picture floats over the canvas; its top-left corner is dragged inwards.
    Import(window, first);
    const QRect placed = WaitFor([](QRect const& r) { return !r.isEmpty(); }, magenta, canvasArea);
    QGuiApplication::primaryScreen()->grabWindow(0).save("/tmp/i32_shot4.png");
    QVERIFY2(!placed.isEmpty(), "the first picture is not shown");
    // A quarter of the picture's size, e.g. 150 by 100 for a 600 by 400 box, so the corner ends
    // well inside the picture.
    const QPoint inwards(placed.width() / 4, placed.height() / 4);
    Drag(placed.topLeft(), placed.topLeft() + inwards);
    // Counts as scaled only when the box is more than 10 px narrower, which leaves room for a few
    // pixels of edge noise.
    const QRect scaled = WaitFor([&](QRect const& r) { return !r.isEmpty() && r.width() < placed.width() - 10; },
                                 magenta, canvasArea);
    QVERIFY2(scaled.width() < placed.width() - 10,
             qPrintable(QString("the corner drag did not scale: %1 -> %2").arg(placed.width()).arg(scaled.width())));
    // Activated first so the Return that confirms the placement is delivered to the main window.
    Xdotool({"windowactivate", "--sync", window});
    Xdotool({"key", "--clearmodifiers", "--window", window, "Return"});
    // The thumbnail is small and resampled, so the tolerance widens to 40 and as few as 4 matching
    // pixels suffice.
    QVERIFY2(!WaitFor([](QRect const& r) { return !r.isEmpty(); }, magenta, dock, 40, 4).isEmpty(),
             "the first picture is not in the layer");

    // The second picture, moved away from the first by its middle, then placed.
    Import(window, second);
    const QRect other = WaitFor([](QRect const& r) { return !r.isEmpty(); }, cyan, canvasArea);
    QVERIFY2(!other.isEmpty(), "the second picture is not shown");
    // Moved by its middle to the left of the first picture.
    Drag(other.center(), other.center() + QPoint(scaled.left() - 5 - other.right(), 0));
    Xdotool({"windowactivate", "--sync", window});
    Xdotool({"key", "--clearmodifiers", "--window", window, "Return"});
    QVERIFY2(!WaitFor([](QRect const& r) { return !r.isEmpty(); }, cyan, dock, 40, 2).isEmpty(),
             "the second picture is not in the layer");
    // A single grab with no polling: the magenta was already seen in the dock and must still be
    // there.
    QVERIFY2(!Find(magenta, dock, 40, 4).isEmpty(), "the second import erased the first");

    // Undo takes back only the second picture.
    Xdotool({"key", "--clearmodifiers", "--window", window, "ctrl+z"});
    // Waits for the cyan to vanish from the dock; the returned box is empty only when it did so
    // within the roughly 15 s of WaitFor.
    QVERIFY2(WaitFor([](QRect const& r) { return r.isEmpty(); }, cyan, dock, 40, 2).isEmpty(),
             "Undo left the second picture");
    QVERIFY2(!Find(magenta, dock, 40, 4).isEmpty(), "Undo took the first picture too");

    // Quit may put up a question; if the program has not ended within 3 s, a window titled exactly
    // Halvane is looked for and sent Tab then Space, which presses the button the focus moves to.
    Xdotool({"key", "--clearmodifiers", "--window", window, "ctrl+q"});
    if (!program.waitForFinished(3000)) {
        QString question;
        for (int i = 0; i < 40 && question.isEmpty(); ++i) {
            question = Xdotool({"search", "--onlyvisible", "--name", "^Halvane$"}).section('\n', 0, 0);
            if (question.isEmpty())
                QTest::qWait(250);
        }
        if (!question.isEmpty()) {
            Xdotool({"windowactivate", "--sync", question});
            Xdotool({"key", "--clearmodifiers", "Tab", "space"});
        }
    }
    QVERIFY2(program.waitForFinished(30000), "the program did not end after Quit");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
}

int main(int argc, char** argv)
{
    // Without an X display the test prints SKIP and exits with 0, so the suite still passes.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("SKIP: no X display (scripts/test.sh starts Xvfb)\n");
        return 0;
    }
    // Forces the X platform, so screen grabs come from the same X server that xdotool drives.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestHalvaneX11Import test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_halvane_x11_import.moc"
