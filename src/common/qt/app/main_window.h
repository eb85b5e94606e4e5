#pragma once

#include "common/painter/actions/undo_targets.h"
#include "common/painter/base/delayed_events.h"
#include "common/qt/app/main_window_input.h"
#include "common/qt/app/main_window_panels.h"
#include "common/qt/online/dialog_update_checker.h"

#include <QColor>
#include <QHash>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DialogAbout;
class DockArrangement;
class DialogEffectBlur;
class DialogEffectGlow;
class DialogExportSvg;
class DialogFeedback;
class DialogFinalRender;
struct RenderParameters;
class DialogNewArtwork;
class DialogPolygonFiller;
class DialogPreferences;
class DialogPublish;
class DialogPublishPreferences;
class DialogResizeArtwork;
class CallbackConnectionInterface;
class DialogTutorial;
class GLWidget;
class KeyboardManager;
class PainterQtInterface;
class PanelBrushPresets;
class PanelLayers;
class QAction;
class QDockWidget;
class QDialog;
class QFileDialog;
class QImage;
class QMenu;
class QMenuBar;
class QMimeData;
class RemoteData;
class TimelineDock;

// The program's one top-level window: the canvas in the middle, nine docks around it, the menu bar
// and the dialogs. It installs the painter's four GUI hooks, routes the painter's readiness to the
// GUI thread and, when it goes, stops the canvas threads before anything they reach.
class MainWindow : public QMainWindow, public TilingUndoTarget
{
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    bool IsTiling() const { return mTiling; }

    // Command line: a single argument naming an existing file opens it once the core is ready.
    void ParseArgs(QStringList const& arguments);
    void AddFocusGroup(std::vector<QWidget*> const& widgets);
    void SetupFocusPolicies();
    bool TogglePanels();
    // The side docks at their least widths, the rest of the window for the canvas.
    void NarrowSideDocks();
    // Makes the window fit the height of its screen: when it does not (or when arrange is set), the
    // side docks go into tab groups as far as needed and the window shrinks onto the screen.
    void FitDocksToScreen(bool arrange);
    DockArrangement* GetDockArrangement() const { return mpDockArrangement.get(); }
    void SetCurrentFilename(QString const& name);
    QString GetCurrentFilename() const { return mCurrentFilename; }
    void UpdateRecentFileActions();
    void SetDialogDirsFromSettings();
    // Exposed for tests and the start-up sequence.
    GLWidget* GetCanvas() const { return mpCanvas; }
    PainterQtInterface* GetPainter() const { return mpPainter; }
    std::vector<QDockWidget*> const& GetDocks() const { return mDocks; }
    QMenuBar* GetMenuBar() const { return mpMenuBar; }
    KeyboardManager* GetKeyboardManager() const { return mpKeyboardManager; }
    DialogPreferences* GetDialogPreferences() const { return mpDialogPreferences; }
    int GetFocusGroup(QWidget* widget) const { return mFocusGroups.value(widget, -1); }
    int GetProcessingDepth() const { return mProcessingDepth; }
    QWidget* GetPanel(char const* objectName) const;
    DialogTutorial* GetDialogTutorial() const { return mpDialogTutorial.get(); }
    // The Help menu's tutorial: its pages, or a message where they were looked for.
    void ShowTutorial();
    DialogNewArtwork* GetDialogNewArtwork() const { return mpDialogNewArtwork; }
    QFileDialog* GetFileDialog(int index) const;
    bool IsCloseAccepted() const { return mCloseAccepted; }
    bool GetShowNewArtworkAtStartup() const { return mShowNewArtworkAtStartup; }

    // The GUI hooks the painter calls in its own thread (installed by the constructor).
    void InstallPainterHooks();
    // True when the focused widget keeps the key (text fields, a slider's or spin box's navigation).
    bool IsKeyForFocusedWidget(QKeyEvent* event);
    bool WasMaximized() const { return mWasMaximized; }
    bool IsPainterCoreInitialized() const { return mPainterCoreInitialized; }

    // Runs the function once the painter core is ready: at once when it is, else at the end of
    // PainterCoreInitialized, in the order of the requests.
    void RequirePainterCoreInitialized(std::function<void()> const& fn);
    void FocusCanvas();
    void UpdateTimelineDock();
    void UpdateSnapToGridAction();
    // The field editor lets go of its field set; the file flows call it before they replace the layers.
    void ReleaseFieldSet();
    // Runs a job that replaces the artwork's layers in the painter thread: the field editor lets go
    // of its field set first and takes the current layer's set again once the job ran.
    void ReplaceArtworkJob(std::function<void()> job);
    // Opens a glow or blur dialog when the current layer is a bitmap layer; says why not otherwise.
    void ExecEffectOnBitmapLayer(QDialog* dialog);
    // An Edit command of the field editor by action id, run in the painter thread while the GUI
    // thread is held; false when there is no editor to run it.
    bool RunFieldCommand(QString const& id);
    ProgramFieldEditor const& GetFieldEditor() const { return mFieldEditor; }
    QMenu* GetMenuHelp() const { return mpMenuHelp; }
    QAction* GetActionUpdate() const { return mpActionUpdate; }
    QAction* GetActionUpgrade() const { return mpActionUpgrade; }
    DialogUpdateChecker* GetDialogUpdateChecker() const { return mpDialogUpdateChecker; }
    // True between the timeline's start and end of an animation render.
    bool IsRenderMode() const { return mRenderMode; }
    // Before a final render: keeps what OnFinalRenderFinished puts back and marks the render final.
    void SaveStateBeforeFinalRender();

    // File flows. Continuations run after the command succeeded (a save's in the painter thread).
    void SaveFile(QString const& name, std::function<void()> continuation, bool iterative = false);
    void SaveFile(std::function<void()> continuation);
    void SaveFileIterative(std::function<void()> continuation = [] {});
    void SaveFileAs(std::function<void()> continuation);
    void SaveCurrentFile(std::function<void()> continuation, bool iterative);
    void DialogAccepted(QFileDialog* dialog, QString const& key, std::function<void()> continuation = [] {});
    // Writes the picture (or a copy of the artwork) in the painter thread; the current file, its
    // saved state and the recent list stay as they are.
    void ExportFile(QString const& name);
    static QString NextNumberedFileName(QString const& path);
    // The open job, in the painter thread.
    // recovered: the auto-save copy, opened untitled and unsaved.
    void OpenArtwork_Process(QString const& path, bool recovered = false);
    // New and resized artwork, from any thread; the work runs in the painter thread.
    void SetupNewArtwork(float width, float height, int dpi, int units, int margin);
    void ResizeArtwork(float width, float height, int dpi, int units, int margin);
    // Offers the auto-save copy a crashed run left (at start, once the core is ready), alone: the
    // start-up new-artwork dialog waits for the answer and is shown only when the copy is declined.
    void OfferAutoSaveRecovery();
    // The new-artwork dialog offered at start, once the recovery question is settled.
    void ShowStartupNewArtworkDialog();
    // The import job, in the painter thread, given the files the import dialog held when accepted.
    void ImportSelectedFile(QStringList const& files);
    // What a drop does with its data; false when it takes nothing (the drop is then refused).
    // A picture on the web is downloaded first; its import or its message comes later.
    bool HandleDrop(QMimeData const* data);
    // Places a dropped or downloaded picture on the canvas, as an import without a file.
    void ImportDroppedPicture(QImage const& picture);

    bool mShowNewArtworkAtStartup = true;
    QString mStartupFile;
    // A brush presets panel, wired to the palette once the painter core is ready. No dock of this
    // window holds one, so it stays empty unless a host sets it before then.
    PanelBrushPresets* mpPanelBrushPresets = nullptr;
    // Whether the recovery question was settled and the copy taken, and whether the start-up
    // dialog waits for the answer.
    bool mRecoveryOffered = false;
    bool mRecovering = false;
    bool mStartupDialogWaits = false;
    // The first start's tutorial, held back while the recovery question is to come.
    bool mTutorialWaits = false;
    // The first start's tutorial counts as seen once the user closed it: a message that opens over
    // it closes it too, and it shows again once that window (the cover) is gone.
    bool mStartupTutorialUnseen = false;
    QPointer<QWidget> mpTutorialCover;

signals:
    void RefreshSplashScreen();
    void ProcessingStart();
    void ProcessingEnd();
    void TilingChanged(bool tiling);

public slots:
    void OnProcessingStart();
    void OnProcessingEnd();
    void OnDpiChanged();
    void PainterCoreInitialized();
    void PainterArtworkInitialized();
    void StartPeriodicUpdate();
    void SplashScreenOnClose();
    void ToggleFullscreen();
    void TurnDotsOnOff();
    void TurnCursorOnOff();
    void OpenHelp();
    void OnLayersCountChanged();
    void ShowBrushesFolder();
    void OnMenuShow();
    void OnMenuHide();
    void ShowPanels();
    void StayOnTop();
    void HideAndShowMenuBars();
    void ShowMenuBars();
    bool OnKeyPress(QKeyEvent* event);
    bool OnKeyRelease(QKeyEvent* event);
    // A shortcut override before it reaches its receiver; true when the window settled it (the
    // event accepted: the key is for the open popup; ignored: the command's shortcut runs).
    bool OnShortcutOverride(QKeyEvent* event);
    // Switches tiling to the other state and records the switch on the painter's undo stack.
    void SetTiling() override;
    void OnRenderButtonToggled(bool on);
    void OnRenderAnimToggled(bool on);
    void OnDockVisibilityChanged();
    void OnFocusChanged(QWidget* old, QWidget* now);
    void DontShowNewArtworkDialogAtStartup();
    void OnSavedStateChanged();
    void CreateNewArtwork();
    void DialogNewArtworkAccepted();
    void ResizeArtwork();
    void DialogResizeArtworkAccepted();
    void CloseArtwork(std::function<void()> continuation);
    void OpenRecentArtwork();
    void OpenArtwork(QString const& file);
    void OpenArtwork();
    void OpenDialogAccepted();
    void ShowImportDialog();
    void ImportFile();
    void SaveFileAs();
    void SaveFile();
    void Export();
    void SaveDialogAccepted();
    void ExportDialogAccepted();
    void OnPreferencesAccepted();
    void OnFinalRenderFinished();
    // Sets the range and the steps of the final render, keeps what comes back after it and starts it.
    void DialogFinalRenderAccepted(RenderParameters& parameters);
    void OnRenderModeChanged(bool on);
    void LockOnGuides();
    void CropPicture();
    void OnRemove();
    void DialogPolygonFillerAccepted();
    void DialogExportSvgAccepted();
    void OnGotUpdate(DialogUpdateCheckerMode::Enum mode);
    void SetUseColorTracing(bool on);
    void SwitchSafeBoundary();
    void EffectGlow();
    void EffectBlur();
    void ConvertLayerToBitmap();
    void HiresRender();
    // Diagnostic dumps into the working folder under fixed names ("layer.png", "canvas.png",
    // "viewport.png", "image_one_frame.dat"), taken while the painter waits; a failed dump is
    // ignored. Nothing in the window calls them.
    void DebugSaveCurrentLayer();
    void DebugSaveCanvas();
    void DebugSaveViewport();
    void DebugSaveImageOneFrame();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DisplayStartupTutorial();
    void StartupTutorialHidden();
    // The guards of the key handlers: the key goes on to its widget.
    bool KeyGoesToItsWidget(QKeyEvent* event);
    void createDockWindows();
    void createDialogs();
    void createMenu();
    QAction* AddAction(QMenu* menu, QString const& text, char const* id, QList<QKeySequence> const& keys,
                       bool showInPref);
    QDockWidget* AddDock(QString const& title, char const* objectName, QWidget* panel,
                         Qt::DockWidgetArea area);

    GLWidget* mpCanvas = nullptr;
    PainterQtInterface* mpPainter = nullptr;
    QWidget* mpPanelControls = nullptr;
    QWidget* mpPanelParameters = nullptr;
    QWidget* mpPanelContrast = nullptr;
    QWidget* mpPanelFilters = nullptr;
    QWidget* mpPanelModifiers = nullptr;
    QWidget* mpPanelNavigator = nullptr;
    PanelLayers* mpPanelLayers = nullptr;
    QWidget* mpPanelGradients = nullptr;
    DialogNewArtwork* mpDialogNewArtwork = nullptr;
    DialogResizeArtwork* mpDialogResizeArtwork = nullptr;
    DialogPublish* mpDialogPublish = nullptr;
    DialogPublishPreferences* mpDialogPublishPreferences = nullptr;
    DialogAbout* mpDialogAbout = nullptr;
    DialogUpdateChecker* mpDialogUpdateChecker = nullptr;
    DialogFeedback* mpDialogFeedback = nullptr;
    std::unique_ptr<DialogTutorial> mpDialogTutorial;
    DialogPolygonFiller* mpDialogPolygonFiller = nullptr;
    DialogPreferences* mpDialogPreferences = nullptr;
    DialogExportSvg* mpDialogExportSvg = nullptr;
    DialogEffectBlur* mpDialogEffectBlur = nullptr;
    DialogEffectGlow* mpDialogEffectGlow = nullptr;
    DialogFinalRender* mpDialogFinalRender = nullptr;
    QFileDialog* mpFileDialogOpen = nullptr;
    QFileDialog* mpFileDialogImport = nullptr;
    QFileDialog* mpFileDialogSave = nullptr;
    QFileDialog* mpFileDialogExport = nullptr;
    QMenuBar* mpMenuBar = nullptr;
    QMenu* mpMenuHelp = nullptr;
    QAction* mpActionImport = nullptr;
    QAction* mpActionUndo = nullptr;
    QAction* mpActionRedo = nullptr;
    QAction* mpActionEdit = nullptr;
    QAction* mpActionSnapToGrid = nullptr;
    QAction* mpActionCrop = nullptr;
    QAction* mpActionRenderImage = nullptr;
    QAction* mpActionRenderAnimation = nullptr;
    QAction* mpActionTint = nullptr;
    QAction* mpActionGlow = nullptr;
    QAction* mpActionTile = nullptr;
    std::function<void()> mSaveContinuation;
    QString mCurrentFilename;
    std::unique_ptr<RemoteData> mpRemoteData;
    std::vector<QAction*> mRecentFileActions;
    std::vector<QDockWidget*> mDocks;
    std::vector<QDockWidget*> mToggledDocks;
    bool mCloseAccepted = false;
    bool mWasMaximized = false;
    // The vector editor's mode before Control switched it (GUI thread).
    EditorControlStash mEditorControlStash;
    bool mPanelsToggled = false;
    std::unique_ptr<DockArrangement> mpDockArrangement;
    bool mDockFitPending = false;
    bool mRefitDockWidths = false;
    // The saved layout, restored again once the window shows.
    QByteArray mShownLayout;
    // Soon, FitDocksToScreen for what the window is now (after a DPI change, once shown); widths:
    // the side docks take their least widths first.
    void RefitDocksLater(bool widths);
    bool mCanvasCursorBeforeProcessing = true;
    // Processing start and end nest: only the outermost pair saves and restores the cursor.
    int mProcessingDepth = 0;
    KeyboardManager* mpKeyboardManager = nullptr;
    TimelineDock* mpTimelineDock = nullptr;
    DelayedEvent mSplashDelayedEvent{""};
    DelayedEvents mDelayedEvents{""};
    QHash<QWidget*, int> mFocusGroups;
    int mNextFocusGroup = 0;
    std::vector<QKeySequence> mWidgetNavigationKeys;
    // Read by the painter thread.
    std::atomic<bool> mTiling{false};
    bool mPainterCoreInitialized = false;

    // Wiring to the painter core and commands.
    void WireCurrentLayer(int id);
    void SwitchTilingInPainterThread();
    // The save job's write, in the painter thread; throws with the writer's message.
    void WriteArtworkFile(QString const& file);
    // Writes the file; on a failure tells the user why and answers false (painter thread).
    bool WriteArtworkFileOrSay(QString const& file);
    // The name an accepted save or export dialog gives, with the filter's suffix when it has
    // none; its folder is remembered under key. Empty when nothing was selected.
    QString AcceptedFileName(QFileDialog* dialog, QString const& key);
    struct CanvasBefore
    {
        float width, height, sampleFactor;
        int margin;
    };
    // attempt 0: the request; 1: the revert to the size before; 2: the default size. A nested
    // attempt that fails throws to the one that started it, so the retreat ends.
    void ResizeArtworkJob(float width, float height, int dpi, int units, int margin, CanvasBefore before,
                          bool scaleFields, int attempt);
    // The brush presets panel's painter, its gradient for new presets and its colours to the palette.
    void WireBrushPresets();
    void SetupNewArtworkJob(float width, float height, int dpi, int units, int margin, QColor background,
                            bool nested);
    bool mInCloseEvent = false;
    // Set while CloseArtwork waits for the painter thread's queued work: a second close meanwhile
    // is dropped, the first one goes on.
    bool mClosingArtwork = false;
    QColor mNewArtworkBackground{0, 0, 0, 0};
    void OnActionAdded();
    QAction* mpActionUpdate = nullptr;
    QAction* mpActionUpgrade = nullptr;
    // The current light-field layer's DO_TINT and DO_GLOW listeners; replaced when the layer changes.
    std::unique_ptr<CallbackConnectionInterface> mpTintConnection;
    std::unique_ptr<CallbackConnectionInterface> mpGlowConnection;
    int mSavedRangeMin = 1;
    int mSavedRangeMax = 100;
    int mSavedTargetIterations = 0;
    float mSavedSampleFactor = 1.0f;
    bool mRenderMode = false;
    // Made by the program once the core is ready; fills the canvas's editor hooks.
    void WireFieldEditor();
    ProgramFieldEditor mFieldEditor;
};
