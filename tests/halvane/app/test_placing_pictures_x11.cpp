// Placing pictures as a new user does it, in the built program on a real X server: import a
// picture, drag a corner of its box smaller, Return; import a second one, drag it elsewhere,
// Return: both stay on the layer; Undo takes back only the second. The layer is read from the
// artwork the program saves after each stage (the light-field layer above it hides it on screen).
#include "support/sanitizer_slowdown.h"
#include "support/x11_program.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QXmlStreamReader>
#include <QtTest>
#include <functional>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace
{
// How many visible windows have a name that matches.
int visible(QString const& pattern)
{
    const QString found = xdotool({"search", "--onlyvisible", "--name", pattern});
    return found.isEmpty() ? 0 : found.split('\n').size();
}


QImage grab_screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
           std::abs(qBlue(a) - qBlue(b)) <= 6;
}

// The box of the pixels of the colour within the area that did not have it before; empty when
// fewer than a few. (The palette's swatches may hold the colour.)
QRect colour_box(QImage const& image, QImage const& before, QRgb colour, QRect area, int* count)
{
    QRect box;
    int n = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixel(x, y), colour) && !near(before.pixel(x, y), colour)) {
                box |= QRect(x, y, 1, 1);
                ++n;
            }
    *count = n;
    return n >= 16 ? box : QRect();
}

QImage solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// One bitmap layer of a saved artwork by name, with the canvas size; null when not found.
QImage saved_layer(QString const& path, QString const& name, QSize* canvas)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return QImage();
    auto read = [&zip](QString const& entry) {
        if (!zip.setCurrentFile(entry))
            return QByteArray();
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    };
    QXmlStreamReader xml(read("artwork.xml"));
    QString filename;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        QXmlStreamAttributes const a = xml.attributes();
        if (xml.name() == QLatin1String("canvas"))
            *canvas = QSize(a.value("width").toInt(), a.value("height").toInt());
        if (xml.name() == QLatin1String("layer") && a.value("type") == QLatin1String("BITMAP") &&
            a.value("name") == name)
            filename = a.value("filename").toString();
    }
    return filename.isEmpty() ? QImage() : QImage::fromData(read(filename)).convertToFormat(QImage::Format_ARGB32);
}

// The box of the layer's opaque pixels of the colour.
QRect layer_box(QImage const& layer, QRgb colour)
{
    QRect box;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb p = layer.pixel(x, y);
            if (qAlpha(p) == 255 && near(p, colour))
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

constexpr QRgb kFirst = 0xffff00ff;  // magenta
constexpr QRgb kSecond = 0xff00ffff; // cyan

} // namespace

class TestPlacingPicturesX11 : public QObject
{
    Q_OBJECT

    QProcess* mpProgram = nullptr;
    QString mWindow;
    // The screen before a picture comes.
    QImage mBefore;
    // Whether the artwork has a name: Save asks for one only the first time.
    bool mNamed = false;

    // Polls until the condition holds, while the program runs, or the time is up (longer under a
    // sanitizer, which slows the program); false when it never held.
    bool WaitFor(std::function<bool()> const& condition, int milliseconds)
    {
        return wait_on_program(*mpProgram, condition, milliseconds * kSanitizerSlowdown);
    }

    // Keys to the main window: the pointer rests on its menu bar and the window takes the input
    // focus. (Keys sent to the window directly made it drop the next real press of the same key.)
    // The keys, and whatever is sent after them, reach the program in the order the X server keeps.
    void Keys(QStringList const& keys)
    {
        const QRect w = window_geometry(mWindow);
        xdotool({"mousemove", QString::number(w.right() - 30), QString::number(w.top() + 8)});
        xdotool({"windowfocus", "--sync", mWindow});
        for (QString const& key : keys)
            xdotool({"key", "--clearmodifiers", key});
    }

    // Fills a file dialog that the keys open with a name in its folder (none: the name it offers)
    // and accepts. The opener is sent again only while no dialog has come. A typed key may get
    // lost: a name the dialog does not find brings its message (a second window of its title),
    // which shows that the name went in wrong; the message is closed and the name typed again.
    bool FileDialog(QString const& opener, QString const& title, QString const& name)
    {
        QString dialog = find_window(title, 0);
        for (int attempt = 0; attempt < 3 && dialog.isEmpty(); ++attempt) {
            Keys({opener});
            dialog = find_window(title, 20000 * kSanitizerSlowdown, mpProgram);
        }
        if (dialog.isEmpty())
            return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            xdotool({"windowfocus", "--sync", dialog});
            if (!name.isEmpty()) {
                xdotool({"key", "--clearmodifiers", "ctrl+a"});
                xdotool({"type", "--delay", "40", name});
            }
            xdotool({"key", "--clearmodifiers", "Return"});
            // Accepted, the dialog goes; refused, its message comes.
            if (!WaitFor([&] { return visible(title) != 1; }, 20000))
                return false;
            if (visible(title) == 0)
                return true;
            xdotool({"key", "--clearmodifiers", "Return"});
            if (!WaitFor([&] { return visible(title) == 1; }, 20000))
                return false;
        }
        return false;
    }

    void Baseline() { mBefore = grab_screen(); }

    // Imports the picture and waits for its preview; empty when it never showed.
    QRect Import(QString const& name, QRgb colour)
    {
        Baseline();
        if (!FileDialog("ctrl+i", "^Import$", name))
            return QRect();
        return WaitForPreview(colour, 30000);
    }

    // Return places the picture; once placed it lies under the light field and its plain colour
    // leaves the screen.
    bool Place(QRgb colour)
    {
        int shown = 0;
        colour_box(grab_screen(), mBefore, colour, window_geometry(mWindow), &shown);
        Keys({"Return"});
        return WaitFor(
            [&] {
                int now = 0;
                colour_box(grab_screen(), mBefore, colour, window_geometry(mWindow), &now);
                return now < shown / 5;
            },
            // The light field covers the placed picture as its render goes on: on a loaded
            // machine that took more than 30 s.
            90000);
    }

    // Waits for the colour's preview on the canvas; empty when it did not show.
    QRect WaitForPreview(QRgb colour, int milliseconds = 30000)
    {
        QRect box;
        WaitFor(
            [&] {
                int count = 0;
                box = colour_box(grab_screen(), mBefore, colour, window_geometry(mWindow), &count);
                // The handles cover some of it.
                return !box.isEmpty() && count >= box.width() * box.height() / 2;
            },
            milliseconds);
        return box;
    }

    // A left-button drag through the X server, in small steps; the program takes them in the
    // order the X server keeps.
    static void Drag(QPoint from, QPoint to)
    {
        xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
        xdotool({"mousedown", "1"});
        for (int i = 1; i <= 10; ++i) {
            const QPoint p = from + (to - from) * i / 10;
            xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
            // A user's pace: the moves of a drag come some milliseconds apart.
            QThread::msleep(60);
        }
        xdotool({"mouseup", "1"});
    }

    // Saves the artwork (the first time under the name the dialog offers) and returns a copy of
    // the file written; empty when nothing was written.
    QString Save(QString const& copyName)
    {
        const QDir folder(mpProgram->workingDirectory());
        QMap<QString, QDateTime> before;
        for (QFileInfo const& file : folder.entryInfoList({"*.hlv"}, QDir::Files))
            before[file.fileName()] = file.lastModified();
        QString path;
        qint64 size = -1;
        auto written = [&] {
            for (QFileInfo const& file : folder.entryInfoList({"*.hlv"}, QDir::Files, QDir::Time))
                if (!before.contains(file.fileName()) || before[file.fileName()] < file.lastModified()) {
                    path = file.filePath();
                    break;
                }
            // Written through a temporary file: the name shows once it is whole; then its size settles.
            const qint64 now = path.isEmpty() ? 0 : QFileInfo(path).size();
            const bool settled = now > 0 && now == size;
            size = now;
            return settled;
        };
        // The first Save asks for a name (the dialog offers one), later ones write at once.
        if (!mNamed) {
            if (!FileDialog("ctrl+s", "^Save as$", QString()))
                return QString();
            mNamed = true;
        } else {
            Keys({"ctrl+s"});
        }
        if (!WaitFor(written, 30000) || size <= 0)
            return QString();
        const QString copy = folder.filePath(copyName);
        return QFile::copy(path, copy) ? copy : QString();
    }

    // The screen when the test failed, beside the test.
    static void KeepShot()
    {
        if (QTest::currentTestFailed())
            grab_screen().save(QDir(QCoreApplication::applicationDirPath()).filePath("test_placing_pictures_x11_screen.png"));
    }

private slots:
    void importDragPlaceUndo();
};

void TestPlacingPicturesX11::importDragPlaceUndo()
{
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QVERIFY(home.WriteSettings());
    // The names share no letter with the import shortcut's.
    QVERIFY(solid(200, 200, kFirst).save(home.home.path() + "/magenta.png"));
    QVERIFY(solid(100, 100, kSecond).save(home.home.path() + "/cyan.png"));

    QProcess program;
    mpProgram = &program;
    program.setProcessEnvironment(home.Environment());
    program.setWorkingDirectory(home.home.path());
    program.start(HALVANE_EXECUTABLE, QStringList());
    QVERIFY2(program.waitForStarted(20000), qPrintable(program.errorString()));
    auto killer = qScopeGuard([this, &program] {
        KeepShot();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
        mpProgram = nullptr;
    });
    mWindow = find_window(main_window_title_pattern(), 60000, &program);
    QVERIFY2(!mWindow.isEmpty(), qPrintable(no_window_reason(program)));
    QVERIFY2(splash_closed(program), "the splash screen stayed");

    // The first picture, its bottom-right corner dragged a third of the way in, placed.
    const QRect shown = Import("magenta.png", kFirst);
    QVERIFY2(!shown.isEmpty(), "the first picture did not show");
    Drag(shown.bottomRight(), shown.bottomRight() - QPoint(shown.width() / 3, shown.height() / 3));
    QRect smaller;
    QVERIFY2(WaitFor(
                 [&] {
                     smaller = WaitForPreview(kFirst, 0);
                     return !smaller.isEmpty() && smaller.width() < shown.width() * 9 / 10;
                 },
                 10000),
             "the corner drag did not make the picture smaller");
    QVERIFY2(Place(kFirst), "Return did not place the first picture");

    // The second picture, dragged by its middle to the right of the first, placed.
    const QRect secondShown = Import("cyan.png", kSecond);
    QVERIFY2(!secondShown.isEmpty(), "the second picture did not show");
    Drag(secondShown.center(), secondShown.center() + QPoint(shown.width(), 0));
    QVERIFY2(WaitFor(
                 [&] {
                     const QRect now = WaitForPreview(kSecond, 0);
                     return !now.isEmpty() && now.left() > secondShown.left() + shown.width() / 2;
                 },
                 10000),
             "the second picture did not move");
    QVERIFY2(Place(kSecond), "Return did not place the second picture");

    const QString both = Save("both.zip");
    QVERIFY2(!both.isEmpty(), "the artwork was not saved");
    QSize canvas;
    const QImage layer = saved_layer(both, "Image", &canvas);
    QVERIFY2(!layer.isNull(), "no Image layer in the saved artwork");
    // The first picture keeps its top-left corner (the canvas centre less 100) and lost about a
    // third of its 200 pixels to the drag.
    const QRect a = layer_box(layer, kFirst);
    QVERIFY2(!a.isEmpty(), "the first picture is gone from the layer");
    const QPoint topLeft((canvas.width() - 200) / 2, (canvas.height() - 200) / 2);
    QVERIFY2((a.topLeft() - topLeft).manhattanLength() <= 2,
             qPrintable(QString("first picture at %1,%2").arg(a.left()).arg(a.top())));
    QVERIFY2(a.width() > 100 && a.width() < 180 && a.height() > 100 && a.height() < 180,
             qPrintable(QString("first picture %1 x %2").arg(a.width()).arg(a.height())));
    // The second keeps its size, to the right of the first.
    const QRect b = layer_box(layer, kSecond);
    QVERIFY2(std::abs(b.width() - 100) <= 2 && std::abs(b.height() - 100) <= 2,
             qPrintable(QString("second picture %1 x %2").arg(b.width()).arg(b.height())));
    QVERIFY(b.left() > a.right());

    // Undo takes back the second import alone. It runs at a pass of the painter's main loop and
    // Save in its queue, which may come first: Save once the undo has marked the saved artwork
    // changed.
    Keys({"ctrl+z"});
    QVERIFY2(WaitFor([&] { return xdotool({"getwindowname", mWindow}).contains("* |"); }, 30000),
             qPrintable("Undo did not mark the artwork changed: " + xdotool({"getwindowname", mWindow})));
    const QString undone = Save("undone.zip");
    QVERIFY2(!undone.isEmpty(), "the artwork was not saved after Undo");
    const QImage after = saved_layer(undone, "Image", &canvas);
    QVERIFY(!after.isNull());
    QVERIFY(layer_box(after, kSecond).isEmpty());
    QCOMPARE(layer_box(after, kFirst), a);

    QVERIFY2(quit_program(program, mWindow), "the program did not end after Quit");
    const QString fault = program_fault(program, QString::fromUtf8(program.readAllStandardError()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

int main(int argc, char** argv)
{
    return run_program_test<TestPlacingPicturesX11>(argc, argv);
}

#include "test_placing_pictures_x11.moc"
