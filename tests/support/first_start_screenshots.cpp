// Pictures of what a new user sees at the first start of the built program, one PNG file each:
// the screen with the first-start tutorial, the main window, and every dialog that the menus and
// shortcuts open, each opened as a user opens it (xdotool) and closed with Escape. Run by
// scripts/screenshots.sh on an X server:
//   halvane_screenshots <program> <folder>
// Prints the files written and a line for each dialog that did not come; the exit status is 1 when
// the program did not start or a dialog did not come or go.
#include "support/x11_program.h"

#include <QDir>
#include <QScreen>
#include <QSet>

#include <cstdio>

namespace
{
// The visible windows that have a name.
QSet<QString> visible_windows()
{
    const QString found = xdotool({"search", "--onlyvisible", "--name", "."});
    QSet<QString> windows;
    for (QString const& id : found.split('\n', Qt::SkipEmptyParts))
        windows.insert(id);
    return windows;
}

// A window that is visible now and was not before, waited for up to the time given while the
// program runs.
QString new_window(QProcess& program, QSet<QString> const& before, int milliseconds)
{
    QString shown;
    wait_on_program(
        program,
        [&] {
            for (QString const& id : visible_windows())
                if (!before.contains(id))
                    shown = id;
            return !shown.isEmpty();
        },
        milliseconds);
    return shown;
}

bool gone(QProcess& program, QString const& window, int milliseconds)
{
    return wait_on_program(program, [&] { return !visible_windows().contains(window); }, milliseconds);
}

class Shooter
{
public:
    explicit Shooter(QString folder)
        : mFolder(std::move(folder))
    {}

    // Saves the rectangle of the screen (the whole screen when it is empty) under the name, once
    // the window has painted it: the same picture in two grabs, not of one colour.
    void Save(QProcess& program, QString const& name, QRect const& rect = QRect())
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        auto grab = [&] {
            return rect.isEmpty() ? screen->grabWindow(0)
                                  : screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
        };
        auto painted = [](QImage const& image) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != image.pixel(0, 0))
                        return true;
            return false;
        };
        QPixmap shot = grab();
        wait_on_program(
            program,
            [&] {
                QImage const last = shot.toImage();
                shot = grab();
                QImage const now = shot.toImage();
                return now == last && painted(now);
            },
            20000);
        const QString path = QDir(mFolder).filePath(name + ".png");
        if (shot.save(path))
            std::printf("%s\n", qPrintable(path));
        else
            Fail("could not write " + path);
    }

    void Fail(QString const& what)
    {
        std::printf("screenshots: %s\n", qPrintable(what));
        mFailed = true;
    }

    bool Failed() const { return mFailed; }

private:
    QString mFolder;
    bool mFailed = false;
};

// The keys reach the program in the order the X server keeps: a menu that the first opens takes
// the next.
void keys(QString const& window, QStringList const& sequence)
{
    xdotool({"windowfocus", "--sync", window});
    for (QString const& key : sequence)
        xdotool({"key", "--clearmodifiers", key});
}

// The dialogs and the keys that open them from the main window. Menu entries go through the
// menus' mnemonics, or the arrow keys where a one-key shortcut (Edit's "e") takes the letter: a
// shifted shortcut sent to a window without focus leaves Shift down.
struct Dialog
{
    char const* name;
    QStringList keys;
};
const Dialog kDialogs[] = {
    {"new-artwork", {"ctrl+n"}},
    {"open", {"ctrl+o"}},
    {"save-as", {"alt+f", "a"}},
    {"import", {"ctrl+i"}},
    {"export", {"alt+f", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}},
    {"preferences", {"ctrl+comma"}},
    {"scene-settings", {"ctrl+e"}},
    {"final-render", {"alt+s", "f"}},
    {"feedback", {"alt+h", "Down", "Return"}},
    {"about", {"alt+h", "a"}},
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "usage, on an X display: %s <program> <folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    Shooter shooter(folder);

    // A new user: no settings but the maker's services on a closed port, so nothing leaves this
    // machine.
    ProgramHome home;
    {
        QSettings settings(home.ConfigHome() + "/Brastwick/" + app_title() + ".conf", QSettings::IniFormat);
        settings.setValue("website_url", "http://127.0.0.1:9");
    }
    QProcess program;
    program.setProcessEnvironment(home.Environment());
    program.setWorkingDirectory(home.home.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(QDir(folder).filePath("program-output.txt"));
    program.start(QString::fromLocal8Bit(argv[1]), QStringList());
    if (!program.waitForStarted(20000)) {
        shooter.Fail("the program did not start: " + program.errorString());
        return 1;
    }
    auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(10000);
    });

    const QString window = find_window(main_window_title_pattern(), 60000, &program);
    if (window.isEmpty()) {
        shooter.Fail("the main window did not appear");
        return 1;
    }
    // The first start shows the tutorial once the splash screen has gone.
    const QString tutorial = find_window("^Tutorial$", 20000, &program);
    if (tutorial.isEmpty()) {
        shooter.Fail("no tutorial at the first start");
    } else {
        shooter.Save(program, "first-start");
        const QRect rect = window_geometry(tutorial);
        shooter.Save(program, "tutorial", rect);
        // Its close button lies 10 (scaled) pixels in from the top right corner, 24 wide.
        const double scale = rect.width() / 1200.0;
        const QPoint close(rect.right() - int(22 * scale), rect.top() + int(22 * scale));
        xdotool({"mousemove", QString::number(close.x()), QString::number(close.y()), "click", "1"});
        if (!gone(program, tutorial, 5000))
            shooter.Fail("the tutorial did not close");
    }
    shooter.Save(program, "main-window", window_geometry(window));

    bool questionSaved = false;
    for (Dialog const& dialog : kDialogs) {
        const QSet<QString> before = visible_windows();
        keys(window, dialog.keys);
        QString shown = new_window(program, before, 10000);
        // The rendered picture counts as a change: New and Open first ask whether to save it.
        if (!shown.isEmpty() && xdotool({"getwindowname", shown}) == app_name()) {
            if (!questionSaved)
                shooter.Save(program, "save-question", window_geometry(shown));
            questionSaved = true;
            keys(shown, {"Tab", "space"});
            gone(program, shown, 5000);
            shown = new_window(program, before, 10000);
        }
        if (shown.isEmpty()) {
            shooter.Fail(QString("no dialog came for %1").arg(dialog.name));
            keys(window, {"Escape"});
            continue;
        }
        shooter.Save(program, dialog.name, window_geometry(shown));
        keys(shown, {"Escape"});
        if (!gone(program, shown, 5000))
            shooter.Fail(QString("the %1 dialog did not close with Escape").arg(dialog.name));
    }
    return shooter.Failed() ? 1 : 0;
}
