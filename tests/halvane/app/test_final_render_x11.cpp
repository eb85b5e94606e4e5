// A final render as a new user makes it, on a real X server: Scene > Final Render, the video format,
// Render; the video holds every frame of the range, and the frame folder is gone after Quit.
#include "common/painter/app/app_info.h"
#include "support/x11_program.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestFinalRenderX11 : public QObject
{
    Q_OBJECT

private slots:
    void renderVideo();

};

void TestFinalRenderX11::renderVideo()
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
        QSKIP("ffmpeg and ffprobe are not installed (scripts/setup.sh installs them)");
    ProgramHome home;
    QVERIFY(home.home.isValid());
    QString const out = home.home.path() + "/renders";
    QVERIFY(QDir().mkpath(out));
    // The folder the open and save dialogs used last: a video render goes there. A video; few
    // steps a frame, so the render is quick.
    QVERIFY(home.WriteSettings({{"open_save_file_path", out},
                                {"final_render/format", "mov"},
                                {"final_render/iterations", 20}}));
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

    QString const window = find_window(main_window_title_pattern(), 60000, &program);
    QVERIFY2(!window.isEmpty(), qPrintable(no_window_reason(program)));
    QVERIFY2(splash_closed(program), "the splash screen stayed");

    // A key at the first frame (Add Keyframe): a final render renders only an animation. The
    // keys and the click below reach the program in the order the X server keeps.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "--window", window, "s"});

    // Scene > Final Render from the keyboard, the entry's key once the menu shows.
    QVERIFY2(!open_menu(program, window, "alt+s", waiting_on(program)).isEmpty(), "the Scene menu did not open");
    xdotool({"key", "--clearmodifiers", "f"});
    QString const dialog = find_window("^Final Render$", 60000, &program);
    QVERIFY2(!dialog.isEmpty(), "the final render dialog did not appear");

    // Render lies centred just above the Close and Apply row.
    QMap<QString, int> g;
    for (QString const& line : xdotool({"getwindowgeometry", "--shell", dialog}).split('\n'))
        g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    QVERIFY(g.value("WIDTH") >= 320 && g.value("HEIGHT") >= 590);
    xdotool({"mousemove", QString::number(g.value("X") + g.value("WIDTH") / 2),
             QString::number(g.value("Y") + g.value("HEIGHT") - 52), "click", "1"});

    // The video gets its name once the encoder has written it whole.
    QString const video = out + "/anim.mov";
    QVERIFY2(wait_on_program(program, [&] { return QFileInfo::exists(video); }, 120000 * kSanitizerSlowdown),
             "no video after Render");

    QProcess ffprobe;
    ffprobe.start(QStandardPaths::findExecutable("ffprobe"),
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,pix_fmt,nb_read_frames", "-of", "json", video});
    QVERIFY(ffprobe.waitForFinished(60000));
    QJsonObject const stream =
        QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object()["streams"].toArray().first().toObject();
    QCOMPARE(stream["codec_name"].toString(), QString("h264"));
    QCOMPARE(stream["pix_fmt"].toString(), QString("yuv420p"));
    // The playback range of a new artwork: frames 1 to 100.
    QCOMPARE(stream["nb_read_frames"].toString().toInt(), 100);
    QVERIFY(QFileInfo(out + "/temp-halvane-c86f16ad3").isDir());

    // Quit, declining to save; the frame folder this run made goes with the program.
    QVERIFY2(quit_program(program, window), "the program did not end after Quit");
    QString const fault = program_fault(program, QString::fromUtf8(program.readAllStandardError()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(!QFileInfo::exists(out + "/temp-halvane-c86f16ad3"));
    QVERIFY(QFileInfo::exists(video));
}

int main(int argc, char** argv)
{
    return run_program_test<TestFinalRenderX11>(argc, argv);
}

#include "test_final_render_x11.moc"
