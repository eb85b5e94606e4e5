/*
 * Builds the timeline dock's form in code (the ruler, then a column with a transport row and a key
 * row) and turns button presses and the painter's keyboard signals into changes of the shared
 * Animation: its current frame, playback pause, auto-key and all-fields modes, and keys written
 * through TimelineFields. The dock owns a PainterRenderHost and a parented RenderMode;
 * RenderMode's mode changes disable the controls and its ShowFrame signal moves the ruler marker.
 * SetPainter wires the painter's signals and may be called again, replacing the old connections.
 * Most commands return early while Animation's render flag is set, and key commands also wait
 * until PainterInitializationFinished has set mReady.
 */
#include "common/qt/timeline/timeline_dock.h"

#include "common/painter/actions/keyframe_snapshot.h"
#include "common/painter/animation/animation.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/qt/panels/shortcut_tooltip.h"
#include "common/qt/timeline/frame_store.h"
#include "common/qt/timeline/painter_render_host.h"
#include "common/qt/timeline/render_mode.h"
#include "common/qt/timeline/timeline_fields.h"
#include "common/qt/timeline/timeline_widget.h"
#include "common/qt/widgets/message_helpers.h"
#include "common/qt/widgets/widget_helpers.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace
{

// Creates a push button 28 pixels high with the given width; the object name matters because
// connectSlotsByName at the end of setupUi matches the dock's on_<name>_<signal> slots against it.
// With ClickFocus the button takes focus on a click but not through the tab key.
QPushButton* dock_button(QWidget* parent, char const* name, int width, char const* icon)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(width, 28);
    button->setFocusPolicy(Qt::ClickFocus);
    if (icon)
        button->setIcon(QIcon(QString::fromLatin1(icon)));
    return button;
}

// A sunken one-pixel separator; the shape chooses a vertical or a horizontal line.
QFrame* line(QWidget* parent, char const* name, QFrame::Shape shape)
{
    auto* l = new QFrame(parent);
    l->setObjectName(name);
    l->setFrameShape(shape);
    l->setFrameShadow(QFrame::Sunken);
    l->setLineWidth(1);
    return l;
}

} // namespace

// Lays out the ruler on the left, a vertical separator, then a column holding the transport row, a
// horizontal line and the key row; renaming a button drops its on_ slot connection without any
// error.
void Ui_TimelineDock::setupUi(QDockWidget* dock)
{
    dock->setObjectName("TimelineDock");
    dock->resize(652, 91);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
    dock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    dockWidgetContents = new QWidget(dock);
    dockWidgetContents->setObjectName("dockWidgetContents");
    auto* horizontalLayout = new QHBoxLayout(dockWidgetContents);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setSpacing(6);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    timelineWidget = new TimelineWidget(dockWidgetContents);
    timelineWidget->setObjectName("timelineWidget");
    horizontalLayout->addWidget(timelineWidget);
    line = ::line(dockWidgetContents, "line", QFrame::VLine);
    horizontalLayout->addWidget(line);
    auto* verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setSpacing(2);
    // Keeps the layout's own left, right and bottom margins and sets only the top one to zero.
    QMargins m = verticalLayout->contentsMargins();
    verticalLayout->setContentsMargins(m.left(), 0, m.right(), m.bottom());
    auto* horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->setSpacing(0);
    buttonStartPos =
        dock_button(dockWidgetContents, "buttonStartPos", 28, ":/icons/final/hires/timeline-start.png");
    buttonPrevKf = dock_button(dockWidgetContents, "buttonPrevKf", 28,
                               ":/icons/final/hires/timeline-previous-keyframe.png");
    buttonPrev =
        dock_button(dockWidgetContents, "buttonPrev", 28, ":/icons/final/hires/timeline-previous-frame.png");
    // Play gets no icon from the helper; it is made checkable and given a two-state icon below,
    // play while unchecked and stop while checked, so its checked state is what shows playback.
    buttonPlay = dock_button(dockWidgetContents, "buttonPlay", 28, nullptr);
    buttonPlay->setFocusPolicy(Qt::NoFocus);
    buttonPlay->setCheckable(true);
    QIcon play;
    play.addFile(":/icons/final/hires/timeline-play.png", QSize(), QIcon::Normal, QIcon::Off);
    play.addFile(":/icons/final/hires/timeline-stop.png", QSize(), QIcon::Normal, QIcon::On);
    buttonPlay->setIcon(play);
    buttonNext =
        dock_button(dockWidgetContents, "buttonNext", 28, ":/icons/final/hires/timeline-next-frame.png");
    buttonNextKf =
        dock_button(dockWidgetContents, "buttonNextKf", 28, ":/icons/final/hires/timeline-next-keyframe.png");
    buttonEndPos =
        dock_button(dockWidgetContents, "buttonEndPos", 28, ":/icons/final/hires/timeline-end.png");
    for (QPushButton* b : {buttonStartPos, buttonPrevKf, buttonPrev, buttonPlay, buttonNext, buttonNextKf, buttonEndPos})
        horizontalLayout_2->addWidget(b);
    verticalLayout->addLayout(horizontalLayout_2);
    line_2 = ::line(dockWidgetContents, "line_2", QFrame::HLine);
    verticalLayout->addWidget(line_2);
    auto* horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName("horizontalLayout_3");
    horizontalLayout_3->setSpacing(0);
    buttonAddKeyframe =
        dock_button(dockWidgetContents, "buttonAddKeyframe", 28, ":/icons/final/hires/timeline-key-add.png");
    buttonRemoveKeyframe = dock_button(dockWidgetContents, "buttonRemoveKeyframe", 28,
                                       ":/icons/final/hires/timeline-key-remove.png");
    // Auto Key starts checked; it is checked before connectSlotsByName runs, so this does not
    // reach on_buttonAutoKeyFrame_toggled.
    buttonAutoKeyFrame = dock_button(dockWidgetContents, "buttonAutoKeyFrame", 60, nullptr);
    buttonAutoKeyFrame->setCheckable(true);
    buttonAutoKeyFrame->setChecked(true);
    buttonAllFields = dock_button(dockWidgetContents, "buttonAllFields", 60, nullptr);
    buttonAllFields->setCheckable(true);
    // The two text buttons take the room their words need.
    fit_button_to_text(buttonAutoKeyFrame, QSize(60, 28));
    fit_button_to_text(buttonAllFields, QSize(60, 28));
    horizontalLayout_3->addWidget(buttonAddKeyframe);
    horizontalLayout_3->addWidget(buttonRemoveKeyframe);
    horizontalLayout_3->addItem(new QSpacerItem(18, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_3->addWidget(buttonAutoKeyFrame);
    horizontalLayout_3->addWidget(buttonAllFields);
    verticalLayout->addLayout(horizontalLayout_3);
    horizontalLayout->addLayout(verticalLayout);
    dock->setWidget(dockWidgetContents);
    // Tab order is set only for the previous, next and next-key buttons.
    QWidget::setTabOrder(buttonPrev, buttonNext);
    QWidget::setTabOrder(buttonNext, buttonNextKf);
    retranslateUi(dock);
    // Connects every child whose object name fits an on_<name>_<signal> slot of the dock to that
    // slot.
    QMetaObject::connectSlotsByName(dock);
}

void Ui_TimelineDock::retranslateUi(QDockWidget* dock)
{
    // All texts are looked up in the "TimelineDock" translation context.
    auto tr = [](char const* text) { return QCoreApplication::translate("TimelineDock", text); };
    dock->setWindowTitle(tr("Timeline"));
    buttonStartPos->setToolTip(tr("Go to Start"));
    buttonPrevKf->setToolTip(tr("Previous Key"));
    buttonPrev->setToolTip(tr("Previous Frame"));
    buttonPlay->setToolTip(tr("Play Animation"));
    buttonNext->setToolTip(tr("Next Frame"));
    buttonNextKf->setToolTip(tr("Next Key"));
    buttonEndPos->setToolTip(tr("Go to End"));
    buttonAddKeyframe->setToolTip(tr("Set Key"));
    buttonRemoveKeyframe->setToolTip(tr("Remove Keys"));
    buttonAutoKeyFrame->setToolTip(tr("Auto-Keyframe"));
    buttonAutoKeyFrame->setText(tr("Auto Key"));
    buttonAllFields->setToolTip(tr("Keyframe All Fields"));
    buttonAllFields->setText(tr("All Fields"));
}

// setupUi runs first, so the widgets exist before any connection is made. The ruler's Finished
// signal toggles the play button, which then runs on_buttonPlay_toggled and pauses the ruler.
TimelineDock::TimelineDock(QWidget* parent)
    : QDockWidget(parent)
    , mpUi(new Ui_TimelineDock)
{
    mpUi->setupUi(this);
    connect(mpUi->timelineWidget, &TimelineWidget::FrameChanged, this, &TimelineDock::OnFrameChanged);
    connect(mpUi->timelineWidget, &TimelineWidget::Finished, mpUi->buttonPlay, &QAbstractButton::toggle);
    Animation* animation = Animation::Instance();
    // Slots are already connected here, so checking the button runs on_buttonAllFields_toggled,
    // which writes true back to Animation and repaints the ruler.
    if (animation->mAllFields.load())
        mpUi->buttonAllFields->setChecked(true);
    // Keyframe undo steps end with a repaint of the ruler, in this (the GUI) thread.
    QPointer<TimelineDock> self(this);
    // The hook holds a QPointer, so a call that arrives after the dock is gone does nothing.
    keyframe_snapshot::SetRepaintHook([self] {
        if (self)
            self->RepaintTimeline();
    });
    // The host is owned through the unique_ptr; RenderMode has the dock as its Qt parent and is
    // deleted with it.
    mpRenderHost = std::make_unique<PainterRenderHost>();
    mpRenderMode = new RenderMode(this, this);
    mpRenderMode->SetHost(mpRenderHost.get());
    connect(mpRenderMode, &RenderMode::RenderModeChanged, this, &TimelineDock::RenderModeChanged);
    connect(mpRenderMode, &RenderMode::FinalRenderFinished, this, &TimelineDock::FinalRenderFinished);
    // While frames render, nothing on the timeline may move the current frame, and the fields on
    // the canvas cannot be edited.
    connect(mpRenderMode, &RenderMode::RenderModeChanged, this, [this](bool on) {
        SetControlsDisabled(on);
        // Playback pauses for the render: the button's own handler stops the clock.
        if (on)
            mpUi->buttonPlay->setChecked(false);
        if (TimelineFields* fields = mpUi->timelineWidget->GetFields())
            fields->SetEditingEnabled(!on);
    });
    // The marker follows the frame being rendered.
    connect(mpRenderMode, &RenderMode::ShowFrame, mpUi->timelineWidget,
            QOverload<int>::of(&TimelineWidget::SetCurrentFrame));
}

// The hook is cleared before anything else, so no keyframe step can reach the dock while it is
// being torn down. Deleting mpUi frees only the pointer struct; the widgets are children of the
// dock and go with it.
TimelineDock::~TimelineDock()
{
    keyframe_snapshot::SetRepaintHook(nullptr);
    delete mpUi;
    // Only the frame folder this run made goes; a failure is reported and the exit goes on.
    QString error;
    if (!FrameStore::RemoveCreatedFolder(&error))
        show_error(error);
}

TimelineWidget* TimelineDock::GetTimelineWidget() const
{
    return mpUi->timelineWidget;
}

// A null painter is accepted: host, ruler and field editor get null, and no painter signals are
// connected.
void TimelineDock::SetPainter(PainterQtInterface* painter)
{
    // The window hands the painter over at its start and again once the core is ready: the
    // connections are made once, or a key that toggles playing would toggle it twice.
    if (mpPainter) {
        disconnect(mpPainter, nullptr, this, nullptr);
        disconnect(mpPainter, nullptr, mpRenderMode, nullptr);
    }
    mpPainter = painter;
    mpRenderHost->SetPainter(painter);
    TimelineWidget* widget = mpUi->timelineWidget;
    widget->SetPainter(painter);
    widget->SetFields(make_timeline_fields(painter));
    if (!painter)
        return;
    connect(painter, &PainterQtInterface::AddKeyframe_signal, this, &TimelineDock::AddKeyframe);
    // Direct connections run the handler at the moment of emission, in the thread that emits the
    // signal.
    connect(painter, &PainterQtInterface::NextKeyframe_signal, this, [this] { GoToKeyframe(true); }, Qt::DirectConnection);
    connect(painter, &PainterQtInterface::PrevKeyframe_signal, this, [this] { GoToKeyframe(false); }, Qt::DirectConnection);
    connect(painter, &PainterQtInterface::NextFrame_signal, this, [this] { StepFrame(true); }, Qt::DirectConnection);
    connect(painter, &PainterQtInterface::PrevFrame_signal, this, [this] { StepFrame(false); }, Qt::DirectConnection);
    connect(painter, &PainterQtInterface::PlayAnimation_signal, this, &TimelineDock::TogglePlay, Qt::DirectConnection);
    // Queued connections deliver the repaint notices through the event loop of RenderMode's
    // thread, whichever thread emits them.
    connect(painter, &PainterQtInterface::RepaintStarted, mpRenderMode, &RenderMode::OnRepaintStarted,
            Qt::QueuedConnection);
    connect(painter, &PainterQtInterface::RepaintFinished, mpRenderMode, &RenderMode::OnRepaintFinished,
            Qt::QueuedConnection);
}

void TimelineDock::PainterInitializationFinished()
{
    // Until this runs, GoToKeyframe, AddKeyframe and OnFrameChanged do nothing.
    mReady = true;
    mpUi->timelineWidget->PainterInitializationFinished();
}

bool TimelineDock::HasFocus() const
{
    return mpUi->timelineWidget->HasFocus();
}

bool TimelineDock::HasSelectedKeyframes() const
{
    return mpUi->timelineWidget->HasSelectedKeyframes();
}

void TimelineDock::CopyKeyframes()
{
    mpUi->timelineWidget->CopySelectedKeyframes(false);
}

void TimelineDock::PasteKeyframes()
{
    mpUi->timelineWidget->PasteClipboard();
}

void TimelineDock::RemoveKeyframes()
{
    mpUi->timelineWidget->DeleteSelectedKeyframes();
}

void TimelineDock::ApplyFrameRate()
{
    mpUi->timelineWidget->ApplyFrameRate();
}

void TimelineDock::SetLooping(bool looping)
{
    mpUi->timelineWidget->SetLooping(looping);
}

void TimelineDock::RepaintTimeline()
{
    mpUi->timelineWidget->RepaintTimeline();
}

void TimelineDock::StartRender(bool on)
{
    mpRenderMode->StartRender(on);
}

// Ignored during a render; toggling the button runs on_buttonPlay_toggled, which sets the pause
// state.
void TimelineDock::TogglePlay()
{
    if (!Animation::Instance()->mRenderMode.load())
        mpUi->buttonPlay->toggle();
}

// Steps one frame and wraps around the range. With mMin 1 and mMax 100: forward from 100 gives
// 101, which becomes 1; backward from 1 gives 0, which becomes 100. The ruler is moved before
// Animation's current frame is written.
void TimelineDock::StepFrame(bool forward)
{
    Animation* animation = Animation::Instance();
    if (animation->mRenderMode.load())
        return;
    int f = animation->mCurrentFrame.load() + (forward ? 1 : -1);
    if (forward && f > animation->mMax)
        f = animation->mMin;
    if (!forward && f < animation->mMin)
        f = animation->mMax;
    mpUi->timelineWidget->SetCurrentFrame(f);
    animation->mCurrentFrame = f;
}

// Looks at every field in all-fields mode, else only the selected ones, and asks Animation for
// each position parameter's next or previous key frame.
void TimelineDock::GoToKeyframe(bool next)
{
    Animation* animation = Animation::Instance();
    TimelineFields* fields = mpUi->timelineWidget->GetFields();
    if (!mReady || animation->mRenderMode.load() || !fields || !fields->HasFieldSet())
        return;
    std::vector<int> considered;
    if (animation->mAllFields.load()) {
        for (int i = 0; i < fields->GetFieldCount(); ++i)
            considered.push_back(i);
    } else {
        considered = fields->GetSelectedFields();
    }
    int const current = animation->mCurrentFrame.load();
    std::vector<int> answers;
    // c holds the nearest key strictly past current inside mMin..mMax; 0 means none was found yet.
    int c = 0;
    for (int field : considered) {
        Parameter* position = fields->GetParameter(field, TimelineFields::POS);
        if (!position)
            continue;
        int const g = next ? animation->NextKeyframeFrame(position) : animation->PreviousKeyframeFrame(position);
        answers.push_back(g);
        if (next && current < g && g <= animation->mMax && (c == 0 || g < c))
            c = g;
        if (!next && animation->mMin <= g && g < current && (c == 0 || g > c))
            c = g;
    }
    // Without such a key the search wraps: the smallest answer going forward, the largest going
    // back. Going forward from 60 with answers 30 and 50, neither lies after 60, so c becomes 30.
    if (c == 0) {
        if (answers.empty())
            return;
        c = next ? *std::min_element(answers.begin(), answers.end())
                 : *std::max_element(answers.begin(), answers.end());
    }
    if (c == current)
        return;
    // The ruler is paused while its marker moves and then set back to the play button's state, so
    // a jump does not start or stop playback; the frame's values are applied afterwards.
    TimelineWidget* widget = mpUi->timelineWidget;
    widget->SetPaused(true);
    widget->SetCurrentFrame(c);
    widget->SetPaused(mPaused);
    animation->mCurrentFrame = c;
    animation->ApplyCurrentFrame();
}

// Start and Finish bracket SetKeyframes, so the keys written for all fields form one action; the
// ruler is repainted to show them.
void TimelineDock::AddKeyframe()
{
    TimelineFields* fields = mpUi->timelineWidget->GetFields();
    if (!mReady || Animation::Instance()->mRenderMode.load() || !fields)
        return;
    fields->StartKeyframesAction(nullptr);
    fields->SetKeyframes();
    fields->FinishKeyframesAction(nullptr);
    mpUi->timelineWidget->RepaintTimeline();
}

// Handles the ruler's frame changes only when a light-field layer exists; after applying the
// frame's values it shows the cached picture when that frame is in the cache.
void TimelineDock::OnFrameChanged(int frame)
{
    Animation* animation = Animation::Instance();
    TimelineFields* fields = mpUi->timelineWidget->GetFields();
    if (!mReady || animation->mRenderMode.load() || !fields || !fields->HasLightFieldLayer())
        return;
    animation->mCurrentFrame = frame;
    animation->ApplyCurrentFrame();
    if (animation->IsFrameCached())
        fields->ShowCachedFrame();
}

void TimelineDock::on_buttonAddKeyframe_pressed()
{
    AddKeyframe();
}

void TimelineDock::on_buttonRemoveKeyframe_pressed()
{
    RemoveKeyframes();
}

void TimelineDock::on_buttonPrev_pressed()
{
    StepFrame(false);
}

void TimelineDock::on_buttonNext_pressed()
{
    StepFrame(true);
}

void TimelineDock::on_buttonPrevKf_pressed()
{
    GoToKeyframe(false);
}

void TimelineDock::on_buttonNextKf_pressed()
{
    GoToKeyframe(true);
}

void TimelineDock::on_buttonPlay_toggled(bool checked)
{
    // mPaused is kept so GoToKeyframe can restore the ruler's pause state after moving the marker.
    mPaused = !checked;
    mpUi->timelineWidget->SetPaused(!checked);
}

void TimelineDock::on_buttonAutoKeyFrame_toggled(bool checked)
{
    Animation::Instance()->mAutoKeyframe = checked;
}

void TimelineDock::on_buttonAllFields_toggled(bool checked)
{
    Animation::Instance()->mAllFields = checked;
    mpUi->timelineWidget->RepaintTimeline();
}

// Jumps to the first frame of the range; ignored during a render.
void TimelineDock::on_buttonStartPos_pressed()
{
    Animation* animation = Animation::Instance();
    if (animation->mRenderMode.load())
        return;
    mpUi->timelineWidget->SetCurrentFrame(animation->mMin);
    animation->mCurrentFrame = animation->mMin;
}

// Jumps to the last frame of the range; ignored during a render.
void TimelineDock::on_buttonEndPos_pressed()
{
    Animation* animation = Animation::Instance();
    if (animation->mRenderMode.load())
        return;
    mpUi->timelineWidget->SetCurrentFrame(animation->mMax);
    animation->mCurrentFrame = animation->mMax;
}

// The action's shortcut is appended to the title; when shortcut_tooltip returns false the tooltip
// set by retranslateUi stays.
void TimelineDock::SetToolTipFromAction(QAbstractButton* button, QString const& title, char const* id)
{
    // The main window's keyboard actions give the shortcut; without the action the form's text stays.
    QString suffix;
    if (shortcut_tooltip(id, &suffix))
        button->setToolTip(title + suffix);
}

// The titles here replace the form's shorter tooltips for the buttons that have an action; the
// start, end, Auto Key and All Fields buttons keep the form's text.
void TimelineDock::UpdateToolTips()
{
    SetToolTipFromAction(mpUi->buttonAddKeyframe, "Add Keyframe ", "add_keyframe");
    SetToolTipFromAction(mpUi->buttonRemoveKeyframe, "Remove Keyframes ", "remove");
    SetToolTipFromAction(mpUi->buttonPrevKf, "Previous Keyframe ", "prev_keyframe");
    SetToolTipFromAction(mpUi->buttonNextKf, "Next Keyframe ", "next_keyframe");
    SetToolTipFromAction(mpUi->buttonPrev, "Previous Frame ", "prev_frame");
    SetToolTipFromAction(mpUi->buttonNext, "Next Frame ", "next_frame");
    SetToolTipFromAction(mpUi->buttonPlay, "Play ", "play_anim");
}

// Disables the ruler and every button except Auto Key and All Fields, which stay usable during a
// render.
void TimelineDock::SetControlsDisabled(bool disabled)
{
    mpUi->timelineWidget->setDisabled(disabled);
    for (QPushButton* b : {mpUi->buttonAddKeyframe, mpUi->buttonNext, mpUi->buttonPrev, mpUi->buttonNextKf,
                           mpUi->buttonPrevKf, mpUi->buttonRemoveKeyframe, mpUi->buttonStartPos, mpUi->buttonEndPos})
        b->setDisabled(disabled);
    // With signals blocked, checking Play here does not reach on_buttonPlay_toggled, and the
    // earlier blocked state is restored afterwards. When render mode starts, the constructor's
    // handler then unchecks Play with signals on, so the button ends up unchecked, disabled and
    // paused.
    bool const blocked = mpUi->buttonPlay->blockSignals(true);
    mpUi->buttonPlay->setChecked(disabled);
    mpUi->buttonPlay->setDisabled(disabled);
    mpUi->buttonPlay->blockSignals(blocked);
}
