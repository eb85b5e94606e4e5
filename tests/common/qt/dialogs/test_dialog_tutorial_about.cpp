// The tutorial slideshow and the about box.
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/dialogs/dialog_about.h"
#include "common/qt/dialogs/dialog_tutorial.h"
#include "support/private_settings.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// Records the addresses handed to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, so it must stay a slot
    // named open that takes a QUrl.
    void open(QUrl const& url) { urls << url; }
};

namespace
{
void write_page(QString const& path, QColor const& colour)
{
    // A 30 by 20 page in one solid colour, so a single pixel read tells which file is on show.
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}
} // namespace

class TestDialogTutorialAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(use_private_settings(mSettings.path())); }
    // The DPI multiplier is shared singleton state. Resetting it after each test keeps one test's
    // scale out of the next.
    void cleanup() { DpiManager::Instance().SetDpiMultiplier(1.0f); }

    void pagesSortedIgnoringCaseAndTheDefaultPage()
    {
        QTemporaryDir folder;
        write_page(folder.filePath("b.png"), Qt::blue);
        write_page(folder.filePath("A.png"), Qt::red);
        write_page(folder.filePath("c.PNG"), Qt::green);
        write_page(folder.filePath(".hidden.png"), Qt::yellow);
        QFile broken(folder.filePath("d.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
        broken.close();
        QVERIFY(QDir(folder.path()).mkdir("e_folder"));
        DialogTutorial tutorial;
        tutorial.SetPagesFolder(folder.path());
        tutorial.Display(false);
        QStringList names;
        for (QString const& p : tutorial.Pages())
            names << QFileInfo(p).fileName();
        // Names sort ignoring case, so A comes before b, and c.PNG counts as an image. The hidden
        // file and the folder are left out, while the unreadable d.png stays in the list.
        QCOMPARE(names, (QStringList{"A.png", "b.png", "c.PNG", "d.png"}));
        QCOMPARE(tutorial.CurrentImage().pixelColor(0, 0), QColor(Qt::red));
        for (int i = 0; i < 3; ++i)
            tutorial.NextButton()->click();
        QCOMPARE(tutorial.CurrentPage(), 3);
        QCOMPARE(tutorial.CurrentImage().size(), QSize(1200, 700)); // the broken page shows the default
        // The default page is 1200 by 700 and, at this pixel, not fully opaque.
        QCOMPARE(tutorial.CurrentImage().pixelColor(5, 5).alpha(), 230);
        tutorial.close();
        // A fresh Display starts again at the first page.
        tutorial.Display();
        QCOMPARE(tutorial.CurrentPage(), 0);
        tutorial.close();

        DialogTutorial none;
        none.SetPagesFolder(folder.filePath("missing"));
        // A missing folder leaves only the default page, so both arrows are off.
        none.Display(true);
        QCOMPARE(none.CurrentImage().size(), QSize(1200, 700));
        QVERIFY(!none.PreviousButton()->isEnabled());
        QVERIFY(!none.NextButton()->isEnabled());
        none.close();
    }

    void arrows_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("nexts");
        QTest::addColumn<int>("previouses");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        // Nexts and previouses clamp at the ends: five nexts on three pages stop at the last, and
        // two previouses on the first stay put. A single page disables both arrows.
        QTest::newRow("one page") << 1 << 1 << 0 << 0 << false << false;
        QTest::newRow("three, first") << 3 << 0 << 0 << 0 << false << true;
        QTest::newRow("three, middle") << 3 << 1 << 0 << 1 << true << true;
        QTest::newRow("three, last") << 3 << 2 << 0 << 2 << true << false;
        QTest::newRow("next on the last") << 3 << 5 << 0 << 2 << true << false;
        QTest::newRow("previous on the first") << 3 << 0 << 2 << 0 << false << true;
    }
    void arrows()
    {
        QFETCH(int, pages);
        QFETCH(int, nexts);
        QFETCH(int, previouses);
        QFETCH(int, page);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        QTemporaryDir folder;
        for (int i = 0; i < pages; ++i)
            write_page(folder.filePath(QString("p%1.png").arg(i)), Qt::gray);
        DialogTutorial tutorial;
        tutorial.SetPagesFolder(folder.path());
        tutorial.Display(false);
        for (int i = 0; i < nexts; ++i)
            tutorial.on_buttonNext_clicked();
        for (int i = 0; i < previouses; ++i)
            tutorial.on_buttonPrevious_clicked();
        QCOMPARE(tutorial.CurrentPage(), page);
        QCOMPARE(tutorial.PreviousButton()->isEnabled(), previous);
        QCOMPARE(tutorial.NextButton()->isEnabled(), next);
        tutorial.close();
    }

    void tutorialSizesAndDragging()
    {
        DialogTutorial tutorial;
        tutorial.SetPagesFolder(QString());
        tutorial.Display(true);
        QCOMPARE(tutorial.size(), QSize(1200, 700));
        // At a multiplier of 1, the two 50-pixel arrows sit 20 pixels apart around the centre line
        // at 600. They end 20 pixels above the bottom (630 + 50 = 680 of 700). The 24-pixel close
        // button sits 10 pixels in from the top right corner (1200 - 10 - 24 = 1166).
        QCOMPARE(tutorial.PreviousButton()->geometry(), QRect(540, 630, 50, 50));
        QCOMPARE(tutorial.NextButton()->geometry(), QRect(610, 630, 50, 50));
        QCOMPARE(tutorial.CloseButton()->geometry(), QRect(1166, 10, 24, 24));
        tutorial.close();
        DpiManager::Instance().SetDpiMultiplier(2.0f);
        tutorial.Display(false);
        // Every size doubles at a multiplier of 2.
        QCOMPARE(tutorial.size(), QSize(2400, 1400));
        QCOMPARE(tutorial.PreviousButton()->size(), QSize(100, 100));
        QCOMPARE(tutorial.CloseButton()->size(), QSize(48, 48));

        QTest::mousePress(&tutorial, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        // While the left button is held for a drag, close leaves the page up; after the release,
        // close hides it.
        tutorial.close();
        QVERIFY(tutorial.isVisible());
        QTest::mouseRelease(&tutorial, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        tutorial.close();
        QVERIFY(!tutorial.isVisible());
    }

    // Centred over the main window, or on the screen at start-up, the page stays inside the
    // screen's free area; a page larger than that area shows its top left corner.
    void tutorialStaysOnTheScreen_data()
    {
        QTest::addColumn<QRect>("window"); // empty: shown at start-up
        QTest::addColumn<float>("multiplier");
        QTest::addColumn<QPoint>("at");
        // At 0.5 the page is 600 by 350. Over a window centred at (400, 300) it goes to (100,
        // 125). The low window's centre (400, 100) would put the top at -75, so it is raised to 0.
        // The bottom-right window's centre (650, 525) gives (350, 350), which is pulled back to
        // (200, 250) so the page ends at 800 and 600.
        QTest::newRow("over the window") << QRect(100, 100, 600, 400) << 0.5f << QPoint(100, 125);
        QTest::newRow("a window too low for the page") << QRect(0, 0, 800, 200) << 0.5f << QPoint(100, 0);
        QTest::newRow("a window at the bottom right") << QRect(500, 450, 300, 150) << 0.5f << QPoint(200, 250);
        QTest::newRow("at start-up") << QRect() << 0.5f << QPoint(100, 125);
        QTest::newRow("larger than the screen") << QRect() << 1.0f << QPoint(0, 0);
        QTest::newRow("larger than the screen, over the window") << QRect(0, 0, 800, 600) << 1.0f << QPoint(0, 0);
    }
    void tutorialStaysOnTheScreen()
    {
        QFETCH(QRect, window);
        QFETCH(float, multiplier);
        QFETCH(QPoint, at);
        // The offscreen screen is 800 x 600 pixels, all of it free.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 600));
        DpiManager::Instance().SetDpiMultiplier(multiplier);
        QWidget mainWindow;
        // An empty window row puts the main window over the whole screen.
        QRect const frame = window.isEmpty() ? QRect(0, 0, 800, 600) : window;
        mainWindow.resize(frame.size());
        mainWindow.move(frame.topLeft()); // where its frame goes
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        DialogTutorial tutorial(&mainWindow);
        tutorial.SetPagesFolder(QString());
        // True marks a start-up showing, centred on the screen rather than over the window.
        tutorial.Display(window.isEmpty());
        QCOMPARE(tutorial.pos(), at);
        // int() drops fractions; here there are none, since 1200 and 700 halve exactly.
        QCOMPARE(tutorial.size(), QSize(int(1200 * multiplier), int(700 * multiplier)));
        tutorial.close();
    }

    void aboutVersionAndLogo()
    {
        DialogAbout about;
        QCOMPARE(about.VersionLabel()->text(), QString("v. 2.0.0"));
        // These are the sizes at a multiplier of 1; both double at 2.
        QCOMPARE(about.minimumSize(), QSize(476, 504));
        QCOMPARE(about.LogoLabel()->size(), QSize(400, 120));
        QPixmap const source(":/images/halvane_logo_hires.png");
        // The source is four times the 400 by 120 logo and has the same 10 to 3 ratio, so
        // KeepAspectRatio fills 800 by 240 exactly.
        QCOMPARE(source.size(), QSize(1600, 480));
        DpiManager::Instance().SetDpiMultiplier(2.0f);
        QCOMPARE(about.minimumSize(), QSize(952, 1008));
        QCOMPARE(about.LogoLabel()->size(), QSize(800, 240));
        QImage const shown = about.LogoLabel()->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(shown.size(), QSize(800, 240));
        // Drawn from the full-resolution source, not from the smaller copy.
        QImage const fromSource =
            source.scaled(800, 240, Qt::KeepAspectRatio, Qt::FastTransformation).toImage().convertToFormat(shown.format());
        // Exact equality holds only with the same fast scaling and the same pixel format as the
        // label's image.
        QVERIFY(shown == fromSource);
    }

    void websiteOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("opened");
        // An empty setting falls back to the built-in site, and an http address is kept. A file
        // address is refused in favour of the built-in site. The product path is appended in each
        // case.
        QTest::newRow("built in") << "" << website_url() + "/products/halvane/";
        QTest::newRow("a test server") << "http://127.0.0.1:8123" << "http://127.0.0.1:8123/products/halvane/";
        QTest::newRow("a file address") << "file:///etc" << website_url() + "/products/halvane/";
    }
    void websiteOpensOnlyWebAddresses()
    {
        QFETCH(QString, setting);
        QFETCH(QString, opened);
        Settings settings;
        settings.beginGroup("general");
        settings.setValue("website_url", setting);
        settings.endGroup();
        UrlRecorder recorder;
        for (char const* scheme : {"http", "https", "file", "ftp"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        DialogAbout about;
        about.WebsiteButton()->click();
        for (char const* scheme : {"http", "https", "file", "ftp"})
            QDesktopServices::unsetUrlHandler(scheme);
        // One click opens exactly one address.
        QCOMPARE(recorder.urls.size(), 1);
        QCOMPARE(recorder.urls.first().toString(), opened);
        QVERIFY(recorder.urls.first().scheme().startsWith("http"));
    }

private:
    QTemporaryDir mSettings;
};

QTEST_MAIN(TestDialogTutorialAbout)
#include "test_dialog_tutorial_about.moc"
