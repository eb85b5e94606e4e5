// The built program's file flows as a new user meets them on a real X server: a new artwork
// changed, saved through the Save As dialog, quit and opened again from the command line; and a
// recorded pointer session replayed from the command line.
#include "common/painter/app/app_info.h"
#include "support/sanitizer_slowdown.h"
#include "support/x11_program.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTextStream>
#include <QThread>
#include <QtTest>
#include <memory>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace
{
// The built program, killed when the test leaves it running.
struct Program
{
    QProcess process;

    bool Start(ProgramHome const& home, QStringList const& arguments)
    {
        process.setProcessEnvironment(home.Environment());
        process.setWorkingDirectory(home.home.path());
        process.start(HALVANE_EXECUTABLE, arguments);
        return process.waitForStarted(20000);
    }
    bool Running() const { return process.state() == QProcess::Running; }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

// A click; what is sent next reaches the program after it, in the order the X server keeps.
void click(QPoint p)
{
    xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

// What the screen shows around a point.
QImage screen_near(QPoint p)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, p.x() - 12, p.y() - 10, 24, 20).toImage();
}

// A click on a layer's eye in the layer panel that hides the layer, below a shown one: its eye, the
// same as the shown layer's before, differs from it once the layer is hidden. The row above is found
// by its eye (the panel shows both rows, not a rebuild between them). The click is sent again only
// when the program shows that it dropped it: the eye stayed after the main window took later keys.
bool hide_by_eye(QPoint eye, QProcess& program, QString const& window)
{
    int rowHeight = 0;
    wait_on_program(
        program,
        [&] {
            QImage const own = screen_near(eye);
            // An eye is drawn there, not the panel's plain ground.
            bool drawn = false;
            for (int y = 0; y < own.height() && !drawn; ++y)
                for (int x = 0; x < own.width() && !drawn; ++x)
                    drawn = own.pixel(x, y) != own.pixel(0, 0);
            for (int dy = 16; drawn && dy <= 48 && rowHeight == 0; ++dy)
                if (screen_near(eye - QPoint(0, dy)) == own)
                    rowHeight = dy;
            return rowHeight > 0;
        },
        20000 * kSanitizerSlowdown);
    if (rowHeight == 0)
        return false;
    auto hidden = [&] { return screen_near(eye) != screen_near(eye - QPoint(0, rowHeight)); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        xdotool({"mousemove", QString::number(eye.x()), QString::number(eye.y()), "click", "1"});
        if (wait_on_program(program, hidden, 5000 * kSanitizerSlowdown))
            return true;
        if (!program_takes_keys(program, window, waiting_on(program)) || hidden())
            return hidden();
    }
    return false;
}

// A menu entry through the keyboard (the File menu's mnemonic, then, once the menu shows, the
// entry's), so that no shifted shortcut is sent: a shift sent to a window without focus stays down
// for later typing. The menu's window; empty when it did not open.
QString file_menu(QProcess& program, QString const& window, QString const& entryKey)
{
    QString const menu = open_menu(program, window, "alt+f", waiting_on(program));
    if (!menu.isEmpty())
        xdotool({"key", entryKey});
    return menu;
}

// Quit through the X server, a question about the light field rendered meanwhile answered No. Empty
// when the program then ended by itself with code 0 and no sanitizer report; else how it ended.
QString ending(Program& program);

QString quit(Program& program, QString const& window)
{
    if (!quit_program(program.process, window)) {
        QStringList names;
        for (QString const& id : xdotool({"search", "--onlyvisible", "--name", "."}).split('\n', Qt::SkipEmptyParts))
            names << xdotool({"getwindowname", id}).trimmed();
        return "the program did not end after Quit; windows shown: " + names.join(", ") + "; " + ending(program);
    }
    return program_fault(program.process, QString::fromUtf8(program.process.readAllStandardError()));
}

// The Qt file dialog takes the name typed into its name field, which lies left of the Save
// button at the dialog's foot; without a window manager nothing gives it the focus but a click.
// The clicks and keys reach the dialog in the order the X server keeps: none waits for the one
// before.
bool save_as(QString const& window, QString const& path, QProcess* program)
{
    if (file_menu(*program, window, "a").isEmpty())
        return false;
    QString const dialog = find_window("^Save as$", 20000 * kSanitizerSlowdown, program);
    if (dialog.isEmpty())
        return false;
    xdotool({"windowfocus", "--sync", dialog});
    QRect const g = window_geometry(dialog);
    click(QPoint(g.x() + g.width() / 2, g.y() + g.height() - 58));
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "20", path});
    xdotool({"key", "Return"});
    return wait_on_program(*program, [&] { return QFileInfo::exists(path); }, 30000 * kSanitizerSlowdown);
}

// How the program ended, with the end of what it wrote.
QString ending(Program& program)
{
    // The program's log (its standard output) ends with what it did last: a program that ended
    // unasked says there why.
    return QString("state %1, status %2, code %3: %4\nlog: %5")
        .arg(int(program.process.state()))
        .arg(int(program.process.exitStatus()))
        .arg(program.process.exitCode())
        .arg(last_lines(program.process.readAllStandardError()), last_lines(program.process.readAllStandardOutput()));
}

QString title_pattern(QString const& fileName)
{
    // The name is followed by a star once the light field rendered on.
    return "\\| " + QRegularExpression::escape(fileName) + "\\*? \\|";
}

// The entries of an artwork file by name.
QMap<QString, QByteArray> entries(QString const& path)
{
    QMap<QString, QByteArray> out;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return out;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (file.open(QIODevice::ReadOnly))
            out[zip.getCurrentFileName()] = file.readAll();
    }
    return out;
}

// Each layer's name, type and visibility, as the artwork description lists them.
QStringList layer_list(QByteArray const& xml)
{
    QDomDocument doc;
    doc.setContent(xml);
    QStringList out;
    QDomNodeList const layers = doc.elementsByTagName("layer");
    for (int i = 0; i < layers.size(); ++i) {
        QDomElement const e = layers.at(i).toElement();
        out << e.attribute("name") + "/" + e.attribute("type") + "/" + e.attribute("visibility");
    }
    return out;
}

// The layers element whole: every layer's attributes and light fields.
QString layers_element(QByteArray const& xml)
{
    QDomDocument doc;
    doc.setContent(xml);
    QString text;
    QTextStream out(&text);
    doc.documentElement().firstChildElement("layers").save(out, 1);
    return text;
}

// The picture entries of the bitmap layers.
QStringList bitmap_entries(QByteArray const& xml)
{
    QDomDocument doc;
    doc.setContent(xml);
    QStringList out;
    QDomNodeList const layers = doc.elementsByTagName("layer");
    for (int i = 0; i < layers.size(); ++i)
        if (layers.at(i).toElement().attribute("type") == "BITMAP")
            out << layers.at(i).toElement().attribute("filename");
    return out;
}

QImage picture(QByteArray const& png)
{
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class TestFileFlowsX11 : public QObject
{
    Q_OBJECT

private slots:
    void newArtworkSavedAndReopened();
    void replayFromTheCommandLine_data();
    void replayFromTheCommandLine();
};

void TestFileFlowsX11::newArtworkSavedAndReopened()
{
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QVERIFY(home.WriteSettings());
    QString const first = home.home.path() + "/drawings/first.hlv";
    QString const again = home.home.path() + "/drawings/again.hlv";
    QVERIFY(QDir().mkpath(home.home.path() + "/drawings"));

    {
        Program program;
        QVERIFY2(program.Start(home, {}), qPrintable(program.process.errorString()));
        QString const window = find_window(main_window_title_pattern(), 60000, &program.process);
        QVERIFY2(!window.isEmpty(), qPrintable(no_window_reason(program.process)));
        // The window takes its first start's width once the docks are fitted; a loaded machine
        // shows a narrower one first.
        QRect g = window_geometry(window);
        QElapsedTimer settling;
        settling.start();
        while (g.width() != 1270 && settling.elapsed() < 60000 && program.Running()) {
            program.process.waitForFinished(250);
            g = window_geometry(window);
        }
        QVERIFY2(program.Running(), qPrintable(ending(program)));
        // The clicks below are placed for the first start's layout, which the docks' least
        // sizes settle to within a pixel or two: the Layers panel ends the right-hand docks, a
        // fixed distance above the Timeline at the window's foot. They reach the program after
        // the resize that gave the window this width, and after the splash screen.
        QVERIFY2(splash_closed(program.process), "the splash screen stayed");
        QCOMPARE(g.width(), 1270);
        QVERIFY2(g.height() >= 900 && g.height() <= 1080, qPrintable(QString::number(g.height())));
        int const imageRow = g.height() - 238;
        // The bitmap layer "Image" in the layer panel becomes current; a stroke across the
        // canvas; then the layer is hidden with its eye.
        click(g.topLeft() + QPoint(1145, imageRow));
        xdotool({"mousemove", QString::number(g.x() + 418), QString::number(g.y() + 493), "mousedown", "1"});
        for (int i = 1; i <= 20; ++i) {
            xdotool({"mousemove", QString::number(g.x() + 418 + i * 8), QString::number(g.y() + 493 + i * 3)});
            // A user's pace: the moves of a stroke come some milliseconds apart.
            QThread::msleep(30);
        }
        xdotool({"mouseup", "1"});
        QVERIFY2(hide_by_eye(g.topLeft() + QPoint(1068, imageRow), program.process, window),
                 "the Image layer's eye did not change");

        QVERIFY2(save_as(window, first, &program.process), "Save As wrote no file");
        QVERIFY2(!find_window(title_pattern("first.hlv"), 10000, &program.process).isEmpty(),
                 "the title does not name the saved file");
        QString const fault = quit(program, window);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    QMap<QString, QByteArray> const saved = entries(first);
    QVERIFY(saved.contains("artwork.xml"));
    QStringList const layers = layer_list(saved["artwork.xml"]);
    // The new artwork's two layers, the bitmap one hidden by the user.
    QCOMPARE(layers, QStringList({"Halvane/KESTRA/1", "Image/BITMAP/0"}));
    {
        QSettings settings(home.ConfigHome() + "/Brastwick/" + app_title() + ".conf", QSettings::IniFormat);
        QStringList const recent = settings.value("recent/fileList").toStringList();
        QVERIFY2(!recent.isEmpty() && QFileInfo(recent.first()) == QFileInfo(first), qPrintable(recent.join(", ")));
    }

    {
        Program program;
        QVERIFY2(program.Start(home, {first}), qPrintable(program.process.errorString()));
        QString const window = find_window(title_pattern("first.hlv"), 60000, &program.process);
        QVERIFY2(!window.isEmpty(), "the reopened artwork's name is not in the title");
        QVERIFY2(splash_closed(program.process), "the splash screen stayed");
        // Open Recent's first entry is the file: opening it keeps the same name in the title. The
        // artwork is as it was opened (the render is no change), so nothing asks about saving it:
        // the main window takes the keys that follow (a question would have kept them).
        QStringList const before = program_windows(program.process);
        QString const menu = file_menu(program.process, window, "r");
        QVERIFY2(!menu.isEmpty(), "the File menu did not open");
        QVERIFY2(!new_program_window(program.process, before + QStringList{menu}, 20000 * kSanitizerSlowdown,
                                     waiting_on(program.process))
                      .isEmpty(),
                 "Open Recent did not open");
        xdotool({"key", "Return"});
        QVERIFY2(program_takes_keys(program.process, window, waiting_on(program.process)),
                 "opening the unchanged artwork again asked something");
        QVERIFY(program.Running());
        QVERIFY(!find_window(title_pattern("first.hlv"), 10000, &program.process).isEmpty());
        // What the program holds now, written out again.
        QVERIFY2(save_as(window, again, &program.process), "Save As wrote no file");
        QString const fault = quit(program, window);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    QMap<QString, QByteArray> const reopened = entries(again);
    QVERIFY2(layer_list(reopened["artwork.xml"]) == layers, qPrintable(layer_list(reopened["artwork.xml"]).join(", ")));
    QCOMPARE(reopened.keys(), saved.keys());
    // The light fields as they were; the light-field layers render afresh from them.
    QCOMPARE(layers_element(reopened["artwork.xml"]), layers_element(saved["artwork.xml"]));
    QStringList const bitmaps = bitmap_entries(saved["artwork.xml"]);
    QCOMPARE(bitmaps.size(), 1);
    for (QString const& name : bitmaps) {
        QImage const a = picture(saved[name]);
        QImage const b = picture(reopened[name]);
        QVERIFY2(!a.isNull() && a == b, qPrintable(name));
    }
    {
        QSettings settings(home.ConfigHome() + "/Brastwick/" + app_title() + ".conf", QSettings::IniFormat);
        QStringList const recent = settings.value("recent/fileList").toStringList();
        QVERIFY2(recent.size() == 2, qPrintable(recent.join(", ")));
        QCOMPARE(QFileInfo(recent.at(0)), QFileInfo(again));
        QCOMPARE(QFileInfo(recent.at(1)), QFileInfo(first));
    }
}

// A drag across the canvas recorded at the new artwork's size, in its view.
QByteArray recording()
{
    QByteArray out("1280 720 0 0 1 1 1 1 0 0\n");
    for (int i = 0; i < 40; ++i) {
        int const x = 200 + i * 10;
        int const y = 300 + i * 4;
        out += QByteArray::number(x) + " " + QByteArray::number(y) + " " + QByteArray::number(x - 10) + " " +
               QByteArray::number(y - 4) + " 200 300 " + (i > 0 ? "1" : "0") + " " + (i < 39 ? "1" : "0") + "\n";
    }
    return out;
}

QByteArray flipped(QByteArray bytes, int at, char mask)
{
    bytes[at] = char(bytes[at] ^ mask);
    return bytes;
}

void TestFileFlowsX11::replayFromTheCommandLine_data()
{
    QTest::addColumn<QByteArray>("file");
    // False when the replay runs to its end and closes the window unasked; true when a message
    // stays on screen instead, the window still open.
    QTest::addColumn<bool>("reported");
    QByteArray const good = recording();
    QTest::newRow("recording") << good << false;
    // A damaged state ends the states: those before it replay.
    QTest::newRow("bit-flipped state") << flipped(good, good.indexOf('\n', good.size() / 2) + 1, 0x40) << false;
    QTest::newRow("truncated") << good.left(3) << true;
    QTest::newRow("bit-flipped size") << flipped(good, 0, 0x40) << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("oversized canvas") << QByteArray("70000 70000 0 0 1 1 1 1 0 0\n1 2 3 4 5 6 1 1\n")
                                      << true;
}

void TestFileFlowsX11::replayFromTheCommandLine()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, reported);
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QVERIFY(home.WriteSettings());
    QString const path = home.home.path() + "/pointer.rec";
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), qint64(file.size()));
    }
    Program program;
    QVERIFY2(program.Start(home, {"halvane-replay", "-replay-mouse", path}), qPrintable(program.process.errorString()));
    QString const window = find_window(main_window_title_pattern(), 60000, &program.process);
    QVERIFY2(!window.isEmpty() || !program.Running(), qPrintable(no_window_reason(program.process)));
    if (!reported) {
        // No question: the window closes once the states ran out.
        QVERIFY2(!program.Running() || program.process.waitForFinished(60000), "the program did not end after the replay");
        QString const fault =
            program_fault(program.process, QString::fromUtf8(program.process.readAllStandardError()));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        return;
    }
    // A message box of the program's own (its text is not readable through the X server; the
    // window tests in-process read it), over a window that stays open and quits normally.
    QString const box = find_window("^" + QRegularExpression::escape(app_title()) + "$", 30000, &program.process);
    QVERIFY2(!box.isEmpty(), qPrintable(ending(program)));
    QVERIFY(program.Running());
    // Return closes it; again when a key was lost (sent before the box had the focus).
    QString const boxTitle = "^" + QRegularExpression::escape(app_title()) + "$";
    QElapsedTimer closing;
    closing.start();
    for (QString open = box; !open.isEmpty() && closing.elapsed() < 60000; open = find_window(boxTitle, 0)) {
        xdotool({"windowfocus", "--sync", open});
        click(window_geometry(open).center());
        xdotool({"key", "Return"});
        program.process.waitForFinished(1000);
    }
    QVERIFY2(find_window(boxTitle, 0).isEmpty(), "the message did not close on Return");
    QVERIFY(program.Running());
    QString const fault = quit(program, window);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

int main(int argc, char** argv)
{
    return run_program_test<TestFileFlowsX11>(argc, argv);
}

#include "test_file_flows_x11.moc"
