/*
 * Builds a MainWindow inside the test process and checks the start-up layout, restored window
 * state, dock toggling, focus policies, DPI margins, start-up dialogs, Help, file dialogs and
 * action properties. It also checks that painter work and shutdown land in the right threads.
 * Settings live in a private folder set up once in initTestCase and are cleared by init before
 * each test, so each window starts as on a first run unless the test writes settings first.
 * NewArtworkWatch cancels the modal new-artwork dialog and notes that it came, and UrlRecorder
 * takes file URLs in place of the desktop. Tests that need the painter wait for its core to
 * initialise, then use QTRY to wait for results the painter thread posts back.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/core/painter.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/view/viewport_thread.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/dialogs/dialog_new_artwork.h"
#include "common/qt/dialogs/dialog_tutorial.h"
#include "common/qt/layers/panel_layers.h"
#include "common/qt/widgets/titlebar_widget.h"
#include "common/qt/widgets/widget_helpers.h"
#include "support/private_settings.h"
#include "support/message_box_recorder.h"
#include "support/watchdog.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <atomic>
#include <memory>

// The main window with the program's painter and panels, as the start-up builds it.
// Cancels the new-artwork dialog whenever it is the modal one, and notes that it came.
struct NewArtworkWatch
{
    // Polls every 20 ms because the dialog is modal: its own event loop runs while the test waits
    // in QTRY, and the timer still fires there. The window must outlive the watch, since the
    // lambda holds a reference to it.
    explicit NewArtworkWatch(MainWindow& window)
    {
        QObject::connect(&poll, &QTimer::timeout, [this, &window] {
            if (QApplication::activeModalWidget() == window.GetDialogNewArtwork()) {
                offered = true;
                window.GetDialogNewArtwork()->reject();
            }
        });
        poll.start(20);
    }
    // Set once the dialog has been seen as the modal widget; it is never reset.
    std::atomic<bool> offered{false};
    QTimer poll;
};

// Stands in for the desktop's handler of local files.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Every URL the desktop services passed here, in the order they came.
    QList<QUrl> opened;
public slots:
    // Called by QDesktopServices::openUrl for file URLs while this object is registered as their
    // handler; the slot's name must match the one given to setUrlHandler.
    void open(QUrl const& url) { opened.append(url); }
};

// Each test builds its own MainWindow on settings that init clears, in a private settings folder
// set up once for the whole run.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        // Runs before any MainWindow or Settings object is made, so nothing reads or writes the
        // user's real settings.
        QVERIFY(use_private_settings(mDir.path()));
    }
    // Runs before each test function and each data row, so one test's saved layout or tutorial
    // flag never leaks into the next.
    void init() { Settings().clear(); }

    void emptySettingsGiveDefaultLayout()
    {
        MainWindow window;
        // The default size, within a smaller screen's height (less a title bar's) and width.
        QRect const screen = window.screen()->availableGeometry();
        // Expected size: 1270×690 bounded by the screen less 40 px of height, then raised to the
        // minimum size hint; on a 1024×768 screen that is 1024×690 when the hint is smaller.
        QCOMPARE(window.size(), QSize(1270, 690)
                                    .boundedTo(QSize(screen.width(), screen.height() - 40))
                                    .expandedTo(window.minimumSizeHint()));
        QVERIFY(!(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
        const QStringList names{"DockProperties", "DockParameters", "DockNavigator",
                                "DockGradients",  "DockLayers",     "TimelineDock",
                                "DockModifiers",  "DockContrast",   "DockFilters"};
        // areas[i] pairs with names[i]; both follow the order in which GetDocks returns the docks.
        const Qt::DockWidgetArea areas[] = {
            Qt::LeftDockWidgetArea,  Qt::LeftDockWidgetArea,  Qt::RightDockWidgetArea,
            Qt::RightDockWidgetArea, Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea,
            Qt::LeftDockWidgetArea,  Qt::LeftDockWidgetArea,  Qt::LeftDockWidgetArea};
        QCOMPARE(int(window.GetDocks().size()), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QDockWidget* dock = window.GetDocks()[size_t(i)];
            QCOMPARE(dock->objectName(), names[i]);
            QCOMPARE(window.dockWidgetArea(dock), areas[i]);
            QVERIFY(qobject_cast<TitlebarWidget*>(dock->titleBarWidget()));
        }
        QCOMPARE(window.centralWidget(), static_cast<QWidget*>(window.GetCanvas()));
        // Titles are checked apart from object names: dock 7 is DockContrast by name but Contrast
        // Curve by title.
        QCOMPARE(window.GetDocks()[4]->windowTitle(), QString("Layers"));
        QCOMPARE(window.GetDocks()[7]->windowTitle(), QString("Contrast Curve"));
    }

    void windowStateRestored_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<bool>("fullscreen");
        QTest::newRow("maximized") << true << false;
        QTest::newRow("full screen") << false << true;
        QTest::newRow("both") << true << true;
    }
    void windowStateRestored()
    {
        QFETCH(bool, maximized);
        QFETCH(bool, fullscreen);
        {
            Settings settings;
            settings.beginGroup("mainwindow");
            settings.setValue("maximized", maximized);
            settings.setValue("fullscreen", fullscreen);
            settings.endGroup();
        }
        MainWindow window;
        // The window is never shown, so both states must come from the settings read at
        // construction.
        QCOMPARE(bool(window.windowState() & Qt::WindowMaximized), maximized);
        QCOMPARE(bool(window.windowState() & Qt::WindowFullScreen), fullscreen);
    }

    // Without a saved layout the canvas gets the window's room before the docks.
    void firstStartGivesTheCanvasTheRoom()
    {
        MainWindow window;
        // At its default size: the test's screen may be smaller.
        window.resize(1270, 690);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // QTRY because the docks settle their sizes over several turns of the event loop; at 1270
        // px the canvas must pass 635 px.
        QTRY_VERIFY2(window.GetCanvas()->width() > window.width() / 2,
                     qPrintable(QString("the canvas is %1 of %2 pixels wide")
                                    .arg(window.GetCanvas()->width())
                                    .arg(window.width())));
    }

    // Without its pages the tutorial is not shown at the first start, and the new-artwork dialog
    // comes at once.
    void noTutorialWithoutPages()
    {
        MainWindow window;
        QTemporaryDir empty;
        // An empty folder means the tutorial finds no pages.
        window.GetDialogTutorial()->SetPagesFolder(empty.path());
        NewArtworkWatch newArtwork(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.GetDialogTutorial()->isVisible());
        // Waits up to 20 s for the watch to see the new-artwork dialog as the modal widget.
        QTRY_VERIFY_WITH_TIMEOUT(newArtwork.offered.load(), 20000);
        Settings settings;
        // Having shown no tutorial, the program must not mark it seen, so a later start that has
        // pages still shows it.
        QVERIFY(!settings.value("tutorial/shown_v" + app_version(), false).toBool());
    }

    // Help opens the manual the build set beside the program; the tutorial, when its pages are
    // missing, says so with the folder looked in.
    void helpOpensTheManual()
    {
        // The manual must exist beside the built program and begin with the PDF header bytes.
        QString const manual = application_dir_path() + "/Documents/" + manual_file_name();
        QFile file(manual);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(manual));
        QVERIFY(file.read(5) == "%PDF-");
        MainWindow window;
        window.GetDialogTutorial()->SetPagesFolder(mDir.filePath("no pages"));
        MessageBoxRecorder boxes;
        UrlRecorder desktop;
        // File URLs go to the recorder instead of the desktop; the scope guard removes the route
        // even when a check fails, so later tests open nothing.
        QDesktopServices::setUrlHandler("file", &desktop, "open");
        auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        // Triggers the Help menu action whose id property matches; false when no action has that
        // id.
        auto trigger = [&window](QString const& id) {
            for (QAction* a : window.GetMenuHelp()->actions())
                if (a->property("id").toString() == id) {
                    a->trigger();
                    return true;
                }
            return false;
        };
        QVERIFY(trigger("menuHelp_help"));
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(manual)});
        // Help shows no message box when the manual is present.
        QCOMPARE(boxes.count.load(), 0);

        QVERIFY(trigger("menuHelp_tutorial"));
        QCOMPARE(boxes.count.load(), 1);
        // Compared in native separators, the form the message is expected to hold.
        QString const folder = QDir::toNativeSeparators(mDir.filePath("no pages"));
        QVERIFY2(boxes.boxes[0].text.contains(folder), qPrintable(boxes.boxes[0].text));
        QVERIFY(!window.GetDialogTutorial()->isVisible());
    }

    void closingWritesTheStateAndItComesBack()
    {
        {
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.GetDocks()[2]->hide(); // Navigator
            window.setWindowState(Qt::WindowMaximized);
            // QWidget::close returns true only when the close event was accepted.
            QVERIFY(window.close());
            QVERIFY(window.IsCloseAccepted());
        }
        {
            Settings settings;
            settings.beginGroup("mainwindow");
            // A non-empty windowState entry is what lets the next window bring back the hidden
            // Navigator.
            QVERIFY(!settings.value("windowState").toByteArray().isEmpty());
            QCOMPARE(settings.value("maximized").toBool(), true);
            QCOMPARE(settings.value("fullscreen").toBool(), false);
        }
        MainWindow again;
        QVERIFY(again.windowState() & Qt::WindowMaximized);
        // Dock 3 was never touched and must come back visible, so only the saved state hides dock
        // 2.
        QVERIFY(again.GetDocks()[2]->isHidden());
        QVERIFY(!again.GetDocks()[3]->isHidden());
    }

    void onlyEditableSpinBoxesTakeTab()
    {
        MainWindow window;
        QWidget* panel = window.GetDocks()[0]->widget();
        // The panel has a layout of its own: the boxes go into a child of it.
        auto* layout = new QHBoxLayout(new QWidget(panel));
        auto* spin = new QSpinBox;
        auto* readOnly = new QSpinBox;
        readOnly->setReadOnly(true);
        auto* doubleSpin = new QDoubleSpinBox;
        auto* button = new QPushButton("x");
        for (QWidget* w : std::initializer_list<QWidget*>{spin, readOnly, doubleSpin, button})
            layout->addWidget(w);
        // Run after the boxes are added, so they are among the widgets it handles.
        window.SetupFocusPolicies();
        QVERIFY(spin->focusPolicy() & Qt::TabFocus);
        QVERIFY(doubleSpin->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(readOnly->focusPolicy() & Qt::TabFocus));
        QVERIFY(!(button->focusPolicy() & Qt::TabFocus));
        QVERIFY(button->focusPolicy() & Qt::ClickFocus); // the other bits stay
        // Across every dock, only editable spin boxes may keep Tab focus: any widget that is not a
        // spin box, and the read-only one, fails if it has it.
        for (QDockWidget* dock : window.GetDocks())
            for (QWidget* w : dock->findChildren<QWidget*>())
                if (!qobject_cast<QAbstractSpinBox*>(w) || w == readOnly)
                    QVERIFY2(!(w->focusPolicy() & Qt::TabFocus), qPrintable(w->objectName()));
    }

    void togglePanels_data()
    {
        // Docks by index: 2 Navigator, 3 Palette, 4 Layers.
        QTest::addColumn<QVector<int>>("visible");
        QTest::addColumn<int>("openedBetween");
        QTest::addColumn<QVector<int>>("afterFirst");
        QTest::addColumn<QVector<int>>("afterSecond");
        const QVector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8};
        // openedBetween of -1 means no dock is shown between the two toggles.
        QTest::newRow("all") << all << -1 << QVector<int>{} << all;
        QTest::newRow("some") << QVector<int>{3, 4} << -1 << QVector<int>{} << QVector<int>{3, 4};
        // The user opens Navigator after hiding: the next command hides Navigator only.
        QTest::newRow("a dock opened between") << all << 2 << QVector<int>{} << QVector<int>{};
        // With no dock visible the first toggle shows them all, and the second hides them again.
        QTest::newRow("none") << QVector<int>{} << -1 << all << QVector<int>{};
    }
    void togglePanels()
    {
        QFETCH(QVector<int>, visible);
        QFETCH(int, openedBetween);
        QFETCH(QVector<int>, afterFirst);
        QFETCH(QVector<int>, afterSecond);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto const& docks = window.GetDocks();
        // Each dock is shown exactly when its index is in the row's visible list.
        for (int i = 0; i < int(docks.size()); ++i)
            docks[size_t(i)]->setVisible(visible.contains(i));
        auto shown = [&docks] {
            QVector<int> out;
            for (int i = 0; i < int(docks.size()); ++i)
                if (docks[size_t(i)]->isVisible())
                    out.push_back(i);
            return out;
        };
        // Lets the show and hide events be handled before the toggle checks which docks are
        // visible.
        QCoreApplication::processEvents();
        // TogglePanels returns true when it acted; in row "some" docks 3 and 4 are shown, the
        // first toggle hides both, and the second brings back exactly 3 and 4.
        QVERIFY(window.TogglePanels());
        QCOMPARE(shown(), afterFirst);
        if (openedBetween >= 0) {
            docks[size_t(openedBetween)]->show();
            QCoreApplication::processEvents();
        }
        QVERIFY(window.TogglePanels());
        QCOMPARE(shown(), afterSecond);
    }

    void togglePanelsLeavesSpinBoxFocus()
    {
        // A user who has seen the tutorial: its popup would keep the keyboard.
        Settings().setValue("tutorial/shown_v" + app_version(), true);
        MainWindow window;
        auto* spin = new QSpinBox(window.GetDocks()[0]->widget());
        window.SetupFocusPolicies();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        spin->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(spin));
        // While a spin box holds the keyboard the toggle declines and returns false, leaving every
        // dock shown.
        QVERIFY(!window.TogglePanels());
        for (QDockWidget* dock : window.GetDocks())
            QVERIFY(dock->isVisible());
    }

    void dockMarginsByDpi_data()
    {
        QTest::addColumn<float>("dpi");
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("titleLeft");
        // Each row is the 96 dpi value times dpi/96, rounded to nearest: 3×1.25 = 3.75 → 4, and
        // 15×1.5 = 22.5 → 23.
        QTest::newRow("96") << 96.0f << 3 << 15;
        QTest::newRow("120") << 120.0f << 4 << 19;
        QTest::newRow("144") << 144.0f << 5 << 23;
    }
    void dockMarginsByDpi()
    {
        QFETCH(float, dpi);
        QFETCH(int, margin);
        QFETCH(int, titleLeft);
        MainWindow window;
        // Set after the window is built, so the check is that existing docks follow a DPI change.
        DpiManager::Instance().SetDpi(dpi);
        for (QDockWidget* dock : window.GetDocks()) {
            QCOMPARE(dock->widget()->contentsMargins(), QMargins(margin, margin, margin, margin));
            auto* bar = qobject_cast<TitlebarWidget*>(dock->titleBarWidget());
            QCOMPARE(bar->GetLayout()->contentsMargins(), QMargins(titleLeft, margin, margin, margin));
        }
        // DPI is process-wide: it is set back to 96 so later tests see the default.
        DpiManager::Instance().SetDpi(96.0f);
    }

    void tutorialFirstThenNewArtworkDialog()
    {
        MainWindow window;
        QTemporaryDir pages;
        QImage page(12, 7, QImage::Format_RGB32);
        page.fill(Qt::darkCyan);
        // A single page picture is enough for the tutorial to have pages and show at start-up.
        QVERIFY(page.save(pages.filePath("01.png")));
        window.GetDialogTutorial()->SetPagesFolder(pages.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.GetDialogTutorial()->WasShownAtStartup());
        QString const key = "tutorial/shown_v" + app_version();
        // Seen once the user has closed it.
        QCOMPARE(Settings().value(key, false).toBool(), false);
        // The new-artwork offer is still pending while the tutorial is open.
        QVERIFY(window.GetShowNewArtworkAtStartup());
        window.GetDialogTutorial()->close();
        QCOMPARE(Settings().value(key, false).toBool(), true);
        // The next show offers the new-artwork dialog, through the painter thread.
        NewArtworkWatch newArtwork(window);
        // Hiding and showing again is the next show: the pending flag is used up at once, while
        // the dialog itself comes later.
        window.hide();
        window.show();
        QVERIFY(!window.GetShowNewArtworkAtStartup());
        QTRY_VERIFY_WITH_TIMEOUT(newArtwork.offered.load(), 20000);
    }

    // Every push button of the window, its docks and its dialogs greys its icon when disabled:
    // the disabled look is made from the icon's largest picture.
    void pushButtonsGetIconModes()
    {
        MainWindow window;
        int withIcons = 0;
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            const QIcon icon = button->icon();
            QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
            if (sizes.isEmpty())
                continue;
            ++withIcons;
            const QString name = object_chain_text(button);
            QVERIFY2(!icon.availableSizes(QIcon::Disabled, QIcon::Off).isEmpty(), qPrintable(name));
            // Sorted by area so that the last size is the largest, the one the disabled picture is
            // made from.
            std::sort(sizes.begin(), sizes.end(), [](QSize const& a, QSize const& b) {
                return a.width() * a.height() < b.width() * b.height();
            });
            const QSize size = sizes.last();
            const QImage normal = icon.pixmap(size, QIcon::Normal, QIcon::Off).toImage();
            // Both through a pixmap, which keeps its pixels premultiplied.
            const QImage grey = QPixmap::fromImage(icon_mode_image(normal, 0.75f)).toImage();
            // The disabled pixmap must equal icon_mode_image at 0.75 applied to the normal
            // picture, pixel for pixel.
            QVERIFY2(icon.pixmap(size, QIcon::Disabled, QIcon::Off).toImage() == grey, qPrintable(name));
        }
        QVERIFY(withIcons > 0);
    }

    void actionsCarryTheirProperties()
    {
        MainWindow window;
        QHash<QString, QAction*> byId;
        // Every action must carry the id, name and show_in_pref properties.
        for (QAction* action : window.actions()) {
            QVERIFY(action->property("id").isValid());
            QVERIFY(action->property("name").isValid());
            QVERIFY(action->property("show_in_pref").isValid());
            byId.insert(action->property("id").toString(), action);
        }
        // 45 distinct ids: a repeated id would overwrite its entry in the hash and lower the
        // count.
        QCOMPARE(byId.size(), 45);
        QCOMPARE(byId.value("menuHelp_show_sys_folder")->property("name").toString(),
                 QString("Show Library Folder"));
        QCOMPARE(byId.value("menuHelp_website")->property("name").toString(), QString("Halvane Website"));
        QCOMPARE(byId.value("menuFile_preferences")->property("name").toString(), QString("Preferences"));
        QCOMPARE(byId.value("menuView_zoom_100")->property("name").toString(), QString("Zoom 100%"));
        QCOMPARE(byId.value("menuWindow_panel_layers")->property("name").toString(), QString("Layers"));
        QStringList hidden;
        for (QAction* action : byId)
            if (!action->property("show_in_pref").toBool())
                hidden << action->property("id").toString();
        // Sorted so the comparison does not depend on the order of the actions.
        hidden.sort();
        QCOMPARE(hidden, (QStringList{"menuEdit_copy_field_properties", "menuEdit_paste_field_properties",
                                      "menuEdit_select_all_fields", "menuFile_quit", "menuHelp_about"}));
        QVERIFY(byId.value("menuTools_render")->isChecked());
        QVERIFY(!byId.value("menuTools_render_anim")->isChecked());
        QCOMPARE(byId.value("menuFile_save_as")->shortcut(), QKeySequence("Ctrl+Shift+S"));
        // Quit has several shortcuts; Ctrl+W is the last one, and it works in every window of the
        // application.
        QCOMPARE(byId.value("menuFile_quit")->shortcuts().last(), QKeySequence("Ctrl+W"));
        QCOMPARE(byId.value("menuFile_quit")->shortcutContext(), Qt::ApplicationShortcut);
        QCOMPARE(window.GetMenuBar()->actions().size(), 7);
    }

    void undoRunsLaterInThePainterThread()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.StartPeriodicUpdate();
        Painter* painter = window.GetCanvas()->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(window.GetCanvas()->IsPainterCoreInitialized(), 20000);
        // Only after the core is ready; SetTiling then hands the switch to the painter thread.
        painter->GetActions()->CreateNewActions(true);
        window.SetTiling();
        // The switch itself runs in the painter thread.
        QTRY_VERIFY_WITH_TIMEOUT(window.IsTiling(), 20000);
        QAction* undo = nullptr;
        for (QAction* action : window.actions())
            if (action->property("id").toString() == "menuEdit_undo")
                undo = action;
        QVERIFY(undo);
        // Triggering only queues the undo: IsTiling is still true straight after, and turns false
        // once the painter thread has run it.
        undo->trigger();
        QVERIFY(window.IsTiling()); // nothing yet in the GUI thread
        QTRY_VERIFY_WITH_TIMEOUT(!window.IsTiling(), 20000);
    }

    // Tile drops the cached frames in the GUI thread, where the canvas and the ruler paint them,
    // and the ruler is told once they are gone.
    void tilingDropsTheCachedFramesThenTellsTheTimeline()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.StartPeriodicUpdate();
        Painter* painter = window.GetCanvas()->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(window.GetCanvas()->IsPainterCoreInitialized(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 20000);
        Animation* animation = Animation::Instance();
        // Three pixmaps in the frame cache for frames 1 to 3, so dropping the cache shows as a
        // count of 0.
        for (int frame = 1; frame <= 3; ++frame)
            animation->mFrameCache.Put(frame, new QPixmap(4, 4), animation->mFrameCache.mIterations);
        QThread* const gui = QThread::currentThread();
        std::atomic<int> told{0};
        std::atomic<bool> toldInGui{false};
        std::atomic<int> cachedWhenTold{-1};
        // DirectConnection runs the slot in whichever thread emits, so inGui records the emitting
        // thread.
        connect(
            painter, &PainterQtInterface::TimelineChanged_signal, this,
            [&] {
                // Only the GUI thread may look at the cache.
                bool const inGui = QThread::currentThread() == gui;
                // Only the first notification is recorded; later ones are just counted.
                if (told++ == 0) {
                    toldInGui = inGui;
                    if (inGui)
                        cachedWhenTold = animation->mFrameCache.GetCount();
                }
            },
            Qt::DirectConnection);
        window.SetTiling();
        QTRY_VERIFY_WITH_TIMEOUT(told.load() > 0, 20000);
        QVERIFY(toldInGui.load());
        // 0 means the cache was already empty when the timeline was first told.
        QCOMPARE(cachedWhenTold.load(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(window.IsTiling(), 20000);
        // Disconnected before the atomics on the stack go out of scope, so a later emission cannot
        // reach them.
        disconnect(painter, &PainterQtInterface::TimelineChanged_signal, this, nullptr);
    }

    void stayOnTopTwiceRestoresTheFlags()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Qt::WindowFlags before = window.windowFlags();
        QAction* action = nullptr;
        for (QAction* a : window.actions())
            if (a->property("id").toString() == "menuWindow_stay_on_top")
                action = a;
        action->trigger();
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        action->trigger();
        // Two toggles must restore the exact flags, not just clear the stay-on-top bit.
        QCOMPARE(window.windowFlags(), before);
        QVERIFY(!action->isChecked());
    }

    void fileDialogs_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("mode");
        // index is the argument to GetFileDialog: 0 Open, 1 Import, 2 Save as, 3 Export.
        QTest::newRow("open") << 0 << "Open"
                              << QStringList{"All supported formats (*.hlv *.png *.jpg *.bmp *.tif)",
                                             "Halvane Files (*.hlv)", "Image Files (*.png *.jpg *.bmp *.tif)"}
                              << "hlv" << int(QFileDialog::AcceptOpen);
        QTest::newRow("import") << 1 << "Import" << QStringList{"Image Files (*.png *.jpg *.bmp *.tif)"}
                                << "png" << int(QFileDialog::AcceptOpen);
        QTest::newRow("save as") << 2 << "Save as"
                                 << QStringList{"Halvane Files (*.hlv)", "PNG Image (*.png)",
                                                "JPEG Image (*.jpg)", "BMP Image (*.bmp)",
                                                "TIFF Image 8bit (*.tif)"}
                                 << "" << int(QFileDialog::AcceptSave);
        QTest::newRow("export") << 3 << "Export"
                                << QStringList{"PNG Image (*.png)", "JPEG Image (*.jpg)", "BMP Image (*.bmp)",
                                               "TIFF Image 8bit (*.tif)"}
                                << "" << int(QFileDialog::AcceptSave);
    }
    void fileDialogs()
    {
        QFETCH(int, index);
        QFETCH(QString, caption);
        QFETCH(QStringList, filters);
        QFETCH(QString, suffix);
        QFETCH(int, mode);
        MainWindow window;
        QFileDialog* dialog = window.GetFileDialog(index);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), caption);
        QCOMPARE(dialog->nameFilters(), filters);
        QCOMPARE(dialog->defaultSuffix(), suffix);
        QCOMPARE(int(dialog->acceptMode()), mode);
        QCOMPARE(dialog->parentWidget(), static_cast<QWidget*>(&window));
        // Window modality is checked for the Export dialog only.
        if (index == 3)
            QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    }

    // The dialogs start in the pictures folder, in the home folder while there is none (which they
    // do not make), and where a remembered folder has gone: never with a folder's name as the
    // file name.
    void fileDialogsStartInAFolderThatIsThere_data()
    {
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<bool>("rememberedGone");
        QTest::newRow("no pictures folder") << false << false;
        QTest::newRow("a pictures folder") << true << false;
        QTest::newRow("remembered folders gone") << true << true;
        QTest::newRow("remembered folders gone, no pictures folder") << false << true;
    }
    void fileDialogsStartInAFolderThatIsThere()
    {
        QFETCH(bool, pictures);
        QFETCH(bool, rememberedGone);
        QString const folder = pictures_location();
        QVERIFY(!folder.isEmpty());
        // The scope guard removes the pictures folder after each row, so the next row starts
        // without it.
        auto removePictures = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        if (pictures)
            QVERIFY(QDir().mkpath(folder));
        else
            QVERIFY(!QFileInfo::exists(folder));
        if (rememberedGone) {
            Settings().setValue("open_save_file_path", QDir::homePath() + "/gone");
            Settings().setValue("export_file_path", QDir::homePath() + "/gone");
        }
        // Expected start: the pictures folder when it exists, otherwise home; a remembered folder
        // that has been deleted must not be used.
        QString const start = QDir::cleanPath(pictures ? folder : QDir::homePath());
        MainWindow window;
        for (int index = 0; index < 4; ++index) {
            QFileDialog* dialog = window.GetFileDialog(index);
            // QTRY because the directory may be set only after construction.
            QTRY_COMPARE(QDir::cleanPath(dialog->directory().absolutePath()), start);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            QVERIFY2(!name->text().contains("Pictures") && !name->text().contains("gone"),
                     qPrintable(name->text()));
        }
        // The window must not create the pictures folder when it is missing.
        QCOMPARE(QFileInfo::exists(folder), pictures);
    }

    void processingStartAndEndNest()
    {
        MainWindow window;
        GLWidget* canvas = window.GetCanvas();
        canvas->ShowCursorSet(true);
        emit window.ProcessingStart();
        emit window.ProcessingStart(); // a fall-back nested inside the first
        QVERIFY(!canvas->ShowCursorGet());
        emit window.ProcessingEnd();
        // Depth 2 → 1: the cursor stays hidden and the override cursor stays set until the outer
        // end.
        QVERIFY(!canvas->ShowCursorGet());
        QVERIFY(QApplication::overrideCursor());
        emit window.ProcessingEnd();
        QVERIFY(canvas->ShowCursorGet());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(window.GetProcessingDepth(), 0);
    }

    void selectCurrentLayerHookRunsInTheGuiThread()
    {
        MainWindow window;
        Painter* painter = window.GetCanvas()->GetPainter();
        auto* panel = qobject_cast<PanelLayers*>(window.GetPanel("PanelLayers"));
        QVERIFY(panel);
        // The painter asks from its own thread while this thread handles no events: the panel, a
        // widget, must not be touched there.
        QMetaObject::invokeMethod(
            painter, [painter] { painter->SelectCurrentLayerInGui(); }, Qt::BlockingQueuedConnection);
        QCOMPARE(panel->GetSelectCount(), 0);
        QTRY_COMPARE(panel->GetSelectCount(), 1);
    }

    void shutdownStopsTheCanvasThreadsBeforeTheDocks()
    {
        Watchdog watchdog("closing the main window");
        auto window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->StartPeriodicUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(window->GetCanvas()->IsPainterCoreInitialized(), 20000);
        PainterThread* painterThread = window->GetCanvas()->GetPainterThread();
        ViewportThread* viewportThread = window->GetCanvas()->GetViewportThread();
        // Counted by slots that capture nothing, run in the ending threads: what Qt hands between the
        // threads with a connection is out of the thread checker's sight.
        static std::atomic<int> finished;
        finished = 0;
        connect(painterThread, &QThread::finished, [] { ++finished; });
        connect(viewportThread, &QThread::finished, [] { ++finished; });
        // The first dock Qt deletes: by then both threads must have ended.
        int finishedWhenDockWent = -1;
        // Records how many threads had finished when the first dock is destroyed; 2 means both had
        // stopped before it.
        connect(window->GetDocks()[0], &QObject::destroyed, [&] { finishedWhenDockWent = finished.load(); });
        window->close();
        // Destroying the window runs its shutdown while the Watchdog object is alive.
        window.reset();
        QCOMPARE(finishedWhenDockWent, 2);
        QVERIFY(finished.load() >= 2);
    }

private:
    // Holds the private settings for the whole run; it is created with the test object and removed
    // with it.
    QTemporaryDir mDir;
};

// QTEST_MAIN builds the application object the widgets need and runs each private slot as a test.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
