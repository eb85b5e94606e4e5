#pragma once

#include <QDockWidget>
#include <QString>
#include <memory>

class PainterQtInterface;
class PainterRenderHost;
class RenderMode;
class QAbstractButton;
class QFrame;
class QPushButton;
class TimelineWidget;

// The form of the timeline dock.
struct Ui_TimelineDock
{
    QWidget* dockWidgetContents = nullptr;
    TimelineWidget* timelineWidget = nullptr;
    QFrame* line = nullptr;
    QFrame* line_2 = nullptr;
    QPushButton* buttonStartPos = nullptr;
    QPushButton* buttonPrevKf = nullptr;
    QPushButton* buttonPrev = nullptr;
    QPushButton* buttonPlay = nullptr;
    QPushButton* buttonNext = nullptr;
    QPushButton* buttonNextKf = nullptr;
    QPushButton* buttonEndPos = nullptr;
    QPushButton* buttonAddKeyframe = nullptr;
    QPushButton* buttonRemoveKeyframe = nullptr;
    QPushButton* buttonAutoKeyFrame = nullptr;
    QPushButton* buttonAllFields = nullptr;

    void setupUi(QDockWidget* dock);
    void retranslateUi(QDockWidget* dock);
};

// The timeline dock: the frame ruler with its transport and key buttons. It turns buttons and
// timeline commands into changes of the animation: the current frame, playback, keys written
// through the field editor and the two keying modes.
class TimelineDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit TimelineDock(QWidget* parent = nullptr);
    ~TimelineDock() override;

    void SetPainter(PainterQtInterface* painter);
    void PainterInitializationFinished();
    bool HasFocus() const;
    bool HasSelectedKeyframes() const;
    void ApplyFrameRate();
    void SetLooping(bool looping);
    void SetControlsDisabled(bool disabled);
    // Repaints the frame ruler, as after keyframe undo steps.
    void RepaintTimeline();

    TimelineWidget* GetTimelineWidget() const;
    // The final render and the cache render; it follows the painter's light-field repaints.
    RenderMode* GetRenderMode() const { return mpRenderMode; }
    Ui_TimelineDock* GetUi() const { return mpUi; }
    bool IsPaused() const { return mPaused; }

signals:
    void RenderModeChanged(bool on);
    void FinalRenderFinished();

public slots:
    void OnFrameChanged(int frame);
    void StartRender(bool on);
    void AddKeyframe();
    void RemoveKeyframes();
    void TogglePlay();
    void UpdateToolTips();
    void CopyKeyframes();
    void PasteKeyframes();
    void StepFrame(bool forward);
    void GoToKeyframe(bool next);

    void on_buttonAddKeyframe_pressed();
    void on_buttonRemoveKeyframe_pressed();
    void on_buttonPrev_pressed();
    void on_buttonNext_pressed();
    void on_buttonPrevKf_pressed();
    void on_buttonNextKf_pressed();
    void on_buttonPlay_toggled(bool checked);
    void on_buttonAutoKeyFrame_toggled(bool checked);
    void on_buttonAllFields_toggled(bool checked);
    void on_buttonStartPos_pressed();
    void on_buttonEndPos_pressed();

private:
    void SetToolTipFromAction(QAbstractButton* button, QString const& title, char const* id);

    Ui_TimelineDock* mpUi = nullptr;
    PainterQtInterface* mpPainter = nullptr;
    bool mReady = false;
    bool mPaused = true;
    std::unique_ptr<PainterRenderHost> mpRenderHost;
    RenderMode* mpRenderMode = nullptr;
};
