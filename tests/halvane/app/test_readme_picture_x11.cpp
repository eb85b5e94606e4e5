// The README's picture of the main window (docs/halvane_window.png, taken by scripts/screenshots.sh
// at a new user's first start on the 1920 x 1080 screen of the test script's X server) shows the
// window as the built program shows it now.
#include "common/painter/app/app_info.h"
#include "support/x11_program.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QtTest>
#include <cmath>

namespace
{
// The canvas's backdrop, around the rendered picture.
QRgb const kBackdrop = qRgb(0x55, 0x55, 0x55);

// The longest run of the backdrop along a row (horizontal) or a column, as its first and last place.
std::pair<int, int> longest_backdrop_run(QImage const& image, int line, bool horizontal)
{
    int const length = horizontal ? image.width() : image.height();
    std::pair<int, int> best(0, -1);
    int start = -1;
    for (int i = 0; i <= length; ++i) {
        bool const backdrop =
            i < length && (horizontal ? image.pixel(i, line) : image.pixel(line, i)) == kBackdrop;
        if (backdrop && start < 0)
            start = i;
        if (!backdrop && start >= 0) {
            if (i - 1 - start > best.second - best.first)
                best = {start, i - 1};
            start = -1;
        }
    }
    return best;
}

// The canvas in a picture of the window: the backdrop's widest run below the menu bar, as high as
// the backdrop's longest run down its left side. What it shows is the render, different each time.
QRect canvas_rect(QImage const& window)
{
    std::pair<int, int> const across = longest_backdrop_run(window, 40, true);
    if (across.second < across.first)
        return QRect();
    std::pair<int, int> const down = longest_backdrop_run(window, across.first + 2, false);
    return QRect(QPoint(across.first, down.first), QPoint(across.second, down.second));
}

int const kBlock = 20;

// The mean grey of each block of 20 x 20 pixels outside the canvas, by its top left corner.
QMap<QPair<int, int>, double> block_means(QImage const& window)
{
    QImage const grey = window.convertToFormat(QImage::Format_Grayscale8);
    QRect const canvas = canvas_rect(window.convertToFormat(QImage::Format_RGB32));
    QMap<QPair<int, int>, double> means;
    for (int top = 0; top + kBlock <= grey.height(); top += kBlock)
        for (int left = 0; left + kBlock <= grey.width(); left += kBlock) {
            if (canvas.intersects(QRect(left, top, kBlock, kBlock)))
                continue;
            long sum = 0;
            for (int y = top; y < top + kBlock; ++y)
                for (int x = left; x < left + kBlock; ++x)
                    sum += grey.constScanLine(y)[x];
            means.insert({left, top}, double(sum) / double(kBlock * kBlock));
        }
    return means;
}
} // namespace

class TestReadmePictureX11 : public QObject
{
    Q_OBJECT

private slots:
    void pictureShowsTheWindowAsItIs()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        if (screen->size() != QSize(1920, 1080))
            QSKIP("the picture is taken on a 1920 x 1080 screen");
        QImage const picture(QStringLiteral(HALVANE_SOURCE_DIR "/docs/halvane_window.png"));
        QVERIFY(!picture.isNull());

        // A new user's first start, as the script takes it: the tutorial, closed, then the window.
        ProgramHome home;
        QVERIFY(home.home.isValid());
        QVERIFY(home.WriteSettings({{"tutorial/shown_v" + app_version(), false}}));
        QProcess program;
        QVERIFY2(home.Start(program, HALVANE_EXECUTABLE), qPrintable(program.errorString()));
        auto const end = end_program_at_exit(program);
        QString const window = find_window(main_window_title_pattern(), 60000, &program);
        QVERIFY2(!window.isEmpty(), qPrintable(no_window_reason(program)));
        QString const tutorial = find_window("^Tutorial$", 60000, &program);
        QVERIFY2(!tutorial.isEmpty(), "no tutorial at the first start");
        xdotool({"windowactivate", "--sync", tutorial});
        xdotool({"key", "--clearmodifiers", "Escape"});
        QVERIFY2(window_gone("^Tutorial$", 30000, program), "the tutorial did not close on Escape");

        QRect const rect = window_geometry(window);
        QCOMPARE(rect.size(), picture.size());
        // The window repaints once where the tutorial was, while the step count and the layer's
        // preview change again and again with the render: blocks seen changing twice are left
        // out; the others agree with the picture's but for a pixel's shift (a new panel, a
        // missing list or other swatches do not).
        QMap<QPair<int, int>, double> const pictured = block_means(picture);
        QMap<QPair<int, int>, double> previous;
        QMap<QPair<int, int>, int> changes;
        QStringList differing;
        QElapsedTimer clock;
        clock.start();
        do {
            program.waitForFinished(250);
            QImage const shown = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
            QVERIFY(canvas_rect(shown.convertToFormat(QImage::Format_RGB32)).width() > 200);
            QMap<QPair<int, int>, double> const means = block_means(shown);
            differing.clear();
            for (auto it = means.begin(); it != means.end(); ++it) {
                if (previous.contains(it.key()) && previous.value(it.key()) != it.value())
                    ++changes[it.key()];
                if (changes.value(it.key()) < 2 && std::fabs(it.value() - pictured.value(it.key(), -255.0)) > 24.0)
                    differing << QString("(%1, %2)").arg(it.key().first).arg(it.key().second);
            }
            previous = means;
        } while (!differing.isEmpty() && clock.elapsed() < 30000 && program.state() == QProcess::Running);
        QVERIFY2(differing.isEmpty(), qPrintable("the README's picture differs from the window at " + differing.join(' ')));
        QVERIFY2(quit_program(program, window), "the program did not end after Quit");
    }
};

int main(int argc, char** argv)
{
    return run_program_test<TestReadmePictureX11>(argc, argv);
}

#include "test_readme_picture_x11.moc"
