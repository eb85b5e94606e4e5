/*
 * The program's main window. The constructor builds the docks and their panels, then the canvas,
 * whose painter runs in its own thread, then the dialogs and menus; it restores the saved geometry
 * and layout and fits the docks to the screen. PainterCoreInitialized later binds each panel and
 * dialog to the painter core and runs what waited for it. Artwork work is queued to the painter
 * thread, and widget work comes back through exec_in_gui_thread, mostly holding the window in a
 * QPointer so a late call does nothing once it has gone. The destructor and a throwing constructor
 * stop the canvas threads before Qt deletes the children.
 */
#include "common/qt/app/main_window.h"

#include "common/qt/canvas/scalable_image.h"

#include "common/painter/actions/action_switch_tiling.h"
#include "common/painter/actions/actions.h"
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/callback_connection.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/base/range_map.h"
#include "common/painter/base/keep_state.h"
#include "common/painter/base/painter_pause_guard.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/layers/layer.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/editor.h"
#include "common/painter/view/canvas.h"
#include "common/painter/base/critical_error.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/stage_timer.h"
#include "common/painter/core/painter.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/view/viewport.h"
#include "common/qt/app/application.h"
#include "common/qt/app/auto_save.h"
#include "common/qt/app/dock_arrangement.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/main_window_input.h"
#include "common/qt/app/main_window_panels.h"
#include "common/qt/app/remove_routing.h"
#include "common/qt/app/splash_screen.h"
#include "common/qt/app/stylesheet_manager.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "common/qt/dialogs/dialog_about.h"
#include "common/qt/dialogs/dialog_effect_blur.h"
#include "common/qt/dialogs/dialog_effect_glow.h"
#include "common/qt/dialogs/dialog_export_svg.h"
#include "common/qt/dialogs/dialog_new_artwork.h"
#include "common/qt/dialogs/dialog_polygon_filler.h"
#include "common/qt/dialogs/dialog_preferences.h"
#include "common/qt/dialogs/dialog_question.h"
#include "common/qt/dialogs/dialog_resize_artwork.h"
#include "common/qt/dialogs/dialog_tutorial.h"
#include "common/qt/keyboard/keyboard_manager.h"
#include "common/qt/layers/panel_layers.h"
#include "common/qt/online/dialog_feedback.h"
#include "common/qt/online/dialog_publish.h"
#include "common/qt/online/dialog_publish_preferences.h"
#include "common/qt/online/dialog_update_checker.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/presets/panel_brush_presets.h"
#include "common/qt/timeline/dialog_final_render.h"
#include "common/qt/timeline/timeline_dock.h"
#include "common/qt/widgets/lambda_connector_helper.h"
#include "common/qt/widgets/image_helpers.h"
#include "common/qt/widgets/message_helpers.h"
#include "common/qt/widgets/titlebar_widget.h"
#include "common/qt/widgets/widget_helpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdio>

namespace
{
// The source name given to each StageTimer of this file.
char const* const kSource = "src/common/qt/main_window";

// A function-local static, so it exists on first use whatever the order of other statics;
// register_program_panels replaces its whole contents by assignment.
ProgramPanels& panels_registry()
{
    static ProgramPanels panels;
    return panels;
}

// "P&references..." gives "Preferences".
QString action_name(QString text)
{
    // The copy taken by value is changed: every '&' and every "..." go, wherever they stand in the
    // text.
    return text.remove('&').remove("...");
}

int round_half_away(float v)
{
    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return int(std::round(v));
}

// Opens the file with the desktop's own program. A missing file, or one that no program opens, is
// reported with its path: the user learns where it was looked for.
void open_on_desktop(QString const& path, QString const& missing)
{
    QString const shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        show_warning(missing.arg(shown));
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        show_warning(QObject::tr("No program could open %1.").arg(shown));
}
} // namespace

void register_program_panels(ProgramPanels panels)
{
    // The window reads the registry while it builds its docks and installs the painter hooks, so
    // panels registered after a window exists are not made for it. Without a create function, each
    // panel becomes an empty placeholder.
    panels_registry() = std::move(panels);
}

ProgramPanels const& program_panels()
{
    return panels_registry();
}

MainWindow::MainWindow()
    : QMainWindow(nullptr)
{
    try {
        // Registered first; the catch below unregisters the window again when any later step
        // throws.
        set_main_window_widget(this);
        {
            Settings settings;
            settings.beginGroup("general");
            // Read before the painter exists. showEvent offers the new-artwork dialog once when
            // this is set and no start-up tutorial is due.
            mShowNewArtworkAtStartup = settings.value("show_new_artwork", true).toBool();
            settings.endGroup();
        }
        StageTimer timer(kSource, "MainWindow");
        mpRemoteData = std::make_unique<RemoteData>();
        timer.Stage(1);
        // The docks and their panels come before the canvas because the painter hooks, the
        // connections and the timeline's SetPainter below all reach them.
        createDockWindows();
        // Runs before the canvas, dialogs and menus exist, so those keep their own focus policies.
        SetupFocusPolicies();
        timer.Stage(2);
        // A first size for a window without saved geometry; restoreGeometry below replaces it when
        // the settings hold one.
        resize(1270, 690);
        timer.Stage(3);

        mpCanvas = new GLWidget(this);
        // The painter belongs to the canvas; the window only keeps the pointer.
        mpPainter = mpCanvas->GetPainter();
        InstallPainterHooks();
        mpTimelineDock->SetPainter(mpPainter);
        QPointer<MainWindow> self(this);
        PainterQtInterface* painter = mpPainter;
        // Either signal may come after the window has gone, so each lambda checks the QPointer
        // before calling into it.
        new LambdaConnectorHelper(mpPainter, SIGNAL(PainterCoreInitialized()), [self] {
            if (self)
                self->PainterCoreInitialized();
        });
        new LambdaConnectorHelper(mpPainter, SIGNAL(PainterArtworkInitialized()), [self] {
            if (self)
                self->PainterArtworkInitialized();
        });
        connect(this, &MainWindow::ProcessingStart, this, &MainWindow::OnProcessingStart);
        connect(this, &MainWindow::ProcessingEnd, this, &MainWindow::OnProcessingEnd);
        connect(painter, SIGNAL(LayerChanged(int)), mpPanelLayers, SLOT(LayerChanged(int)));
        // While the painter draws a brush icon these four panels are disabled; WireBrushPresets
        // adds the brush presets panel to the same signal.
        for (QWidget* panel :
             {mpPanelControls, mpPanelNavigator, mpPanelGradients, static_cast<QWidget*>(mpPanelLayers)})
            connect(painter, SIGNAL(DrawingBrushIconModeChanged(bool)), panel, SLOT(setDisabled(bool)));
        connect(painter, SIGNAL(MouseClicked()), mpPanelLayers, SLOT(SelectCurrentLayer()));
        connect(painter, SIGNAL(SavedStateChanged()), this, SLOT(OnSavedStateChanged()));
        // The panels come from the registry or are placeholders. A signal is connected only when
        // the panel's meta-object declares it, so a panel without it stays unconnected instead of
        // Qt warning about a missing signal.
        if (mpPanelControls->metaObject()->indexOfSignal("RenderButtonToggled(bool)") >= 0) {
            connect(mpPanelControls, SIGNAL(RenderButtonToggled(bool)), this,
                    SLOT(OnRenderButtonToggled(bool)));
            connect(mpPanelControls, SIGNAL(AnimButtonToggled(bool)), this, SLOT(OnRenderAnimToggled(bool)));
            connect(mpPanelControls, SIGNAL(AnimButtonToggled(bool)), mpTimelineDock,
                    SLOT(StartRender(bool)));
        }
        connect(mpTimelineDock, SIGNAL(RenderModeChanged(bool)), this, SLOT(OnRenderModeChanged(bool)));
        timer.Stage(4);
        if (mpPanelControls->metaObject()->indexOfSignal("ParametersChanged()") >= 0)
            connect(mpPanelControls, SIGNAL(ParametersChanged()), painter, SLOT(OnParametersChanged()));
        if (mpPanelGradients->metaObject()->indexOfSignal("ParametersChanged()") >= 0)
            connect(mpPanelGradients, SIGNAL(ParametersChanged()), painter, SLOT(OnPaletteChanged()));
        if (mpPanelGradients->metaObject()->indexOfSignal("PaletteRefreshed()") >= 0)
            connect(mpPanelGradients, SIGNAL(PaletteRefreshed()), painter, SLOT(OnPaletteRefreshed()));
        connect(mpPanelLayers, SIGNAL(LayersCountChanged()), this, SLOT(OnLayersCountChanged()));
        connect(mpPanelLayers, SIGNAL(ImportPicture()), this, SLOT(ShowImportDialog()));
        timer.Stage(5);
        // The artwork formats are registered with the framework; nothing to make here.
        timer.Stage(6);
        setCentralWidget(mpCanvas);
        timer.Stage(7);
        SetCurrentFilename(QString());
        timer.Stage(8);
        // The dialogs come before the menu because createMenu connects entries straight to dialog
        // slots, such as the exec of the preferences and feedback dialogs.
        createDialogs();
        timer.Stage(10);
        createMenu();
        // Needs the fifteen recent-file entries that createMenu has just made.
        UpdateRecentFileActions();
        // GotUpdate was connected in createDialogs, and OnGotUpdate puts its entries in the Help
        // menu made just above.
        mpDialogUpdateChecker->Check();
        timer.Stage(11);
        mpCanvas->setFocus(Qt::OtherFocusReason);
        timer.Stage(12);
        bool layoutRestored = false;
        {
            Settings settings;
            settings.beginGroup("mainwindow");
            // Missing or invalid geometry leaves the window as it was, at the size set above.
            restoreGeometry(settings.value("geometry").toByteArray());
            // Without a saved layout the docks are arranged once the style sheet gives their sizes.
            QByteArray const layout = settings.value("windowState").toByteArray();
            // Version 0 matches the saveState(0) that closeEvent writes; a layout that fails to
            // restore counts as none.
            layoutRestored = restoreState(layout, 0);
            // Kept so RefitDocksLater can restore the same layout once more when the window is
            // visible.
            if (layoutRestored)
                mShownLayout = layout;
            if (settings.value("maximized").toBool())
                setWindowState(windowState() | Qt::WindowMaximized);
            if (settings.value("fullscreen").toBool())
                setWindowState(windowState() | Qt::WindowFullScreen);
            settings.endGroup();
        }
        timer.Stage(13);
        mpKeyboardManager = new KeyboardManager(mpPainter, this);
        for (QWidget* panel : {mpPanelControls, mpPanelNavigator})
            if (panel->metaObject()->indexOfMethod("UpdateToolTips()") >= 0)
                QMetaObject::invokeMethod(panel, "UpdateToolTips");
        mpPanelLayers->UpdateShortcutTooltips();
        if (mpTimelineDock)
            mpTimelineDock->UpdateToolTips();
        connect(painter, SIGNAL(Remove_signal()), this, SLOT(OnRemove()));
        // The starting value that resizeEvent hands to plan_window_resize and then renews.
        mWasMaximized = windowState() & Qt::WindowMaximized;
        connect(&DpiManager::Instance(), SIGNAL(DpiChanged(int)), this, SLOT(OnDpiChanged()));
        // A DPI the preferences set, or a screen of another DPI, while the window shows: the docks
        // take their least widths again. Not the first screen's DPI, which arrives before the
        // window shows: a restored layout keeps its widths.
        connect(&DpiManager::Instance(), &DpiManager::DpiChanged, this,
                [this] { RefitDocksLater(isVisible()); });
        // Run once by hand for the DPI the window starts with; the connections above cover only
        // later changes.
        OnDpiChanged();
        setUnifiedTitleAndToolBarOnMac(true);
        setAcceptDrops(true);
        timer.Stage(9);
        // All children exist now, including the docks, canvas, dialogs and menus, so each one gets
        // the attribute.
        for (QWidget* widget : findChildren<QWidget*>()) {
            widget->setAttribute(Qt::WA_MacShowFocusRect, false);
            // Disabled buttons grey their icons, so a user sees which ones answer.
            if (auto* button = qobject_cast<QPushButton*>(widget))
                add_icon_modes(button);
            if (auto* combo = qobject_cast<QComboBox*>(widget))
                AddFocusGroup({combo, combo->view()});
        }
        // These keys are handed to is_key_for_focused_widget on every press, and it decides
        // whether the focused widget keeps them.
        for (char const* key : {"Left", "Right", "Up", "Down", "PgUp", "PgDown", "Del", "Backspace"})
            mWidgetNavigationKeys.push_back(
                QKeySequence(QString::fromLatin1(key), QKeySequence::PortableText));
        // Reloaded after every widget exists, so the sheet's sizes reach each one before
        // FitDocksToScreen measures the docks.
        StylesheetManager::Instance().Reload();
        // With the style sheet's sizes: without a saved layout, or with one too tall for the
        // screen, the docks take tab groups as far as needed, at their least widths so the canvas
        // gets the room.
        FitDocksToScreen(!layoutRestored);
    } catch (std::exception const& e) {
        // Qt deletes the children in creation order, the docks before the canvas: stop the canvas
        // threads while everything they reach still exists.
        if (mpCanvas)
            mpCanvas->StopThreads();
        unregister_main_window_widget(this);
        // The exception's text goes into the translated message, which is passed on as UTF-8 in a
        // critical_error.
        throw critical_error(tr("Unable to initialize the application.\n\nError: %1")
                                 .arg(exception_message(e))
                                 .toUtf8()
                                 .toStdString());
    }
}

MainWindow::~MainWindow()
{
    // The painter's callbacks reach docks, panels and dialogs, which Qt would delete before the
    // canvas: the canvas threads stop first.
    if (mpCanvas)
        mpCanvas->StopThreads();
    // Once the threads have stopped, the auto-save lets go of the painter, which goes with the
    // canvas.
    AutoSave::Instance().SetPainter(nullptr);
    // Cleared only when it names this window; a pointer to any other window is left.
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance()))
        if (app->mpMainWindow == this)
            app->mpMainWindow = nullptr;
    unregister_main_window_widget(this);
    // Open when the window goes, the first start's tutorial was before the user's eyes.
    if (mpDialogTutorial) {
        // The tutorial dialog is destroyed after this body, so its Hide must not reach the
        // eventFilter of a window being torn down.
        mpDialogTutorial->removeEventFilter(this);
        if (mStartupTutorialUnseen && mpDialogTutorial->isVisible())
            Settings().setValue("tutorial/shown_v" + app_version(), true);
    }
    if (mpTutorialCover)
        mpTutorialCover->removeEventFilter(this);
    // Qt deletes the children in the order of their list, which raising a widget (a tab group's
    // shown panel) changes: the docks go first again, then the canvas, while the painter and the
    // dialogs they reach still exist.
    if (mpCanvas)
        mpCanvas->lower();
    // QWidget::lower moves a widget to the front of its parent's children list. Lowering the
    // canvas, then the docks from last to first, leaves the list as dock 0, dock 1 and the rest in
    // creation order, the timeline among them, then the canvas, then everything else.
    for (auto dock = mDocks.rbegin(); dock != mDocks.rend(); ++dock)
        (*dock)->lower();
}

void MainWindow::InstallPainterHooks()
{
    // Only a Painter takes hooks; any other PainterQtInterface is left without them.
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    ProgramPanels const& panels = program_panels();
    // The painter asks from its own thread; the panel lives until the canvas threads have stopped.
    QWidget* gradientPanel = mpPanelGradients;
    QPointer<QWidget> gradients(mpPanelGradients);
    QPointer<PanelLayers> layers(mpPanelLayers);
    // The registry's functions are copied into the hooks, so the hooks keep them as they are now.
    auto copyGradient = panels.copyGradient;
    auto setGradient = panels.setGradient;
    auto setBasicColor = panels.setBasicColor;
    painter->SetGuiHooks(
        [gradientPanel, copyGradient] {
            // Without a copy function the painter gets a gradient built from transparent black.
            return copyGradient ? copyGradient(gradientPanel) : Gradient(QColor(0, 0, 0, 0));
        },
        [gradients, setGradient](Gradient const& gradient) {
            // The caller's reference need not live until the GUI thread runs the lambda, so a copy
            // is carried.
            Gradient copy(gradient);
            exec_in_gui_thread(
                [gradients, setGradient, copy] {
                    if (gradients && setGradient)
                        setGradient(gradients, copy);
                },
                "");
        },
        [painter, gradients, setBasicColor](QColor color) {
            color.setAlpha(255);
            // The palette's colour is written in the calling thread, while the panel is only
            // touched in the GUI thread.
            if (Palette* palette = painter->GetPalette())
                palette->mBasicColor = from_qcolor(color);
            exec_in_gui_thread(
                [gradients, setBasicColor, color] {
                    if (gradients && setBasicColor)
                        setBasicColor(gradients, color);
                },
                "");
        },
        [layers] {
            // A widget: only the GUI thread may touch it.
            exec_in_gui_thread(
                [layers] {
                    if (layers)
                        layers->SelectCurrentLayer();
                },
                "");
        });
}

QDockWidget* MainWindow::AddDock(QString const& title, char const* objectName, QWidget* panel,
                                 Qt::DockWidgetArea area)
{
    // The panel must have been made with its dock as parent, as createDockWindows does, because
    // the dock is found from it.
    auto* dock = qobject_cast<QDockWidget*>(panel->parentWidget());
    dock->setObjectName(objectName);
    // The side docks may go only left or right; the timeline dock is added to the bottom
    // separately.
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    dock->setWidget(panel);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
    dock->setTitleBarWidget(new TitlebarWidget(dock));
    addDockWidget(area, dock);
    // mDocks keeps creation order, and the destructor's lowering depends on that order.
    mDocks.push_back(dock);
    // The dock already has its title from its constructor, so the argument is not needed here.
    Q_UNUSED(title);
    return dock;
}

void MainWindow::createDockWindows()
{
    StageTimer timer(kSource, "createDockWindows");
    // Tab groups show their tabs above the panels in every area.
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    // Lets the docks of one side be split beside each other as well as stacked.
    setDockNestingEnabled(true);
    ProgramPanels const& panels = program_panels();
    auto make = [this, &panels](QString const& title, MainWindowPanel::Enum id, char const* className) {
        auto* dock = new QDockWidget(title, this);
        // Without a create function, or when it gives null, an empty widget takes the panel's
        // place. It is named after the panel's class, so the name lookups and meta-object checks
        // elsewhere still find a widget.
        QWidget* panel = panels.create ? panels.create(id, dock) : nullptr;
        if (!panel) {
            panel = new QWidget(dock);
            panel->setObjectName(className);
        }
        return panel;
    };
    mpPanelControls = make(tr("Scene"), MainWindowPanel::CONTROLS, "PanelControls");
    AddDock(tr("Scene"), "DockProperties", mpPanelControls, Qt::LeftDockWidgetArea);
    timer.Stage(1);
    mpPanelParameters = make(tr("Parameters"), MainWindowPanel::PARAMETERS, "PanelParameters");
    AddDock(tr("Parameters"), "DockParameters", mpPanelParameters, Qt::LeftDockWidgetArea);
    timer.Stage(9);
    mpPanelNavigator = make(tr("Navigator"), MainWindowPanel::NAVIGATOR, "PanelNavigator");
    AddDock(tr("Navigator"), "DockNavigator", mpPanelNavigator, Qt::RightDockWidgetArea);
    timer.Stage(7);
    mpPanelGradients = make(tr("Palette"), MainWindowPanel::GRADIENTS, "PanelGradients");
    AddDock(tr("Palette"), "DockGradients", mpPanelGradients, Qt::RightDockWidgetArea);
    timer.Stage(2);
    {
        auto* dock = new QDockWidget(tr("Layers"), this);
        // The layers panel is always the window's own class, not one from the registry, since the
        // window calls its methods directly.
        mpPanelLayers = new PanelLayers(dock);
        AddDock(tr("Layers"), "DockLayers", mpPanelLayers, Qt::RightDockWidgetArea);
    }
    timer.Stage(4);
    // The timeline is itself a dock and goes to the bottom area; DockArrangement and
    // NarrowSideDocks leave it out.
    mpTimelineDock = new TimelineDock(this);
    mpTimelineDock->setTitleBarWidget(new TitlebarWidget(mpTimelineDock));
    addDockWidget(Qt::BottomDockWidgetArea, mpTimelineDock);
    connect(mpTimelineDock, SIGNAL(FinalRenderFinished()), this, SLOT(OnFinalRenderFinished()));
    // It sits in mDocks between the right side's docks and the last three left ones, because
    // mDocks follows creation order rather than sides.
    mDocks.push_back(mpTimelineDock);
    timer.Stage(8);
    mpPanelModifiers = make(tr("Modifiers"), MainWindowPanel::MODIFIERS, "PanelModifiers");
    AddDock(tr("Modifiers"), "DockModifiers", mpPanelModifiers, Qt::LeftDockWidgetArea);
    timer.Stage(12);
    mpPanelContrast = make(tr("Contrast Curve"), MainWindowPanel::CONTRAST, "PanelContrast");
    AddDock(tr("Contrast Curve"), "DockContrast", mpPanelContrast, Qt::LeftDockWidgetArea);
    timer.Stage(10);
    mpPanelFilters = make(tr("Filter"), MainWindowPanel::FILTERS, "PanelFilters");
    AddDock(tr("Filter"), "DockFilters", mpPanelFilters, Qt::LeftDockWidgetArea);
    timer.Stage(11);
    // Any change of a dock's visibility ends a Tab toggle, so the next Tab takes a fresh record of
    // the open docks.
    for (QDockWidget* dock : mDocks)
        connect(dock, SIGNAL(visibilityChanged(bool)), this, SLOT(OnDockVisibilityChanged()));
    // From all panels stacked to tab groups, the left side's tool panels first.
    auto dockOf = [](QWidget* panel) { return qobject_cast<QDockWidget*>(panel->parentWidget()); };
    // Each arrangement's counts add up to its side's docks. On the left, {1, 1, 3} keeps Scene and
    // Parameters alone and tabs Modifiers, Contrast Curve and Filter, while {5} makes one group of
    // all five. On the right, {1, 2} tabs Palette with Layers.
    mpDockArrangement = std::make_unique<DockArrangement>(
        this, std::vector<DockArrangement::Side>{
                  {Qt::LeftDockWidgetArea,
                   {dockOf(mpPanelControls), dockOf(mpPanelParameters), dockOf(mpPanelModifiers),
                    dockOf(mpPanelContrast), dockOf(mpPanelFilters)},
                   {{1, 1, 1, 1, 1}, {1, 1, 3}, {1, 4}, {5}}},
                  {Qt::RightDockWidgetArea,
                   {dockOf(mpPanelNavigator), dockOf(mpPanelGradients), dockOf(mpPanelLayers)},
                   {{1, 1, 1}, {1, 2}, {3}}}});
}

void MainWindow::SetupFocusPolicies()
{
    // Tab focus comes off every widget and goes back on only for editable spin boxes, so Tab moves
    // between number fields alone. TogglePanels reads the same policy and leaves Tab to such a
    // field.
    for (QWidget* widget : findChildren<QWidget*>())
        widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::TabFocus));
    for (QSpinBox* box : findChildren<QSpinBox*>())
        if (!box->isReadOnly())
            box->setFocusPolicy(Qt::FocusPolicy(box->focusPolicy() | Qt::TabFocus));
    for (QDoubleSpinBox* box : findChildren<QDoubleSpinBox*>())
        if (!box->isReadOnly())
            box->setFocusPolicy(Qt::FocusPolicy(box->focusPolicy() | Qt::TabFocus));
}

void MainWindow::AddFocusGroup(std::vector<QWidget*> const& widgets)
{
    // Each call takes the next number; a widget inserted again gets the later group.
    for (QWidget* widget : widgets)
        mFocusGroups.insert(widget, mNextFocusGroup);
    ++mNextFocusGroup;
}

QWidget* MainWindow::GetPanel(char const* objectName) const
{
    // Searched among all descendants by object name, so a placeholder is found by its panel's
    // class name.
    return findChild<QWidget*>(QString::fromLatin1(objectName));
}

QFileDialog* MainWindow::GetFileDialog(int index) const
{
    // Index 0 is open, 1 import, 2 save and 3 export; any other index gives null.
    QFileDialog* dialogs[] = {mpFileDialogOpen, mpFileDialogImport, mpFileDialogSave, mpFileDialogExport};
    return index >= 0 && index < 4 ? dialogs[index] : nullptr;
}

// ---- docks -------------------------------------------------------------------------------------

void MainWindow::ShowPanels()
{
    // The canvas takes the focus first, so a spin box that had it does not make TogglePanels
    // refuse.
    mpCanvas->setFocus(Qt::OtherFocusReason);
    TogglePanels();
}

bool MainWindow::TogglePanels()
{
    // An editable spin box has Tab focus and keeps Tab, so nothing toggles and false says so.
    if (QWidget* focus = QApplication::focusWidget())
        if (focus->focusPolicy() & Qt::TabFocus)
            return false;
    // A fresh toggle records the open docks; a repeated one, with no visibility change since,
    // toggles the same docks back. With Scene and Layers open, the first Tab hides both and the
    // second shows both. With none open, every dock is shown.
    if (!mPanelsToggled) {
        mToggledDocks.clear();
        for (QDockWidget* dock : mDocks)
            if (dock->isVisible())
                mToggledDocks.push_back(dock);
        if (mToggledDocks.empty())
            mToggledDocks = mDocks;
    }
    for (QDockWidget* dock : mToggledDocks) {
        // Disconnected while toggling, so these changes do not end the toggle they belong to.
        disconnect(dock, SIGNAL(visibilityChanged(bool)), this, SLOT(OnDockVisibilityChanged()));
        dock->toggleViewAction()->trigger();
        connect(dock, SIGNAL(visibilityChanged(bool)), this, SLOT(OnDockVisibilityChanged()));
    }
    bool anyVisible = false;
    for (QDockWidget* dock : mDocks)
        anyVisible = anyVisible || dock->isVisible();
    // With every dock hidden the focus goes to the canvas rather than staying on a widget in a
    // hidden dock.
    if (!anyVisible && mpCanvas)
        mpCanvas->setFocus(Qt::OtherFocusReason);
    mPanelsToggled = true;
    return true;
}

void MainWindow::OnDockVisibilityChanged()
{
    mPanelsToggled = false;
}

void MainWindow::NarrowSideDocks()
{
    // A side's docks share one column: it takes the widest of their least widths.
    QMap<Qt::DockWidgetArea, int> columns;
    QMap<Qt::DockWidgetArea, int> tabWidths;
    QList<QDockWidget*> docks;
    for (QDockWidget* dock : mDocks) {
        const Qt::DockWidgetArea area = dockWidgetArea(dock);
        // Only docks in the left or right area take part; the timeline and any others are skipped.
        if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea)
            continue;
        docks << dock;
        // A panel's own least width can be set below what its layout needs (its rows are then
        // cut): the layout's need holds, unless it would take more than a quarter of the window,
        // as a panel whose rows wrap asks for.
        int width = dock->minimumSizeHint().width();
        if (QWidget* panel = dock->widget()) {
            int const least = panel->minimumWidth() > 0 ? panel->minimumWidth() : panel->minimumSizeHint().width();
            // A dock hint of 300, a panel least width of 200 and a panel hint of 260 give needed =
            // 300 - 200 + 260 = 360. That width is used only when the window is at least 1440
            // wide.
            int const needed = width - least + panel->minimumSizeHint().width();
            if (needed > width && needed <= this->width() / 4)
                width = needed;
        }
        // value() gives 0 for a side not seen yet, so the first dock sets the column.
        columns[area] = std::max(columns.value(area), width);
        // A tab group's tabs would show their whole titles.
        if (!dock->isHidden() && !tabifiedDockWidgets(dock).isEmpty()) {
            // A throwaway tab bar holding the group's titles measures what the group's own bar
            // would need.
            QTabBar tabs;
            tabs.addTab(dock->windowTitle());
            for (QDockWidget* other : tabifiedDockWidgets(dock))
                if (!other->isHidden())
                    tabs.addTab(other->windowTitle());
            tabWidths[area] = std::max(tabWidths.value(area), tabs.sizeHint().width());
        }
    }
    // The columns widen for their tabs as long as the canvas keeps half the window.
    int room = this->width() / 2;
    for (int width : columns)
        room -= width;
    for (auto column = columns.begin(); column != columns.end(); ++column) {
        // Sides come in key order, left before right. A window 1270 wide gives room 635, and
        // columns of 280 and 250 leave 105. Left tabs of 330 widen the left column by 50, leaving
        // 55; right tabs of 300 widen the right column by 50, leaving 5.
        int const wider =
            std::min(std::max(0, tabWidths.value(column.key()) - column.value()), std::max(0, room));
        column.value() += wider;
        room -= wider;
    }
    QList<int> widths;
    for (QDockWidget* dock : docks)
        widths << columns.value(dockWidgetArea(dock));
    // Each dock gets its side's width; both lists follow the same order, as resizeDocks needs.
    resizeDocks(docks, widths, Qt::Horizontal);
}

void MainWindow::FitDocksToScreen(bool arrange)
{
    QScreen* screen = this->screen();
    if (!screen || !mpDockArrangement)
        return;
    // The window manager's frame is known once the window is shown; before, a tall title bar's.
    int frame = frameGeometry().height() - geometry().height();
    if (frame <= 0)
        frame = std::max(1, round_half_away(float(screen->logicalDotsPerInchY()) * (40.0f / 96.0f)));
    QRect const available = screen->availableGeometry();
    // The height the window's contents may take in the screen's free area, with the frame taken
    // off.
    int const height = available.height() - frame;
    // The least sizes come from the style sheet.
    ensurePolished();
    // Without arrange, a window whose least height already fits keeps its docks as they are.
    if (!arrange && minimumSizeHint().height() <= height)
        return;
    // A window grown to a least size loses its full-screen state.
    Qt::WindowStates const state = windowState();
    // The result is not read, because the window is bounded to the screen below whether or not it
    // fits.
    mpDockArrangement->FitHeight(height);
    if (windowState() != state)
        setWindowState(state);
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        // The layout lowers the window's least size first; a larger one would hold it.
        if (layout())
            layout()->activate();
        // boundedTo only shrinks: with 1920 by 1010 free, a window of 1270 by 1100 becomes 1270 by
        // 1010, and a smaller one stays as it is.
        resize(size().boundedTo(QSize(available.width(), height)));
    }
    // Done last, so the widths are measured on the tab groups that FitHeight has just made.
    NarrowSideDocks();
}

void MainWindow::RefitDocksLater(bool widths)
{
    // Widths are fitted when any call since the last fit asked for them.
    mRefitDockWidths = mRefitDockWidths || widths;
    // Calls made before the timer fires fold into one fit.
    if (mDockFitPending)
        return;
    mDockFitPending = true;
    // Once the style sheet and the panels have taken a new DPI, and the window manager its frame.
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a request made while this runs queues a fit of its own.
        mDockFitPending = false;
        // A layout restored while the window was hidden is laid out by Qt from the docks' old
        // geometry, not the saved widths (a side column comes back hundreds of pixels wider):
        // restored again once the window shows, the saved widths hold.
        if (!mShownLayout.isEmpty() && isVisible()) {
            restoreState(mShownLayout, 0);
            // Cleared, so only the first visible fit restores it.
            mShownLayout.clear();
        }
        if (mRefitDockWidths)
            NarrowSideDocks();
        mRefitDockWidths = false;
        // false: the docks are arranged again only when the window's least height is too tall for
        // the screen.
        FitDocksToScreen(false);
    });
}

// ---- window events -----------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event)
{
    Settings settings;
    settings.beginGroup("tutorial");
    // The key carries the version, so each version shows its tutorial once.
    const QString key = "shown_v" + app_version();
    // Without its pages the tutorial would be an empty frame: the start goes on as after it.
    if (!settings.value(key, false).toBool() && mpDialogTutorial->HasPages()) {
        // Shown once; the key is written when the user has closed it (StartupTutorialHidden).
        if (!mStartupTutorialUnseen) {
            mStartupTutorialUnseen = true;
            // A crashed run's copy is asked about first and alone: the tutorial follows the answer.
            if (!mRecoveryOffered && AutoSave::Instance().Exists())
                mTutorialWaits = true;
            else
                DisplayStartupTutorial();
        }
    } else if (mShowNewArtworkAtStartup) {
        QPointer<MainWindow> self(this);
        // The request goes through the painter thread and comes back to the GUI thread; the
        // QPointer drops it once the window has gone.
        mpPainter->AddBeforeMainLoopEvent(
            [self] {
                // In the painter thread: the start-up file is only read there.
                exec_in_gui_thread(
                    [self] {
                        if (self)
                            self->ShowStartupNewArtworkDialog();
                    },
                    "");
            },
            true);
        // Cleared at once, so a later show does not queue the dialog again.
        mShowNewArtworkAtStartup = false;
    }
    settings.endGroup();
    QMainWindow::showEvent(event);
    // Each show refits the docks on the next loop turn, without new widths. A layout restored
    // before the window was visible is restored once more there.
    RefitDocksLater(false);
}

namespace
{
// A modal window on the screen other than the one given: showing one closes every popup.
QWidget* visible_modal_window(QWidget const* other)
{
    // The first visible modal top-level window, in topLevelWidgets order, other than the one
    // given; null when there is none.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != other && w->isModal() && w->isVisible())
            return w;
    return nullptr;
}
} // namespace

void MainWindow::DisplayStartupTutorial()
{
    // Does nothing when the tutorial has been dealt with or is already open.
    if (!mStartupTutorialUnseen || mpDialogTutorial->isVisible())
        return;
    // Under a message the popup would close at once: it waits for the message to go.
    if (QWidget* cover = visible_modal_window(mpDialogTutorial.get())) {
        // The filter goes on once for each cover, and eventFilter takes it off when the cover
        // hides.
        if (cover != mpTutorialCover) {
            mpTutorialCover = cover;
            cover->installEventFilter(this);
        }
        return;
    }
    mpDialogTutorial->Display(true);
}

void MainWindow::StartupTutorialHidden()
{
    // A hide after the tutorial was dealt with changes nothing.
    if (!mStartupTutorialUnseen)
        return;
    // Closed by a message that opened over it (an unreadable start file): it shows again after it.
    if (visible_modal_window(mpDialogTutorial.get())) {
        DisplayStartupTutorial();
        return;
    }
    // Marked seen, in memory and in the settings, only when the user closed it with nothing modal
    // over it.
    mStartupTutorialUnseen = false;
    Settings().setValue("tutorial/shown_v" + app_version(), true);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        // The tutorial's hide goes to StartupTutorialHidden. The cover's hide takes the filter off
        // and tries the tutorial again on the next loop turn.
        if (watched == mpDialogTutorial.get()) {
            StartupTutorialHidden();
        } else if (watched == mpTutorialCover) {
            mpTutorialCover->removeEventFilter(this);
            mpTutorialCover = nullptr;
            // Once the cover has gone; another message may have come in its place.
            QPointer<MainWindow> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->DisplayStartupTutorial();
            });
        }
    }
    // Every event passes on; the filter only watches.
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::event(QEvent* e)
{
    // Each Polish asks the splash screen to refresh before the base class handles the event.
    if (e->type() == QEvent::Polish)
        emit RefreshSplashScreen();
    return QMainWindow::event(e);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!mCloseAccepted) {
        // The continuation runs at once (nothing to ask, or No) or after a save in the painter
        // thread: then it closes the window later, in the GUI thread.
        QPointer<MainWindow> self(this);
        // Tells the continuation whether it runs inside this call. If so, it only sets
        // mCloseAccepted and this call finishes the close. If it runs later, it calls close(),
        // which comes back here with mCloseAccepted set.
        mInCloseEvent = true;
        CloseArtwork([self] {
            exec_in_gui_thread(
                [self] {
                    if (!self)
                        return;
                    self->mCloseAccepted = true;
                    if (!self->mInCloseEvent)
                        self->close();
                },
                "");
        });
        mInCloseEvent = false;
        if (mCloseAccepted) {
            // The painter pauses before the window accepts the close.
            if (mpPainter)
                mpPainter->Pause();
            // The second call finds mCloseAccepted set and takes the accepting branch below.
            closeEvent(event);
        } else {
            // Refused for now; the continuation closes the window once the save has ended.
            event->ignore();
        }
        return;
    }
    event->accept();
    // What the painter thread's last work left for this thread (a save's name and its entry in the
    // recent files among it) is done before the window goes: once it has gone, the program ends
    // without serving its queue.
    QCoreApplication::sendPostedEvents(nullptr, FunctorCallEvent::GetEventType());
    Settings settings;
    settings.beginGroup("mainwindow");
    // Geometry is written by resizeEvent. Here go the dock layout, under version 0 as the
    // constructor's restoreState reads it, and the two window states.
    settings.setValue("windowState", saveState(0));
    settings.setValue("maximized", bool(windowState() & Qt::WindowMaximized));
    settings.setValue("fullscreen", bool(windowState() & Qt::WindowFullScreen));
    settings.endGroup();
    QWidget::closeEvent(event);
}

void MainWindow::OnFocusChanged(QWidget* old, QWidget* now)
{
    // Focus moving within one group keeps the current action open. Any other move, including one
    // to or from no widget, stops the next edit from merging into it.
    if (old && now && mFocusGroups.contains(old) && mFocusGroups.contains(now) &&
        mFocusGroups.value(old) == mFocusGroups.value(now))
        return;
    if (mpPainter)
        if (Actions* actions = mpPainter->GetActions())
            actions->ForbidMergeIntoCurrentAction();
}

void MainWindow::OnDpiChanged()
{
    const int dpi = DpiManager::Instance().GetEffectiveDpi();
    // 1/32 and 5/32 of the effective DPI, each at least 1. At 96, m is 3 and l is 15; at 120, m is
    // round(3.75) = 4 and l is round(18.75) = 19.
    const int m = std::max(1, round_half_away(float(dpi) * 0.03125f));
    const int l = std::max(1, round_half_away(float(dpi) * 0.15625f));
    for (QDockWidget* dock : mDocks) {
        if (QWidget* content = dock->widget())
            content->setContentsMargins(m, m, m, m);
        if (auto* bar = qobject_cast<TitlebarWidget*>(dock->titleBarWidget()))
            bar->SetContentsMargins(l, m, m, m);
    }
}

void MainWindow::OnProcessingStart()
{
    QPointer<MainWindow> self(this);
    // The cursor and the canvas are touched only in the GUI thread, and the QPointer drops the
    // call once the window has gone.
    exec_in_gui_thread(
        [self] {
            if (!self)
                return;
            // Only the outermost start saves the cursor; nested work leaves it to that one.
            if (self->mProcessingDepth++ > 0)
                return;
            self->mCanvasCursorBeforeProcessing = self->mpCanvas->ShowCursorGet();
            self->mpCanvas->ShowCursorSet(false);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        },
        "");
}

void MainWindow::OnProcessingEnd()
{
    QPointer<MainWindow> self(this);
    exec_in_gui_thread(
        [self] {
            // An end without a start is ignored, so the depth never goes below zero.
            if (!self || self->mProcessingDepth == 0)
                return;
            // With two nested starts and two ends, the cursor comes back only at the second end,
            // to the canvas state the first start saved.
            if (--self->mProcessingDepth > 0)
                return;
            QApplication::restoreOverrideCursor();
            self->mpCanvas->ShowCursorSet(self->mCanvasCursorBeforeProcessing);
        },
        "");
}

void MainWindow::PainterCoreInitialized()
{
    StageTimer timer(kSource, "PainterCoreInitialized");
    // Set first: from now on keys may reach the canvas (KeyGoesToItsWidget), and
    // RequirePainterCoreInitialized runs its function at once.
    mPainterCoreInitialized = true;
    // The field editor exists before the panels bind: they register on it as they do.
    WireFieldEditor();
    // The docked panels reach the painter core from now on; they bind to the artwork already set up.
    for (QWidget* panel : {mpPanelControls, mpPanelNavigator, mpPanelParameters, mpPanelContrast,
                           mpPanelFilters, mpPanelModifiers})
        if (panel->metaObject()->indexOfMethod("SetPainter(PainterQtInterface*)") >= 0) {
            // Only panels that declare SetPainter(PainterQtInterface*) are called, and then all
            // three methods in this order.
            QMetaObject::invokeMethod(panel, "SetPainter", Q_ARG(PainterQtInterface*, mpPainter));
            QMetaObject::invokeMethod(panel, "PainterInitializationFinished");
            QMetaObject::invokeMethod(panel, "ArtworkInitializationFinished");
        }
    if (mpTimelineDock) {
        // The timeline had the painter from the constructor; it is set again before the timeline
        // hears that the core is ready.
        mpTimelineDock->SetPainter(mpPainter);
        mpTimelineDock->PainterInitializationFinished();
    }
    // Null when there is no painter, and each step below checks for that.
    Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr;
    // Nothing done while wiring (recovery, start-up file, waiting functions) is undoable; the guard
    // turns undo back on also when a step throws.
    if (actions)
        actions->CreateNewActions(false);
    ScopedGuard undoBack([actions] {
        if (actions)
            actions->CreateNewActions(true);
    });
    QPointer<MainWindow> self(this);
    // Every action added from now on calls OnActionAdded, registered for the window's thread,
    // which marks the artwork unsaved.
    if (actions)
        actions->AddCallback(thread(), [self](Action*) {
            if (self)
                self->OnActionAdded();
        });
    timer.Stage(1);
    ProgramPanels const& panels = program_panels();
    const char* stages[] = {"2", "2b", "2c", "2d", "2e", "2f"};
    QWidget* controlPanels[] = {mpPanelControls,  mpPanelNavigator, mpPanelParameters,
                                mpPanelContrast,  mpPanelFilters,   mpPanelModifiers};
    // The panels finished their set-up above, once: it makes their undo handlers anew.
    for (int i = 0; i < 6; ++i) {
        // painterReady goes to the six control panels in this order; the layers panel and then the
        // palette follow after them.
        if (panels.painterReady)
            panels.painterReady(controlPanels[i], mpPainter);
        Q_UNUSED(stages);
        timer.Stage(i + 2);
    }
    mpPanelLayers->SetPainter(mpPainter);
    mpPanelLayers->PainterInitializationFinished();
    mpPanelLayers->ArtworkInitializationFinished();
    timer.Stage(8);
    if (panels.painterReady)
        panels.painterReady(mpPanelGradients, mpPainter);
    if (mpPanelGradients->metaObject()->indexOfMethod("PainterInitializationFinished()") >= 0)
        QMetaObject::invokeMethod(mpPanelGradients, "PainterInitializationFinished");
    WireBrushPresets();
    timer.Stage(9);
    // The dialogs made in createDialogs get the painter only now; the publish dialog already took
    // it at construction.
    if (mpDialogExportSvg)
        mpDialogExportSvg->SetPainter(mpPainter);
    if (mpDialogPreferences)
        mpDialogPreferences->SetPainter(mpPainter);
    if (mpDialogEffectGlow)
        mpDialogEffectGlow->SetPainter(mpPainter);
    if (mpDialogEffectBlur)
        mpDialogEffectBlur->SetPainter(mpPainter);
    if (mpDialogPolygonFiller)
        mpDialogPolygonFiller->SetPainter(mpPainter);
    SetCurrentFilename("");
    timer.Stage(10);
    // Each change of the current layer rewires the Tint and Glow check marks to that layer's
    // switches.
    if (LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr)
        layers->AddCurrentLayerChangedCallback(
            thread(),
            [self](int id) {
                if (self)
                    self->WireCurrentLayer(id);
            },
            true);
    timer.Stage(11);
    // Recovery comes before the start-up file; when it recovers, mRecovering keeps the file from
    // replacing the recovered artwork.
    OfferAutoSaveRecovery();
    // A recovered artwork is not given up for the file named at start.
    if (!mStartupFile.isEmpty() && !mRecovering) {
        if (auto* painter = dynamic_cast<Painter*>(mpPainter)) {
            // The fresh artwork counts as saved before the file opens, so it is not held as
            // unsaved work.
            painter->SetArtworkSaved(true);
            painter->SetSavedState(true);
        }
        OpenArtwork(mStartupFile);
    }
    // A file the system asked for is among the waiting functions (Application::OpenFile).
    mDelayedEvents.Process();
}

void MainWindow::PainterArtworkInitialized()
{
    StageTimer timer(kSource, "PainterArtworkInitialized");
    // The layers panel first, then each of the six control panels that declares the method.
    mpPanelLayers->ArtworkInitializationFinished();
    for (QWidget* panel : {mpPanelControls, mpPanelNavigator, mpPanelParameters, mpPanelContrast,
                           mpPanelFilters, mpPanelModifiers})
        if (panel->metaObject()->indexOfMethod("ArtworkInitializationFinished()") >= 0)
            QMetaObject::invokeMethod(panel, "ArtworkInitializationFinished");
    // The field editor's guidelines follow the artwork's size.
    if (mFieldEditor.artworkInitialized)
        mFieldEditor.artworkInitialized();
    // Flushed at once, so the line shows even when standard output is buffered, as it is when
    // piped.
    std::printf("PainterArtworkInitialized()\n");
    std::fflush(stdout);
    timer.Stage(1);
}

void MainWindow::StartPeriodicUpdate()
{
    mpCanvas->StartPeriodicUpdate();
}

void MainWindow::SplashScreenOnClose()
{
    // Cleared before the waiting event runs, so an update popup it brings is shown at once instead
    // of waiting again in OnGotUpdate.
    mpCanvas->mSplashScreenOpen = false;
    mSplashDelayedEvent.Process();
}

void MainWindow::WireBrushPresets()
{
    // Without a brush presets panel nothing is wired.
    if (!mpPanelBrushPresets)
        return;
    mpPanelBrushPresets->SetPainter(mpPainter);
    mpPanelBrushPresets->PainterInitializationFinished();
    ProgramPanels const& panels = program_panels();
    if (panels.currentGradient)
        mpPanelBrushPresets->SetGradientForNewPresets(panels.currentGradient(mpPanelGradients));
    // New presets carry the palette's gradient, not a single colour.
    mpPanelBrushPresets->SetBasicColorPredicate([] { return false; });
    // By name: the palette panel is the program's, and its slots are all the window knows of it.
    connect(mpPanelBrushPresets, SIGNAL(ChangeBasicColor(ColorAuc)), mpPanelGradients, SLOT(SetBasicColor(ColorAuc)));
    connect(mpPanelBrushPresets, SIGNAL(ChangeGradient(Gradient)), mpPanelGradients, SLOT(SetGradient(Gradient)));
    if (mpPainter)
        connect(mpPainter, SIGNAL(DrawingBrushIconModeChanged(bool)), mpPanelBrushPresets, SLOT(setDisabled(bool)));
    // The icon controls' Save stores the new preset with the icon drawn on their canvas.
    if (GuiNewBrushIcon* icon = mpCanvas ? mpCanvas->GetNewBrushIcon() : nullptr)
        connect(icon, &GuiNewBrushIcon::SaveRequested, mpPanelBrushPresets, &PanelBrushPresets::SaveNewBrush,
                Qt::UniqueConnection);
}

void MainWindow::DontShowNewArtworkDialogAtStartup()
{
    mShowNewArtworkAtStartup = false;
}

// ---- keys --------------------------------------------------------------------------------------

bool MainWindow::IsKeyForFocusedWidget(QKeyEvent* event)
{
    return is_key_for_focused_widget(event, QApplication::focusWidget(), mWidgetNavigationKeys);
}

// True lets the key go to its widget: before the painter core is ready, under a modal dialog or
// popup, or when the focused widget navigates with it.
bool MainWindow::KeyGoesToItsWidget(QKeyEvent* event)
{
    // An open menu or other popup takes the keys first, as a modal dialog does: Escape closes it
    // and the arrows move in it, never on the artwork behind it.
    return !mPainterCoreInitialized || QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
           IsKeyForFocusedWidget(event);
}

bool MainWindow::OnKeyPress(QKeyEvent* event)
{
    // False tells the caller the key was not taken, so it goes on to its widget.
    if (KeyGoesToItsWidget(event))
        return false;
    // Every step below runs even when a keyboard action took the key.
    bool handled = mpKeyboardManager && mpKeyboardManager->OnKeyPress(event);
    const int key = event->key();
    Editor* editor = mpCanvas ? mpCanvas->GetEditor() : nullptr;
    EditorPath* path = editor ? editor->GetEditedPath() : nullptr;
    // Control held turns the vector editor's point dragging into adding and removing points.
    int newMode = 0;
    // The stash answers from whether a path is edited and from the editor's mode, and writes the
    // mode to switch to.
    if (key == Qt::Key_Control && editor && mEditorControlStash.Press(path != nullptr, editor->GetMode(), &newMode)) {
        editor->SetMode(newMode);
        editor->ApplyPointSelection();
        editor->mHoveredPoint = -1;
        handled = true;
    }
    ScalableImage* placed = mpCanvas ? mpCanvas->GetScalableImage() : nullptr;
    // Applies only in editor modes 5 and 6 with a path, and not while a picture is being placed;
    // after any key here the canvas takes the focus.
    if (path && !(placed && placed->IsActive()) && (editor->GetMode() == 5 || editor->GetMode() == 6)) {
        // The arrows nudge the handle box of the path or of its strands.
        const QPoint step = nudge_offset(key, event->modifiers());
        if (!step.isNull()) {
            editor->NudgeBox(float(step.x()), float(step.y()));
            handled = true;
        }
        mpCanvas->setFocus(Qt::OtherFocusReason);
    }
    if (placed && placed->IsActive()) {
        Painter* painter = mpCanvas->GetPainter();
        if (key == Qt::Key_Escape) {
            // Cancels the placing and nothing else: the colour picker's basic colour stays.
            painter->CancelScalableImage();
            mpCanvas->setFocus(Qt::OtherFocusReason);
            event->accept();
            // Escape returns here, so none of the checks below see it, and a drawn icon, a
            // drawing, the colour picker and full screen are all left as they are.
            return true;
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            painter->PlaceScalableImage();
            handled = true;
        } else if (key == Qt::Key_Control) {
            placed->SetControlHeld(true);
            handled = true;
        }
        // The arrows move the picture with its handles; after any key the canvas has the focus.
        const QPoint step = nudge_offset(key, event->modifiers());
        if (!step.isNull()) {
            placed->Nudge(float(step.x()), float(step.y()));
            mpCanvas->update();
            handled = true;
        }
        mpCanvas->setFocus(Qt::OtherFocusReason);
    }
    // A handled key is consumed, and the checks below may consume one that nothing has handled
    // yet.
    bool consumed = handled;
    GuiNewBrushIcon* icon = mpCanvas ? mpCanvas->GetNewBrushIcon() : nullptr;
    const bool drawingIcon = icon && icon->IsActive();
    // The icon's Escape and Enter come before the general Escape, so while an icon is drawn Escape
    // only cancels it.
    if (key == Qt::Key_Escape && drawingIcon) {
        icon->Cancel();
        consumed = true;
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && drawingIcon) {
        icon->Save();
        consumed = true;
    } else if (key == Qt::Key_Escape) {
        Painter* painter = mpCanvas ? mpCanvas->GetPainter() : nullptr;
        // A drawing in progress is finished first.
        if (painter && painter->IsToolDrawing())
            mpCanvas->FinishDrawing();
        ToolManager* tools = painter ? painter->GetToolManager() : nullptr;
        // The picker's reset runs through the painter's ExecKeepState rather than in this thread.
        if (tools && tools->GetCurrentToolId() == ToolId::PICK_COLOR)
            painter->ExecKeepState(
                [painter] {
                    if (BrushPickColor* picker = painter->GetBrushPickColor())
                        picker->ResetBasicColor();
                },
                "");
        // Escape also leaves full screen and shows a hidden menu bar.
        if (windowState() & Qt::WindowFullScreen)
            ToggleFullscreen();
        if (mpMenuBar && mpMenuBar->isHidden())
            mpMenuBar->show();
        consumed = true;
    } else if (key == Qt::Key_Tab && !event->isAutoRepeat()) {
        TogglePanels();
        consumed = true;
    }
    if (consumed)
        event->accept();
    return consumed;
}

bool MainWindow::OnShortcutOverride(QKeyEvent* event)
{
    // Read at every press: the user may have given undo and redo other keys.
    std::vector<QKeySequence> undoKeys;
    for (QAction* action : {mpActionUndo, mpActionRedo})
        if (action)
            for (QKeySequence const& key : action->shortcuts())
                undoKeys.push_back(key);
    switch (shortcut_override_rule(event, QApplication::activePopupWidget() != nullptr,
                                   QApplication::focusWidget(), undoKeys)) {
    // Accepting a ShortcutOverride sends the key to the focused widget as a press and keeps the
    // shortcut from firing. Ignoring it lets the shortcut run. DELIVER returns false and leaves
    // the key to Qt's normal handling.
    case ShortcutOverrideRule::KEEP_KEY:
        event->accept();
        return true;
    case ShortcutOverrideRule::RUN_SHORTCUT:
        event->ignore();
        return true;
    case ShortcutOverrideRule::DELIVER:
        break;
    }
    return false;
}

bool MainWindow::OnKeyRelease(QKeyEvent* event)
{
    if (KeyGoesToItsWidget(event))
        return false;
    bool handled = mpKeyboardManager && mpKeyboardManager->OnKeyRelease(event);
    Editor* editor = mpCanvas ? mpCanvas->GetEditor() : nullptr;
    int newMode = 0;
    // Only a mode that Control itself switched to comes back when it is let go.
    if (event->key() == Qt::Key_Control && editor &&
        mEditorControlStash.Release(editor->GetEditedPath() != nullptr, editor->GetMode(), event->isAutoRepeat(),
                                    &newMode)) {
        editor->SetMode(newMode);
        handled = true;
    }
    ScalableImage* placed = mpCanvas ? mpCanvas->GetScalableImage() : nullptr;
    // Repeated releases arrive while Control is still down; only the real release ends the held
    // state.
    if (placed && placed->IsActive() && event->key() == Qt::Key_Control && !event->isAutoRepeat()) {
        placed->SetControlHeld(false);
        handled = true;
    }
    if (handled)
        event->accept();
    return handled;
}

// ---- geometry ----------------------------------------------------------------------------------

void MainWindow::resizeEvent(QResizeEvent*)
{
    // The window is read and the settings written here, in the GUI thread; only the fit, which
    // reads the view's zoom, runs in the painter thread.
    Painter* painter = mpCanvas ? mpCanvas->GetPainter() : nullptr;
    const WindowResizePlan plan =
        plan_window_resize(mWasMaximized, windowState(), painter && painter->GetViewport());
    // The constructor's restoreGeometry reads this value back.
    if (plan.storeGeometry) {
        Settings settings;
        settings.beginGroup("mainwindow");
        settings.setValue("geometry", saveGeometry());
        settings.endGroup();
    }
    // Renewed on every resize, so the next plan compares against this state.
    mWasMaximized = plan.wasMaximized;
    if (painter && (plan.fit || plan.fitIfZoomedOut)) {
        painter->ExecKeepState(
            [painter, plan] {
                Viewport* viewport = painter->GetViewport();
                if (!viewport)
                    return;
                float scale = 1.0f;
                {
                    // The transform is shared between threads and is read only under the
                    // viewport's lock.
                    QMutexLocker lock(viewport->GetMutex().GetMutex());
                    scale = viewport->mTransform.mScaleX;
                }
                // fitIfZoomedOut fits only below full size, so a scale of 0.5 fits and 2.0 stays.
                if (plan.fit || scale < 1.0f)
                    viewport->FitToWindow();
            },
            "");
    }
    // The canvas redraws at its new size whether or not the view was fitted.
    if (mpCanvas)
        mpCanvas->ForceUpdate();
}

void MainWindow::moveEvent(QMoveEvent*)
{
    std::vector<QRect> rects;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        rects.push_back(screen->virtualGeometry());
    // The screen holding the window's centre gives the DPI; when the centre is on no screen (index
    // below 0) the DPI stays.
    const int index = screen_index_at(geometry().center(), rects);
    // SetDpi notifies only on a change, so moves within one screen change nothing.
    if (index >= 0)
        DpiManager::Instance().SetDpi(float(screens[index]->logicalDotsPerInch()));
}

// ---- commands ----------------------------------------------------------------------------------

void MainWindow::SetTiling()
{
    // The one-frame image belongs to the painter thread (its renders read the flag): the switch
    // runs there. Undo and redo already call from there.
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    // Without a Painter there is no one-frame image, and the switch runs here at once.
    if (!painter || QThread::currentThread() == painter->thread()) {
        SwitchTilingInPainterThread();
        return;
    }
    painter->AddBeforeMainLoopEvent([this] { SwitchTilingInPainterThread(); }, true);
}

void MainWindow::OpenHelp()
{
    // The manual is looked for in Documents beside the program; a missing one is reported with its
    // path.
    open_on_desktop(application_dir_path() + "/Documents/" + manual_file_name(),
                    tr("The manual is not installed: %1 does not exist."));
}
void MainWindow::ShowTutorial()
{
    if (mpDialogTutorial->HasPages())
        mpDialogTutorial->Display();
    else
        show_info(tr("The tutorial is not installed: %1 holds no pages.")
                      .arg(QDir::toNativeSeparators(mpDialogTutorial->GetPagesFolder())));
}
void MainWindow::ToggleFullscreen()
{
    // XOR flips only full screen; maximized and the other states stay.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
}
void MainWindow::TurnDotsOnOff()
{
    mpCanvas->ShowDotsSet(!mpCanvas->ShowDotsGet());
}
void MainWindow::TurnCursorOnOff()
{
    mpCanvas->ShowCursorSet(!mpCanvas->ShowCursorGet());
}
void MainWindow::OnLayersCountChanged()
{
    // Any change in the layer count enables Import; nothing here disables it.
    QPointer<QAction> import(mpActionImport);
    exec_in_gui_thread(
        [import] {
            if (import)
                import->setEnabled(true);
        },
        "");
}
void MainWindow::ShowBrushesFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(data_location()));
}
void MainWindow::OnRenderButtonToggled(bool on)
{
    if (mpActionRenderImage) {
        // The panel's switch and the menu entry must not echo each other.
        const bool blocked = mpActionRenderImage->blockSignals(true);
        mpActionRenderImage->setChecked(on);
        mpActionRenderImage->blockSignals(blocked);
    }
}
void MainWindow::OnRenderAnimToggled(bool on)
{
    if (mpActionRenderAnimation) {
        const bool blocked = mpActionRenderAnimation->blockSignals(true);
        mpActionRenderAnimation->setChecked(on);
        mpActionRenderAnimation->blockSignals(blocked);
    }
}
void MainWindow::OnPreferencesAccepted()
{
    // Tooltips that show keys are rebuilt in the panels, the layers panel and the timeline, and
    // the field editor's guidelines follow the accepted preferences.
    for (QWidget* panel : {mpPanelControls, mpPanelNavigator})
        if (panel && panel->metaObject()->indexOfMethod("UpdateToolTips()") >= 0)
            QMetaObject::invokeMethod(panel, "UpdateToolTips");
    if (mpPanelLayers)
        mpPanelLayers->UpdateShortcutTooltips();
    if (mpTimelineDock)
        mpTimelineDock->UpdateToolTips();
    if (mFieldEditor.updateGuidelines)
        mFieldEditor.updateGuidelines();
}
namespace
{
// The light field's target count, which a final render sets for its frames; null without one.
ParameterInt* render_target(PainterQtInterface* painter)
{
    LayerManager* layers = painter ? painter->GetLayerManager() : nullptr;
    Layer* lightField = layers ? layers->GetLayerByType(LayerType::Enum(3)) : nullptr;
    ProgramPanels const& panels = program_panels();
    if (!lightField || !panels.lightFieldParameter)
        return nullptr;
    // A parameter of any type other than ParameterInt gives null.
    return dynamic_cast<ParameterInt*>(panels.lightFieldParameter(lightField, LightFieldParameter::TARGET_ITERATIONS));
}

// Sets the count a final render renders each frame to, and puts the user's back after it. Neither
// is the user's edit: no undo step (the panel's step would take the count back and mark the
// artwork changed), and the panel's next step starts from the value set here.
void set_render_target(PainterQtInterface* painter, int value)
{
    ParameterInt* target = render_target(painter);
    if (!target)
        return;
    if (RangeMap* range = target->GetRangeMap())
        value = std::max(int(range->mOutMin), std::min(int(range->mOutMax), value));
    if (target->GetValue() == value)
        return;
    Actions_CreateNewActions_ScopedGuard noUndo(painter->GetActions());
    // The render reads the count in the painter thread under its table's lock.
    write_under_table_lock(target, [target, value] { target->SetValue(value); });
}
} // namespace

void MainWindow::OnFinalRenderFinished()
{
    // The range, the sample factor and the flag come back whatever the layers are; only the
    // target iterations need the light-field layer. The end of render mode may have put them
    // back already.
    Animation* animation = Animation::Instance();
    // Acts only while a final render's state is saved. SaveStateBeforeFinalRender sets the flag
    // and the end of this function clears it, so a second call does nothing.
    if (!animation->mFinalRenderRunning.load())
        return;
    animation->SetMin(mSavedRangeMin);
    animation->SetMax(mSavedRangeMax);
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    // Runs even when the light field has gone; set_render_target then changes nothing.
    set_render_target(mpPainter, mSavedTargetIterations);
    // Setting the factor starts the render over: only a changed factor is put back.
    if (Canvas* canvas = painter ? painter->GetCanvas() : nullptr) {
        float factor = 1.0f;
        {
            // The factor is read under the canvas's lock, because the painter thread writes it.
            QMutexLocker lock(canvas->GetMutex().GetMutex());
            factor = canvas->GetSampleFactor();
        }
        if (factor != mSavedSampleFactor)
            painter->SetSampleFactor(mSavedSampleFactor);
    }
    // Cleared last, after everything is back.
    animation->mFinalRenderRunning = false;
}
void MainWindow::OnRenderModeChanged(bool rendering)
{
    mRenderMode = rendering;
    // The target iterations come back before the panel switches the render of the picture on
    // again, so that render goes on towards the target the user had.
    if (!rendering)
        OnFinalRenderFinished();
    // A panel that declares SetDisabled(bool) handles it itself; otherwise the widget is disabled
    // as a whole.
    if (mpPanelControls->metaObject()->indexOfMethod("SetDisabled(bool)") >= 0)
        QMetaObject::invokeMethod(mpPanelControls, "SetDisabled", Q_ARG(bool, rendering));
    else
        mpPanelControls->setDisabled(rendering);
    for (QWidget* panel : {mpPanelGradients, mpPanelContrast, mpPanelParameters, mpPanelFilters,
                           mpPanelModifiers, static_cast<QWidget*>(mpPanelLayers)})
        panel->setDisabled(rendering);
    // File, Edit, Scene and Filter; View, Window and Help stay usable.
    QList<QMenu*> menus;
    for (QAction* entry : mpMenuBar->actions())
        if (entry->menu())
            menus.append(entry->menu());
    // By position: the first four menus of the bar, in the order createMenu adds them.
    for (int i = 0; i < menus.size() && i < 4; ++i) {
        menus[i]->setDisabled(rendering);
        // The actions' shortcuts are application-wide, so disabling the menu alone would leave the
        // keys working; each action is disabled as well.
        for (QAction* action : menus[i]->actions())
            action->setEnabled(!rendering);
    }
}
void MainWindow::LockOnGuides()
{
    // Both the getter and the setter are needed, or the command does nothing.
    if (!mFieldEditor.lockOnGuides || !mFieldEditor.setLockOnGuides)
        return;
    mFieldEditor.setLockOnGuides(!mFieldEditor.lockOnGuides());
    // The check mark is read back from the editor, so it follows the editor rather than the click.
    UpdateSnapToGridAction();
}
void MainWindow::CropPicture()
{
    if (!mFieldEditor.cropMode || !mFieldEditor.setCropMode)
        return;
    mFieldEditor.setCropMode(!mFieldEditor.cropMode());
    // As with snapping, the mark shows the mode the editor now reports.
    if (mpActionCrop)
        mpActionCrop->setChecked(mFieldEditor.cropMode());
}
void MainWindow::OnRemove()
{
    QWidget* focus = QApplication::focusWidget();
    const bool canvasFocus = mpCanvas && focus == mpCanvas;
    const bool timelineFocus = mpTimelineDock && mpTimelineDock->HasFocus();
    ProgramPanels const& panels = program_panels();
    const bool editable = panels.fieldSelectionEditable && panels.fieldSelectionEditable(mpPainter);
    const bool keyframes = mpTimelineDock && mpTimelineDock->HasSelectedKeyframes();
    // choose_remove_target picks one outcome from the render mode, which widget has the focus,
    // whether the field selection is editable and whether keyframes are selected.
    switch (choose_remove_target(mRenderMode, canvasFocus, timelineFocus, editable, keyframes)) {
    case RemoveTarget::NOTHING:
        return;
    case RemoveTarget::CLEAR_LAYER:
        if (auto* painter = dynamic_cast<Painter*>(mpPainter))
            painter->ExecKeepState([painter] { painter->ClearCurrentLayer(); }, "ClearCurrentLayer");
        return;
    case RemoveTarget::REMOVE_KEYFRAMES:
        mpTimelineDock->RemoveKeyframes();
        return;
    case RemoveTarget::DELETE_FIELDS:
        // In the painter thread, which renders from the fields, as the editor's other commands.
        if (panels.deleteFields) {
            PainterQtInterface* painter = mpPainter;
            auto remove = panels.deleteFields;
            exec_keep_state_gui_held(painter, [painter, remove] { remove(painter); }, "DeleteFields");
        }
        return;
    }
}
void MainWindow::DialogPolygonFillerAccepted() {}
void MainWindow::DialogExportSvgAccepted() {}

// ---- dialogs -----------------------------------------------------------------------------------

void MainWindow::createDialogs()
{
    StageTimer timer(kSource, "createDialogs");
    mpDialogNewArtwork = new DialogNewArtwork(this);
    connect(mpDialogNewArtwork, SIGNAL(accepted()), this, SLOT(DialogNewArtworkAccepted()));
    timer.Stage(1);
    mpDialogResizeArtwork = new DialogResizeArtwork(this);
    connect(mpDialogResizeArtwork, SIGNAL(accepted()), this, SLOT(DialogResizeArtworkAccepted()));
    timer.Stage(2);
    // The publish dialog takes the painter at construction; the other dialogs get it in
    // PainterCoreInitialized.
    mpDialogPublish = new DialogPublish(mpPainter, this);
    timer.Stage(3);
    mpDialogPublishPreferences = new DialogPublishPreferences(this);
    timer.Stage(4);
    mpDialogAbout = new DialogAbout(this);
    timer.Stage(5);
    mpDialogUpdateChecker = new DialogUpdateChecker(this);
    connect(mpDialogUpdateChecker, &DialogUpdateChecker::GotUpdate, this, &MainWindow::OnGotUpdate);
    timer.Stage(6);
    mpDialogFeedback = new DialogFeedback(this);
    timer.Stage(7);
    mpDialogTutorial = std::make_unique<DialogTutorial>(this);
    // The filter hands the dialog's Hide events to eventFilter, which follows the start-up
    // tutorial.
    mpDialogTutorial->installEventFilter(this);
    timer.Stage(8);
    mpDialogPolygonFiller = new DialogPolygonFiller(this);
    connect(mpDialogPolygonFiller, SIGNAL(accepted()), this, SLOT(DialogPolygonFillerAccepted()));
    timer.Stage(9);
    mpDialogPreferences = new DialogPreferences(this);
    connect(mpDialogPreferences, SIGNAL(accepted()), this, SLOT(OnPreferencesAccepted()));
    connect(mpDialogPreferences, SIGNAL(accepted()), mpPainter, SLOT(PreferencesChanged()));
    timer.Stage(10);
    mpDialogExportSvg = new DialogExportSvg(this);
    connect(mpDialogExportSvg, SIGNAL(accepted()), this, SLOT(DialogExportSvgAccepted()));
    timer.Stage(11);
    mpDialogEffectBlur = new DialogEffectBlur(this);
    mpDialogEffectGlow = new DialogEffectGlow(this);
    timer.Stage(12);

    // The artwork extension, used in the filters, the open dialog's default suffix and the default
    // save name.
    const QString ext = "hlv";
    const QString pictures = dialogs_location();
    mpFileDialogOpen =
        new QFileDialog(this, "Open", pictures,
                        tr("All supported formats (*.%1 *.png *.jpg *.bmp *.tif);;%2 Files (*.%3);;"
                           "Image Files (*.png *.jpg *.bmp *.tif)")
                            .arg(ext, app_name(), ext));
    mpFileDialogOpen->setDefaultSuffix(ext);
    mpFileDialogOpen->setAcceptMode(QFileDialog::AcceptOpen);
    connect(mpFileDialogOpen, SIGNAL(accepted()), this, SLOT(OpenDialogAccepted()));
    mpFileDialogImport =
        new QFileDialog(this, "Import", pictures, tr("Image Files (*.png *.jpg *.bmp *.tif)"));
    mpFileDialogImport->setDefaultSuffix("png");
    mpFileDialogImport->setAcceptMode(QFileDialog::AcceptOpen);
    connect(mpFileDialogImport, SIGNAL(accepted()), this, SLOT(ImportFile()));
    mpFileDialogSave =
        new QFileDialog(this, "Save as", pictures,
                        tr("%1 Files (*.%2);;PNG Image (*.png);;JPEG Image (*.jpg);;BMP Image (*.bmp);;%3")
                            .arg(app_name(), ext, "TIFF Image 8bit (*.tif)"));
    // The save dialog starts with a default artwork name in the artwork format.
    mpFileDialogSave->selectFile("HalvaneArtwork." + ext);
    mpFileDialogSave->setAcceptMode(QFileDialog::AcceptSave);
    connect(mpFileDialogSave, SIGNAL(accepted()), this, SLOT(SaveDialogAccepted()));
    mpFileDialogExport = new QFileDialog(
        this, "Export", pictures,
        tr("PNG Image (*.png);;JPEG Image (*.jpg);;BMP Image (*.bmp);;%1").arg("TIFF Image 8bit (*.tif)"));
    // The export dialog alone is window-modal and a sheet on the window.
    mpFileDialogExport->setWindowModality(Qt::WindowModal);
    mpFileDialogExport->setParent(this, Qt::Sheet);
    mpFileDialogExport->setAcceptMode(QFileDialog::AcceptSave);
    connect(mpFileDialogExport, SIGNAL(accepted()), this, SLOT(ExportDialogAccepted()));
    timer.Stage(13);
    mpDialogFinalRender = new DialogFinalRender(this);
    connect(mpDialogFinalRender, &DialogFinalRender::Accepted, this, &MainWindow::DialogFinalRenderAccepted);
    timer.Stage(14);
    // Runs after all four file dialogs exist.
    SetDialogDirsFromSettings();
    timer.Stage(15);
}

// ---- menus -------------------------------------------------------------------------------------

QAction* MainWindow::AddAction(QMenu* menu, QString const& text, char const* id,
                               QList<QKeySequence> const& keys, bool showInPref)
{
    auto* action = new QAction(text, this);
    action->setShortcuts(keys);
    // With the action also added to the window, its keys work in any of the program's windows,
    // whether the menu is shown or not.
    action->setShortcutContext(Qt::ApplicationShortcut);
    // Each action carries an id, a name without '&' and "...", and whether the preferences list
    // it.
    action->setProperty("id", QString::fromLatin1(id));
    action->setProperty("name", action_name(text));
    action->setProperty("show_in_pref", showInPref);
    menu->addAction(action);
    addAction(action);
    return action;
}

void MainWindow::createMenu()
{
    using K = QKeySequence;
    auto key = [](char const* text) { return QList<QKeySequence>{QKeySequence(QString::fromLatin1(text))}; };
    // A list with one empty sequence, so the action starts with no key.
    const QList<QKeySequence> none{QKeySequence()};
    mpMenuBar = new QMenuBar(this);
    QMenu* file = new QMenu("&File", mpMenuBar);
    QMenu* edit = new QMenu("&Edit", mpMenuBar);
    QMenu* scene = new QMenu("&Scene", mpMenuBar);
    QMenu* filter = new QMenu("Fil&ter", mpMenuBar);
    QMenu* view = new QMenu("&View", mpMenuBar);
    QMenu* window = new QMenu("&Window", mpMenuBar);
    mpMenuHelp = new QMenu("&Help", mpMenuBar);
    for (QMenu* menu : {file, edit, scene, filter, view, window, mpMenuHelp}) {
        mpMenuBar->addAction(menu->menuAction());
        connect(menu, SIGNAL(aboutToShow()), this, SLOT(OnMenuShow()));
        connect(menu, SIGNAL(aboutToHide()), this, SLOT(OnMenuHide()));
    }
    PainterQtInterface* painter = mpPainter;
    // Wraps a function so the trigger queues it to the painter thread; without a Painter the
    // trigger does nothing.
    auto inPainter = [painter](std::function<void(Painter*)> fn) {
        return [painter, fn] {
            auto* p = dynamic_cast<Painter*>(painter);
            if (p)
                p->AddBeforeMainLoopEvent([p, fn] { fn(p); }, true);
        };
    };
    auto onTrigger = [](QAction* action, std::function<void()> fn) {
        new LambdaConnectorHelper(action, SIGNAL(triggered()), std::move(fn));
    };

    connect(AddAction(file, tr("&New..."), "menuFile_new", K::keyBindings(K::New), true), SIGNAL(triggered()),
            this, SLOT(CreateNewArtwork()));
    connect(AddAction(file, tr("&Open..."), "menuFile_open", K::keyBindings(K::Open), true),
            SIGNAL(triggered()), this, SLOT(OpenArtwork()));
    QMenu* recent = new QMenu("Open &Recent", file);
    file->addMenu(recent);
    // Fifteen entries, hidden until UpdateRecentFileActions fills them; each one opens through
    // OpenRecentArtwork.
    for (int i = 0; i < 15; ++i) {
        auto* action = new QAction(this);
        action->setVisible(false);
        connect(action, SIGNAL(triggered()), this, SLOT(OpenRecentArtwork()));
        recent->addAction(action);
        mRecentFileActions.push_back(action);
    }
    connect(AddAction(file, tr("&Save"), "menuFile_save", K::keyBindings(K::Save), true), SIGNAL(triggered()),
            this, SLOT(SaveFile()));
    connect(AddAction(file, tr("Save &As..."), "menuFile_save_as", key("Ctrl+Shift+s"), true),
            SIGNAL(triggered()), this, SLOT(SaveFileAs()));
    file->addSeparator();
    mpActionImport = AddAction(file, tr("&Import Image..."), "menuFile_import", key("Ctrl+i"), true);
    connect(mpActionImport, SIGNAL(triggered()), this, SLOT(ShowImportDialog()));
    connect(AddAction(file, tr("&Export Image..."), "menuFile_export", none, true), SIGNAL(triggered()), this,
            SLOT(Export()));
    file->addSeparator();
    connect(AddAction(file, tr("P&references..."), "menuFile_preferences", key("Ctrl+,"), true),
            SIGNAL(triggered()), mpDialogPreferences, SLOT(exec()));
    file->addSeparator();
    // Quit takes the platform's Quit and Close keys as well as Ctrl+W.
    QList<QKeySequence> quitKeys = K::keyBindings(K::Quit);
    quitKeys += K::keyBindings(K::Close);
    quitKeys += key("Ctrl+w");
    // close() goes through closeEvent, which may ask about unsaved work first.
    connect(AddAction(file, tr("&Quit"), "menuFile_quit", quitKeys, false), SIGNAL(triggered()), this,
            SLOT(close()));

    mpActionUndo = AddAction(edit, tr("&Undo"), "menuEdit_undo", key("Ctrl+z"), true);
    onTrigger(mpActionUndo, inPainter([](Painter* p) { p->Undo(); }));
    mpActionRedo = AddAction(edit, tr("&Redo"), "menuEdit_redo", key("Ctrl+Shift+z"), true);
    onTrigger(mpActionRedo, inPainter([](Painter* p) { p->Redo(); }));
    edit->addSeparator();
    TimelineDock* timeline = mpTimelineDock;
    // Copy and Paste act on the timeline's keyframes when it has the focus, and on the field
    // editor otherwise.
    onTrigger(AddAction(edit, tr("&Copy field properties"), "menuEdit_copy_field_properties",
                        K::keyBindings(K::Copy), false),
              [this, timeline] {
                  if (timeline && timeline->HasFocus())
                      timeline->CopyKeyframes();
                  else
                      RunFieldCommand("menuEdit_copy_field_properties");
              });
    onTrigger(AddAction(edit, tr("&Paste field properties"), "menuEdit_paste_field_properties",
                        K::keyBindings(K::Paste), false),
              [this, timeline] {
                  if (timeline && timeline->HasFocus())
                      timeline->PasteKeyframes();
                  else
                      RunFieldCommand("menuEdit_paste_field_properties");
              });
    onTrigger(AddAction(edit, tr("&Duplicate fields"), "menuEdit_duplicate_fields", key("Ctrl+d"), true),
              [this] { RunFieldCommand("menuEdit_duplicate_fields"); });
    edit->addSeparator();
    onTrigger(AddAction(edit, tr("&Select all fields"), "menuEdit_select_all_fields",
                        K::keyBindings(K::SelectAll), false),
              [this] { RunFieldCommand("menuEdit_select_all_fields"); });

    connect(AddAction(scene, tr("Scene &Settings..."), "menuTools_canvas", key("Ctrl+e"), true),
            SIGNAL(triggered()), this, SLOT(ResizeArtwork()));
    scene->addSeparator();
    auto checkable = [](QAction* action, bool on) {
        action->setCheckable(true);
        action->setChecked(on);
        return action;
    };
    mpActionEdit = checkable(AddAction(scene, tr("&Edit"), "menuTools_edit", key("e"), true), false);
    connect(mpActionEdit, SIGNAL(triggered()), mpPanelControls, SLOT(SwitchKestraEdit()));
    QAction* random = AddAction(scene, tr("Ran&dom"), "menuTools_random", none, true);
    connect(random, SIGNAL(triggered()), mpPanelControls, SLOT(on_buttonKestraRandom_clicked()));
    scene->addSeparator();
    mpActionSnapToGrid =
        checkable(AddAction(scene, tr("Snap to &Grid"), "menuEdit_lock_on_guides", none, true), false);
    connect(mpActionSnapToGrid, SIGNAL(triggered()), this, SLOT(LockOnGuides()));
    mpActionCrop = checkable(AddAction(scene, tr("Cr&op"), "menuEdit_crop", none, true), false);
    connect(mpActionCrop, SIGNAL(triggered()), this, SLOT(CropPicture()));
    scene->addSeparator();
    // Render Image starts checked, and OnRenderButtonToggled keeps it in step with the panel's
    // switch.
    mpActionRenderImage =
        checkable(AddAction(scene, tr("&Render Image"), "menuTools_render", none, true), true);
    connect(mpActionRenderImage, SIGNAL(triggered()), mpPanelControls, SLOT(SwitchKestraRender()));
    mpActionRenderAnimation =
        checkable(AddAction(scene, tr("Render &Animation"), "menuTools_render_anim", none, true), false);
    connect(mpActionRenderAnimation, SIGNAL(triggered()), mpPanelControls, SLOT(SwitchKestraRenderAnim()));
    scene->addSeparator();
    QPointer<MainWindow> self(this);
    // The dialog opens only while the window exists.
    onTrigger(AddAction(scene, tr("&Final Render"), "menuTools_render_final", none, true), [self] {
        if (self && self->mpDialogFinalRender)
            self->mpDialogFinalRender->exec();
    });

    mpActionTint = checkable(AddAction(filter, tr("&Tint"), "menuFilter_tint", none, true), false);
    connect(mpActionTint, SIGNAL(triggered()), mpPanelFilters, SLOT(SwitchTint()));
    mpActionGlow = checkable(AddAction(filter, tr("&Glow"), "menuFilter_glow", none, true), false);
    connect(mpActionGlow, SIGNAL(triggered()), mpPanelFilters, SLOT(SwitchGlow()));
    filter->addSeparator();
    mpActionTile = checkable(AddAction(filter, tr("Ti&le"), "menuFilter_tile", none, true), false);
    connect(mpActionTile, SIGNAL(triggered()), this, SLOT(SetTiling()));

    // Runs a Viewport member function in the painter thread, on the viewport it has at that time,
    // if any.
    auto inViewport = [inPainter](void (Viewport::*change)()) {
        return inPainter([change](Painter* p) {
            if (Viewport* viewport = p->GetViewport())
                (viewport->*change)();
        });
    };
    onTrigger(AddAction(view, tr("Zoom &In"), "menuView_zoom_in", key("+"), true),
              inViewport(&Viewport::ZoomIn));
    onTrigger(AddAction(view, tr("Zoom &Out"), "menuView_zoom_out", key("-"), true),
              inViewport(&Viewport::ZoomOut));
    onTrigger(AddAction(view, tr("Zoom &100%"), "menuView_zoom_100", key("0"), true),
              inViewport(&Viewport::Zoom100));
    onTrigger(AddAction(view, tr("&Fit to Screen"), "menuView_zoom_fit", key("."), true),
              inViewport(&Viewport::FitToWindow));

    // Eight panel docks appear in the Window menu in this order, with the timeline after them.
    const std::pair<QWidget*, char const*> toggles[] = {
        {mpPanelControls, "menuWindow_panel_controls"},   {mpPanelParameters, "menuWindow_panel_parameters"},
        {mpPanelModifiers, "menuWindow_panel_modifiers"}, {mpPanelContrast, "menuWindow_panel_contrast"},
        {mpPanelFilters, "menuWindow_panel_filters"},     {mpPanelNavigator, "menuWindow_panel_navigator"},
        {mpPanelGradients, "menuWindow_panel_gradients"}, {mpPanelLayers, "menuWindow_panel_layers"},
    };
    auto addToggle = [this, window](QDockWidget* dock, char const* id) {
        // The dock's own toggle action is used, so its check mark follows the dock however it is
        // opened or closed.
        QAction* action = dock->toggleViewAction();
        action->setProperty("id", QString::fromLatin1(id));
        action->setProperty("name", dock->windowTitle());
        action->setProperty("show_in_pref", true);
        window->addAction(action);
        addAction(action);
    };
    for (auto const& toggle : toggles)
        if (auto* dock = qobject_cast<QDockWidget*>(toggle.first->parentWidget()))
            addToggle(dock, toggle.second);
    addToggle(mpTimelineDock, "menuWindow_panel_timeline");
    window->addSeparator();
    QAction* stayOnTop =
        checkable(AddAction(window, tr("&Stay on top"), "menuWindow_stay_on_top", none, true), false);
    connect(stayOnTop, SIGNAL(triggered()), this, SLOT(StayOnTop()));

    connect(AddAction(mpMenuHelp, tr("&Help"), "menuHelp_help", K::keyBindings(K::HelpContents), true),
            SIGNAL(triggered()), this, SLOT(OpenHelp()));
    connect(AddAction(mpMenuHelp, tr("&Send Feedback..."), "menuHelp_feedback", none, true),
            SIGNAL(triggered()), mpDialogFeedback, SLOT(exec()));
    connect(AddAction(mpMenuHelp, tr("Halvane &Website"), "menuHelp_website", none, true),
            SIGNAL(triggered()), mpDialogAbout, SLOT(on_buttonWebsite_clicked()));
    connect(AddAction(mpMenuHelp, tr("Intro &Tutorial"), "menuHelp_tutorial", none, true), &QAction::triggered,
            this, &MainWindow::ShowTutorial);
    connect(AddAction(mpMenuHelp, tr("&About Halvane"), "menuHelp_about", none, false), SIGNAL(triggered()),
            mpDialogAbout, SLOT(exec()));
    mpMenuHelp->addSeparator();
    connect(AddAction(mpMenuHelp, tr("&Show Library Folder..."), "menuHelp_show_sys_folder", none, true),
            SIGNAL(triggered()), this, SLOT(ShowBrushesFolder()));
    setMenuBar(mpMenuBar);
}

void MainWindow::OnMenuShow()
{
    // On Windows XP and older the canvas pauses its periodic update while a menu is open.
    if (is_windows_xp_or_older() && mpPainter)
        mpCanvas->StopPeriodicUpdate();
}

void MainWindow::OnMenuHide()
{
    if (is_windows_xp_or_older() && mpPainter)
        mpCanvas->StartPeriodicUpdate();
}

void MainWindow::StayOnTop()
{
    // Changing the window flags hides the window, and show brings it back.
    setWindowFlags(windowFlags() ^ Qt::WindowStaysOnTopHint);
    show();
}

void MainWindow::HideAndShowMenuBars()
{
    QPointer<MainWindow> self(this);
    exec_in_gui_thread(
        [self] {
            // Flipped in the GUI thread, whatever thread calls.
            if (self && self->mpMenuBar)
                self->mpMenuBar->setVisible(!self->mpMenuBar->isVisible());
        },
        "");
}

void MainWindow::ShowMenuBars()
{
    mpMenuBar->show();
}

// ---- update notice, wiring and commands ------------------------------------------------------

void MainWindow::OnGotUpdate(DialogUpdateCheckerMode::Enum mode)
{
    if (!mpMenuHelp)
        return;
    const QString text = mpDialogUpdateChecker->GetMenuItemText(mode);
    // Each mode keeps its own Help entry.
    QAction*& entry = mode == DialogUpdateCheckerMode::UPGRADE ? mpActionUpgrade : mpActionUpdate;
    // An empty text leaves the menu as it is, though the popup may still show below.
    if (!text.isEmpty()) {
        if (entry) {
            entry->setText(text);
            // One entry, one connection: a later notice renews it.
            disconnect(entry, SIGNAL(triggered()), nullptr, nullptr);
        } else {
            // The first entry of each mode comes after a separator of its own.
            mpMenuHelp->addSeparator();
            entry = new QAction(text, this);
            mpMenuHelp->addAction(entry);
        }
        connect(entry, SIGNAL(triggered()), mpDialogUpdateChecker,
                mode == DialogUpdateCheckerMode::UPGRADE ? SLOT(OpenUrlUpgrade()) : SLOT(OpenUrlUpdate()));
    }
    if (!mpDialogUpdateChecker->ShouldShowPopup(mode))
        return;
    // Shown at once when there is no canvas or no splash screen is open.
    if (!mpCanvas || !mpCanvas->mSplashScreenOpen) {
        mpDialogUpdateChecker->Exec(mode);
        return;
    }
    // Never over the splash screen: the popup waits for it to close; one waits at most.
    if (mSplashDelayedEvent.IsPending())
        return;
    QPointer<DialogUpdateChecker> dialog(mpDialogUpdateChecker);
    // SplashScreenOnClose runs it, and the QPointer drops it if the dialog has gone.
    mSplashDelayedEvent.Set([dialog, mode] {
        if (dialog)
            dialog->Exec(mode);
    });
}

void MainWindow::RequirePainterCoreInitialized(std::function<void()> const& fn)
{
    // Runs now once the core is ready; otherwise it waits in mDelayedEvents, which
    // PainterCoreInitialized processes at its end.
    if (mPainterCoreInitialized)
        fn();
    else
        mDelayedEvents.Add(fn, false);
}

void MainWindow::OnActionAdded()
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    // The name is set again only on the change from saved to unsaved, so later actions do not
    // repeat it.
    const bool wasSaved = painter->IsArtworkSaved();
    painter->SetArtworkSaved(false);
    painter->SetSavedState(false);
    if (wasSaved)
        SetCurrentFilename(mCurrentFilename);
}

void MainWindow::WireCurrentLayer(int id)
{
    // The previous layer's switches stop driving the check marks.
    for (std::unique_ptr<CallbackConnectionInterface>* connection : {&mpTintConnection, &mpGlowConnection})
        if (*connection) {
            (*connection)->Disconnect();
            connection->reset();
        }
    ProgramPanels const& panels = program_panels();
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    if (!layers || !panels.lightFieldParameter)
        return;
    // The layer is looked up and its callbacks added under the manager's lock, which is held to
    // the end of the function.
    QMutexLocker lock(layers->GetMutex().GetMutex());
    Layer* layer = layers->GetLayerById(id);
    // A missing layer leaves both marks with no switch to follow.
    if (!layer)
        return;
    auto follow = [this, &panels, layer](LightFieldParameter::Enum which, QAction* target,
                                         std::unique_ptr<CallbackConnectionInterface>& connection) {
        auto* parameter = dynamic_cast<ParameterBool*>(panels.lightFieldParameter(layer, which));
        if (!parameter || !target)
            return;
        QPointer<QAction> action(target);
        QThread* gui = thread();
        auto& list = parameter->GetCallbacks();
        // The switch is read in the thread that wrote it and carried here: the painter may write
        // it again before the menu shows it.
        auto weak = list.AddAndExecute(
            which == LightFieldParameter::DO_TINT ? "DO_TINT" : "DO_GLOW", any_thread(),
            [action, gui](Parameter* p) {
                bool const on = static_cast<ParameterBool*>(p)->GetValue();
                exec_in_thread(
                    gui,
                    [action, on] {
                        if (action)
                            action->setChecked(on);
                    },
                    true, "");
            },
            true, parameter);
        // Kept so the next layer change can take this callback off.
        connection = std::make_unique<CallbackConnection<std::remove_reference_t<decltype(list)>>>(weak, &list);
    };
    follow(LightFieldParameter::DO_TINT, mpActionTint, mpTintConnection);
    follow(LightFieldParameter::DO_GLOW, mpActionGlow, mpGlowConnection);
}

void MainWindow::SwitchTilingInPainterThread()
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    ImageOneFrame* oneFrame = painter ? painter->GetImageOneFrame() : nullptr;
    // Without a one-frame image the window's flag flips. With one, the image's flag decides and
    // the window's follows.
    bool tiling = !mTiling;
    if (oneFrame) {
        tiling = !oneFrame->mTiling;
        oneFrame->mTiling = tiling;
        if (Canvas* canvas = painter->GetCanvas()) {
            const BoundingBox<int> box = canvas->GetSafeBoundingBox();
            // The tiling image takes the canvas's box from GetSafeBoundingBox again.
            oneFrame->SetBoundingBox(box.x0, box.y0, box.x1, box.y1);
        }
    }
    mTiling = tiling;
    emit TilingChanged(tiling);
    QPointer<QAction> tile(mpActionTile);
    exec_in_gui_thread(
        [tile, tiling] {
            if (tile)
                tile->setChecked(tiling);
        },
        "");
    // Cached frames were rendered with the old setting.
    if (mpPainter)
        mpPainter->DropCachedFrames();
    if (painter)
        if (LayerManager* layers = painter->GetLayerManager())
            if (Layer* lightField = layers->GetLayerByType(LayerType::Enum(3)))
                if (program_panels().restartLightField)
                    program_panels().restartLightField(lightField);
    if (Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr)
        actions->AddAction(std::make_unique<ActionSwitchTiling>(this));
}

void MainWindow::DialogFinalRenderAccepted(RenderParameters& parameters)
{
    // Refused while rendering or without a timeline.
    if (mRenderMode || !mpTimelineDock)
        return;
    // Saved first, so OnFinalRenderFinished can put the range, target and factor back.
    SaveStateBeforeFinalRender();
    Animation* animation = Animation::Instance();
    animation->SetMin(parameters.mStartFrame);
    animation->SetMax(parameters.mEndFrame);
    set_render_target(mpPainter, parameters.mIterations);
    mpTimelineDock->StartRender(true);
}

void MainWindow::SaveStateBeforeFinalRender()
{
    Animation* animation = Animation::Instance();
    mSavedRangeMin = animation->mMin;
    mSavedRangeMax = animation->mMax;
    // Without a light-field target the last saved value stays.
    if (ParameterInt* target = render_target(mpPainter))
        mSavedTargetIterations = target->GetValue();
    // The painter thread sets the factor under the canvas's lock.
    if (auto* painter = dynamic_cast<Painter*>(mpPainter))
        if (Canvas* canvas = painter->GetCanvas()) {
            QMutexLocker lock(canvas->GetMutex().GetMutex());
            mSavedSampleFactor = canvas->GetSampleFactor();
        }
    // Set last, and OnFinalRenderFinished acts only while it is set.
    animation->mFinalRenderRunning = true;
}

void MainWindow::SetUseColorTracing(bool on)
{
    if (auto* painter = dynamic_cast<Painter*>(mpPainter))
        painter->SetEnabledColorTracing(on);
}

void MainWindow::SwitchSafeBoundary()
{
    if (Viewport* viewport = mpPainter ? mpPainter->GetViewport() : nullptr)
        viewport->SetSafeBoundaryVisible(!viewport->IsSafeBoundaryVisible());
}

namespace
{
void save_dump(Image const* image, char const* name)
{
    // The file goes to the process's current folder.
    if (image)
        save_image_file(image_to_qimage(*image, 0, 0, -1, -1), QDir::current().filePath(QString::fromLatin1(name)));
}
} // namespace

void MainWindow::DebugSaveCurrentLayer()
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    PainterPauseGuard pause(mpPainter);
    if (auto* bitmap = layers ? dynamic_cast<LayerBitmap*>(layers->GetCurrentLayer()) : nullptr)
        save_dump(bitmap->GetImage(), "layer.png");
}

void MainWindow::DebugSaveCanvas()
{
    Canvas* canvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    PainterPauseGuard pause(mpPainter);
    if (canvas)
        save_dump(canvas->GetImage(), "canvas.png");
}

void MainWindow::DebugSaveViewport()
{
    Viewport* viewport = mpPainter ? mpPainter->GetViewport() : nullptr;
    if (!viewport)
        return;
    // The viewport's own lock keeps its render image whole while it is copied.
    QMutexLocker lock(viewport->GetMutex().GetMutex());
    // The render image is written while the lock is held.
    save_dump(viewport->mpRenderImage, "viewport.png");
}

void MainWindow::DebugSaveImageOneFrame()
{
    ImageOneFrame* frame = mpPainter ? mpPainter->GetImageOneFrame() : nullptr;
    PainterPauseGuard pause(mpPainter);
    if (frame)
        frame->DumpToFile(QDir::current().filePath(QStringLiteral("image_one_frame.dat")));
}

namespace
{
LayerType::Enum current_layer_type(PainterQtInterface* painter, bool* exists)
{
    LayerManager* layers = painter ? painter->GetLayerManager() : nullptr;
    *exists = false;
    // LayerType::Enum(-1) with *exists false means there is no layer manager or no current layer.
    if (!layers)
        return LayerType::Enum(-1);
    QMutexLocker lock(layers->GetMutex().GetMutex());
    Layer* layer = layers->GetCurrentLayer();
    *exists = layer != nullptr;
    return layer ? layer->GetType() : LayerType::Enum(-1);
}
} // namespace

void MainWindow::ExecEffectOnBitmapLayer(QDialog* dialog)
{
    bool exists = false;
    // The type is read under the manager's lock, which is released before the dialog runs.
    if (current_layer_type(mpPainter, &exists) != LayerType::BITMAP || !exists) {
        show_info(tr("Filters can be applied only on bitmap layers."));
        return;
    }
    dialog->exec();
}

void MainWindow::EffectGlow()
{
    ExecEffectOnBitmapLayer(mpDialogEffectGlow);
}

void MainWindow::EffectBlur()
{
    ExecEffectOnBitmapLayer(mpDialogEffectBlur);
}

void MainWindow::ConvertLayerToBitmap()
{
    bool exists = false;
    if (current_layer_type(mpPainter, &exists) != LayerType::EDITABLE || !exists) {
        show_info(tr("Only vector layers can be rasterized."));
        return;
    }
    if (mpPanelLayers)
        mpPanelLayers->ConvertLayerToBitmap();
}

void MainWindow::HiresRender()
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    bool vector = false;
    bool empty = true;
    bool fill = false;
    // All three flags are read under one lock; the messages and dialogs come after it is released.
    if (layers) {
        QMutexLocker lock(layers->GetMutex().GetMutex());
        if (auto* layer = dynamic_cast<LayerEditable*>(layers->GetCurrentLayer())) {
            vector = true;
            EditorPath* path = layer->GetEditorPath();
            empty = !path || path->mPoints.empty();
            // Only a non-empty path's fill switch is read, and a missing switch counts as not
            // filled.
            if (!empty)
                if (ParameterBool* p = path->mPaintParams.mBrushParameters.GetBool(BrushVelkParameterIds::DO_FILL))
                    fill = p->GetValue();
        }
    }
    if (!vector) {
        show_info(tr("Hires renderer works only for vector layers."));
        return;
    }
    if (empty) {
        show_info(tr("The selected layer is empty."));
        return;
    }
    // A stroke drawn without filling is filled only when the user agrees; the filler renders it.
    if (!fill) {
        DialogQuestion question(app_name(),
                                tr("Would you like to render and fill the brush stroke with the HiRes renderer?"),
                                DialogQuestion::YES | DialogQuestion::NO, DialogQuestion::YES, this);
        question.exec();
        if (question.mAnswer != DialogQuestion::YES)
            return;
    }
    mpDialogPolygonFiller->exec();
}

void MainWindow::FocusCanvas()
{
    if (mpCanvas)
        mpCanvas->setFocus(Qt::OtherFocusReason);
}

void MainWindow::UpdateTimelineDock()
{
    if (mpTimelineDock)
        mpTimelineDock->RepaintTimeline();
}

void MainWindow::UpdateSnapToGridAction()
{
    if (mpActionSnapToGrid && mFieldEditor.lockOnGuides)
        mpActionSnapToGrid->setChecked(mFieldEditor.lockOnGuides());
}

void MainWindow::WireFieldEditor()
{
    ProgramPanels const& panels = program_panels();
    if (!panels.fieldEditor || !mpCanvas)
        return;
    // The canvas's editor hooks are handed to the field editor, which may fill them, and then set
    // back on the canvas.
    CanvasEditorHooks hooks = mpCanvas->GetEditorHooks();
    mFieldEditor = panels.fieldEditor(mpPainter, &hooks);
    mpCanvas->SetEditorHooks(hooks);
    QPointer<MainWindow> self(this);
    if (mFieldEditor.onEditMode)
        mFieldEditor.onEditMode(this, [self](bool on) {
            if (self && self->mpActionEdit)
                self->mpActionEdit->setChecked(on);
        });
    if (mFieldEditor.onModeReset)
        mFieldEditor.onModeReset(this, [self] {
            if (self && self->mpActionCrop)
                self->mpActionCrop->setChecked(false);
        });
    if (mpActionCrop)
        mpActionCrop->setChecked(false);
    // The snap mark starts from the editor's state, and crop starts unchecked.
    UpdateSnapToGridAction();
}

void MainWindow::ReleaseFieldSet()
{
    if (mFieldEditor.releaseFields)
        mFieldEditor.releaseFields();
}

void MainWindow::ReplaceArtworkJob(std::function<void()> job)
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    // Only the GUI thread touches the editor; a job started from the painter thread runs in place.
    if (QThread::currentThread() != thread()) {
        // From another thread the field set is neither released nor relinked.
        exec_in_thread_keepstate(mpPainter, painter->thread(), std::move(job), "");
        return;
    }
    // The editor lets go of the field set before the job replaces the layers.
    ReleaseFieldSet();
    QPointer<MainWindow> self(this);
    std::function<void()> relink = mFieldEditor.relinkFields;
    exec_in_thread_keepstate(
        mpPainter, painter->thread(),
        [job = std::move(job), self, relink] {
            // A failed open leaves the old layers: the editor takes their set back.
            ScopedGuard back([self, relink] {
                exec_in_gui_thread(
                    [self, relink] {
                        if (self && relink)
                            relink();
                    },
                    "");
            });
            job();
        },
        "");
}

bool MainWindow::RunFieldCommand(QString const& id)
{
    if (!mFieldEditor.runCommand || !mpCanvas || !mpPainter)
        return false;
    // The field editor's set, selection and clipboard belong to the painter thread, which renders
    // from the fields while a command changes them: the command runs there, after the pointer
    // events already sent, as the editor's pointer commands do, with the GUI thread held, as it
    // draws the editor's state on the canvas.
    auto run = mFieldEditor.runCommand;
    // The mouse is read now, in the GUI thread, and carried with the command.
    Mouse const mouse = mpCanvas->GetGuiMouse();
    exec_keep_state_gui_held(mpPainter, [run, id, mouse] { run(id, mouse); }, "");
    // True means the command was sent, not that it has run.
    return true;
}
