/*
 * Builds the timeline strip: spin boxes for the playback and total range, a span slider, and a
 * frame area drawn and handled through an event filter. Playback runs on a QTimeLine clock, while
 * the range, current frame, keys and frame cache all live in the Animation singleton. The widget
 * mirrors that state into its controls through callbacks it registers in the constructor and
 * removes in the destructor. Fields are reached only through the TimelineFields set with
 * SetFields, and keys are read and written through Animation. A drag runs OnPress, then DragStep
 * for each OnMove, then OnRelease; the release commits one move action built from a removal opened
 * at the press and an addition.
 */
#include "common/qt/timeline/timeline_widget.h"

#include "common/painter/actions/action_add_keyframes.h"
#include "common/painter/actions/action_move_keyframes.h"
#include "common/painter/actions/action_remove_keyframes.h"
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/timeline/timeline_fields.h"
#include "common/qt/widgets/message_helpers.h"
#include "common/qt/widgets/qxt_span_slider.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimeLine>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// Parameter kinds in the order FieldParameter caches them and keys are collected; the cache index
// field * 4 + kind relies on each Kind's value equalling its position here (POS 0 … DIST_LENGTH
// 3).
TimelineFields::Kind const kKinds[4] = {TimelineFields::POS, TimelineFields::MASS, TimelineFields::DIST_Z,
                                        TimelineFields::DIST_LENGTH};
// The order keys are recorded in for undo.
TimelineFields::Kind const kStoreKinds[4] = {TimelineFields::POS, TimelineFields::DIST_LENGTH,
                                             TimelineFields::DIST_Z, TimelineFields::MASS};

// Milliseconds per frame from the stored frames per second, rounded: 25 fps gives lround(40.0) =
// 40 ms, 240 fps gives lround(4.17) = 4 ms.
int frame_interval()
{
    Settings settings;
    settings.beginGroup("animation");
    double const fps = settings.ReadReal("fps", 1.0, 240.0, 25.0);
    settings.endGroup();
    return int(std::lround(1000.0 / fps));
}

// A narrow spin box without arrow buttons for a frame number from 1 to max; the constructor and
// the range handlers narrow the range afterwards to follow the animation.
QSpinBox* frame_spin_box(QWidget* parent, char const* name, int max)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setFixedWidth(40);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setFocusPolicy(Qt::StrongFocus);
    box->setRange(1, max);
    return box;
}

// A track's first and last keys are flat, as a track built by insertions alone has them.
void flatten_ends(KeyframeTrack& track)
{
    // An empty track has no ends; with one key, first and last are that same key and it is
    // flattened twice.
    if (track.empty())
        return;
    Keyframe& first = *track.begin()->second;
    first.mIn = first.mValue;
    first.mOut = first.mValue;
    Keyframe& last = *std::prev(track.end())->second;
    last.mIn = last.mValue;
    last.mOut = last.mValue;
}

} // namespace

// Builds the layout by hand: the playback start and end boxes flank the curve widget and frame
// area, and below them the total start and end boxes flank the span slider. connectSlotsByName at
// the end wires on_slider_lowerValueChanged and on_slider_upperValueChanged by the object name
// "slider", so that name and those slot names must stay in step.
void Ui_TimelineWidget::setupUi(QWidget* widget)
{
    widget->setObjectName("TimelineWidget");
    widget->resize(505, 103);
    auto* horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    auto* verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setSpacing(0);
    QMargins m = verticalLayout->contentsMargins();
    verticalLayout->setContentsMargins(m.left(), 0, m.right(), m.bottom());
    verticalLayout->addItem(new QSpacerItem(20, 1, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto* horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName("horizontalLayout_3");
    horizontalLayout_3->setSpacing(0);
    auto* verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName("verticalLayout_2");
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The cap of 250 is only a starting range; the constructor sets the real bounds from Animation
    // before setting the value.
    spinboxMinFrames = frame_spin_box(widget, "spinboxMinFrames", 250);
    verticalLayout_2->addWidget(spinboxMinFrames);
    horizontalLayout_3->addLayout(verticalLayout_2);
    horizontalLayout_3->addItem(new QSpacerItem(4, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto* verticalLayout_4 = new QVBoxLayout();
    verticalLayout_4->setObjectName("verticalLayout_4");
    verticalLayout_4->setSpacing(0);
    verticalLayout_4->setContentsMargins(0, 0, 0, 0);
    curveWidget = new QWidget(widget);
    curveWidget->setObjectName("curveWidget");
    curveWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    verticalLayout_4->addWidget(curveWidget);
    timeline = new QWidget(widget);
    timeline->setObjectName("timeline");
    timeline->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    timeline->setFocusPolicy(Qt::ClickFocus);
    verticalLayout_4->addWidget(timeline, 1);
    horizontalLayout_3->addLayout(verticalLayout_4);
    horizontalLayout_3->addItem(new QSpacerItem(4, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto* verticalLayout_5 = new QVBoxLayout();
    verticalLayout_5->setObjectName("verticalLayout_5");
    verticalLayout_5->setSpacing(0);
    verticalLayout_5->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    spinboxMaxFrames = frame_spin_box(widget, "spinboxMaxFrames", 250);
    verticalLayout_5->addWidget(spinboxMaxFrames);
    horizontalLayout_3->addLayout(verticalLayout_5);
    verticalLayout->addLayout(horizontalLayout_3);

    verticalLayout->addItem(new QSpacerItem(20, 1, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->setSpacing(0);
    QMargins m2 = horizontalLayout_2->contentsMargins();
    horizontalLayout_2->setContentsMargins(0, m2.top(), 0, m2.bottom());
    spinboxMinTotal = frame_spin_box(widget, "spinboxMinTotal", 1000000);
    // Without keyboard tracking the total bounds emit valueChanged only when editing finishes, so
    // SetSliderMin and SetSliderMax never see half-typed numbers.
    spinboxMinTotal->setKeyboardTracking(false);
    horizontalLayout_2->addWidget(spinboxMinTotal);
    horizontalLayout_2->addItem(new QSpacerItem(4, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    slider = new QxtSpanSlider(widget);
    slider->setObjectName("slider");
    slider->setOrientation(Qt::Horizontal);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider->setFocusPolicy(Qt::ClickFocus);
    horizontalLayout_2->addWidget(slider);
    horizontalLayout_2->addItem(new QSpacerItem(4, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    spinboxMaxTotal = frame_spin_box(widget, "spinboxMaxTotal", 1000000);
    spinboxMaxTotal->setKeyboardTracking(false);
    horizontalLayout_2->addWidget(spinboxMaxTotal);
    verticalLayout->addLayout(horizontalLayout_2);
    horizontalLayout->addLayout(verticalLayout);
    retranslateUi(widget);
    QMetaObject::connectSlotsByName(widget);
}

void Ui_TimelineWidget::retranslateUi(QWidget* widget)
{
    widget->setWindowTitle(QCoreApplication::translate("TimelineWidget", "Form"));
    spinboxMinFrames->setToolTip(QCoreApplication::translate("TimelineWidget", "Playback Range Start Time"));
    spinboxMaxFrames->setToolTip(QCoreApplication::translate("TimelineWidget", "Playback Range End Time"));
    spinboxMinTotal->setToolTip(QCoreApplication::translate("TimelineWidget", "Animation Start Time"));
    spinboxMaxTotal->setToolTip(QCoreApplication::translate("TimelineWidget", "Animation End Time"));
}

TimelineWidget::TimelineWidget(QWidget* parent)
    : QWidget(parent)
    , mpSelectedFrames(std::make_shared<std::set<int>>())
    , mpUi(new Ui_TimelineWidget)
    , mpTimeLine(new QTimeLine(1000, this))
    , mpLongPressTimer(new QTimer(this))
{
    // setupUi must come first: every later step uses the widgets it creates.
    mpUi->setupUi(this);
    // The filter sends the frame area's paint, font, mouse and key events to eventFilter.
    mpUi->timeline->installEventFilter(this);
    FitFrameAreaHeight();
    mpUi->curveWidget->hide();
    // A press held 500 ms opens the paste or keyframe menu in OnLongPress; each press restarts the
    // timer.
    mpLongPressTimer->setSingleShot(true);
    mpLongPressTimer->setInterval(500);
    connect(mpLongPressTimer, &QTimer::timeout, this, &TimelineWidget::OnLongPress);

    Animation* animation = Animation::Instance();
    QxtSpanSlider* slider = mpUi->slider;
    {
        // Signals are blocked so that setting the range and span does not reach
        // on_slider_*ValueChanged, which would write the same values back into Animation.
        QSignalBlocker block(slider);
        slider->setHandleMovementMode(QxtSpanSlider::NoOverlapping);
        slider->setMinimum(animation->mTotalMin);
        slider->setMaximum(animation->mTotalMax);
        slider->setSpan(animation->mMin, animation->mMax);
    }

    Settings settings;
    settings.beginGroup("animation");
    mLooping = settings.value("looping", true).toBool();
    settings.endGroup();
    int const interval = frame_interval();
    mpTimeLine->setUpdateInterval(interval);
    // Loop count 1 plays once; SetPaused, SetLooping and OnRelease switch it to 0, endless, only
    // while playing with looping on.
    mpTimeLine->setLoopCount(1);
    mpTimeLine->setEasingCurve(QEasingCurve::Linear);
    // The duration is frame count times interval, so it is computed after the interval is set;
    // SetCurrentFrame then puts the clock on Animation's current frame.
    ApplyPlaybackRange();
    SetCurrentFrame(-1);

    // Each clock frame repaints the area, so the current-frame marker follows playback.
    connect(mpTimeLine, &QTimeLine::frameChanged, mpUi->timeline, QOverload<>::of(&QWidget::update));
    // The frame area marks the cached frames: a drop, from whatever path, shows at once.
    QPointer<QWidget> area = mpUi->timeline;
    // The QPointer makes a drop reported after the frame area is gone do nothing.
    mFollowFrameDrops = follow_cached_frame_drops([area] {
        if (area)
            area->update();
    });
    connect(mpTimeLine, &QTimeLine::frameChanged, this, &TimelineWidget::FrameChanged);
    connect(mpTimeLine, &QTimeLine::finished, this, &TimelineWidget::Finished);

    // The start box cannot reach the playback end, and the end box cannot go below the frame after
    // the total start.
    mpUi->spinboxMinFrames->setMaximum(animation->mMax - 1);
    mpUi->spinboxMaxFrames->setMaximum(animation->mTotalMax);
    mpUi->spinboxMaxFrames->setMinimum(animation->mTotalMin + 1);
    // The maxima are set before the values; otherwise setValue would clamp a range past 250 to the
    // spin boxes' initial cap.
    mpUi->spinboxMinFrames->setValue(animation->mMin);
    mpUi->spinboxMaxFrames->setValue(animation->mMax);
    // Typing a bound moves a slider handle, whose signal then runs on_slider_lowerValueChanged or
    // on_slider_upperValueChanged.
    connect(mpUi->spinboxMinFrames, QOverload<int>::of(&QSpinBox::valueChanged), slider,
            &QxtSpanSlider::setLowerValue);
    connect(mpUi->spinboxMaxFrames, QOverload<int>::of(&QSpinBox::valueChanged), slider,
            &QxtSpanSlider::setUpperValue);

    // The lists may run in any thread (an artwork load fires them); the spin boxes are set in
    // this one.
    QThread* gui = thread();
    // The Animation callbacks may outlive the spin boxes; QPointer makes a late call do nothing.
    QPointer<QSpinBox> maxTotal = mpUi->spinboxMaxTotal, minTotal = mpUi->spinboxMinTotal;
    QPointer<QSpinBox> minFrames = mpUi->spinboxMinFrames, maxFrames = mpUi->spinboxMaxFrames;
    auto setter = [](QPointer<QSpinBox> box) {
        return [box](int v) {
            if (box)
                box->setValue(v);
        };
    };
    // The order matters: the destructor removes mRangeCallbacks[0] from the total-max list and [1]
    // from the total-min list.
    mRangeCallbacks.push_back(animation->mTotalMaxChangedCallbacks.AddAndExecute("", gui, setter(maxTotal),
                                                                                true, animation->mTotalMax));
    mRangeCallbacks.push_back(animation->mTotalMinChangedCallbacks.AddAndExecute("", gui, setter(minTotal),
                                                                                true, animation->mTotalMin));
    mMinCallback = animation->mMinChangedCallbacks.Add(gui, setter(minFrames));
    mMaxCallback = animation->mMaxChangedCallbacks.Add(gui, setter(maxFrames));

    // Changing a total bound widens or narrows the slider and the related spin boxes, then stores
    // the bound in Animation.
    connect(mpUi->spinboxMinTotal, QOverload<int>::of(&QSpinBox::valueChanged), this, &TimelineWidget::SetSliderMin);
    connect(mpUi->spinboxMaxTotal, QOverload<int>::of(&QSpinBox::valueChanged), this, &TimelineWidget::SetSliderMax);

    // mKeyframeMenu acts on selected frames; mPasteMenu offers the clipboard, and its Cancel
    // empties it.
    mKeyframeMenu.addAction(tr("Copy"), this, [this] { CopySelectedKeyframes(false); });
    mKeyframeMenu.addAction(tr("Cut"), this, [this] { CopySelectedKeyframes(true); });
    mKeyframeMenu.addAction(tr("Paste"), this, [this] { PasteClipboard(); });
    mKeyframeMenu.addAction(tr("Delete"), this, [this] { DeleteSelectedKeyframes(); });
    mPasteMenu.addAction(tr("Paste"), this, [this] { PasteClipboard(); });
    mPasteMenu.addAction(tr("Cancel"), this, [this] { mClipboard.clear(); });
    // TickSpacing walks these steps times growing powers of ten.
    mTickSteps = {1, 2, 4, 5};
}

// Each Animation callback is removed from the same list it was added to.
TimelineWidget::~TimelineWidget()
{
    Animation* animation = Animation::Instance();
    animation->mTotalMaxChangedCallbacks.Remove(mRangeCallbacks[0]);
    animation->mTotalMinChangedCallbacks.Remove(mRangeCallbacks[1]);
    animation->mMinChangedCallbacks.Remove(mMinCallback);
    animation->mMaxChangedCallbacks.Remove(mMaxCallback);
    mpFields.reset();
    // The pending removal is held raw until committed; one still open at destruction is deleted
    // here without ever reaching the undo list.
    delete mpPendingRemoveAction;
    delete mpUi;
}

void TimelineWidget::SetPainter(PainterQtInterface* painter)
{
    mpPainter = painter;
}

void TimelineWidget::SetFields(std::unique_ptr<TimelineFields> fields)
{
    mpFields = std::move(fields);
}

// Sets mPainterReady, which painting, collecting, cutting, dragging and deleting all check. The
// selection handler is installed only if SetFields ran before this call. Each call adds another
// TimelineChanged_signal connection.
void TimelineWidget::PainterInitializationFinished()
{
    mPainterReady = true;
    if (mpFields) {
        QPointer<TimelineWidget> self(this);
        // The editor's selection changed, so the timeline's frame selection and dragged block
        // refer to fields no longer selected and are dropped.
        mpFields->SetSelectionChangedHandler([self] {
            if (!self)
                return;
            self->mpSelectedFrames->clear();
            self->mDraggedKeyframes.clear();
            self->mpUi->timeline->update();
        });
    }
    if (mpPainter) {
        QPointer<QWidget> area = mpUi->timeline;
        QThread* gui = thread();
        // DirectConnection runs the lambda in the emitting thread; exec_in_thread then moves the
        // repaint to the GUI thread, since widgets must be updated there.
        connect(
            mpPainter, &PainterQtInterface::TimelineChanged_signal, mpPainter,
            [area, gui] {
                exec_in_thread(
                    gui,
                    [area] {
                        if (area)
                            area->update();
                    },
                    true, "");
            },
            Qt::DirectConnection);
    }
}

int TimelineWidget::GetFrameInterval() const
{
    return mpTimeLine->updateInterval();
}

// One interval per frame of the playback range, and at least 1 ms: range 1..100 at 40 ms gives 100
// * 40 = 4000 ms over frames 1..100.
void TimelineWidget::ApplyPlaybackRange()
{
    Animation* animation = Animation::Instance();
    int const n = animation->mMax - animation->mMin + 1;
    mpTimeLine->setDuration(std::max(1, n * mpTimeLine->updateInterval()));
    mpTimeLine->setFrameRange(animation->mMin, animation->mMax);
}

// Called after the frame rate setting changes: new interval, a duration recomputed from it, then
// the clock put back on the current frame.
void TimelineWidget::ApplyFrameRate()
{
    mpTimeLine->setUpdateInterval(frame_interval());
    ApplyPlaybackRange();
    SetCurrentFrame(-1);
}

void TimelineWidget::SetCurrentFrame()
{
    SetCurrentFrame(-1);
}

// -1 takes Animation's current frame. The frame is clamped to the playback range, with min and max
// ordered in case they cross, and the clock is set to the end of that frame's slot: with range
// 1..100 at 40 ms, frame 50 becomes (50 - 1 + 1) * 40 = 2000 ms.
void TimelineWidget::SetCurrentFrame(int frame)
{
    Animation* animation = Animation::Instance();
    if (frame == -1)
        frame = animation->mCurrentFrame.load();
    int const lo = std::min(animation->mMin, animation->mMax);
    int const hi = std::max(animation->mMin, animation->mMax);
    frame = std::clamp(frame, lo, hi);
    mpTimeLine->setCurrentTime(mpTimeLine->updateInterval() * (frame - animation->mMin + 1));
    mpUi->timeline->update();
}

int TimelineWidget::GetClockFrame() const
{
    return mpTimeLine->currentFrame();
}

// Loops endlessly only when playing with looping on. When playing is asked for, a stopped clock is
// started and a paused one resumed. When pausing, a running clock is paused and a stopped one left
// as it is.
void TimelineWidget::SetPaused(bool paused)
{
    mPaused = paused;
    mpTimeLine->setLoopCount(paused || !mLooping ? 1 : 0);
    if (mpTimeLine->state() != QTimeLine::Running && !paused) {
        if (mpTimeLine->state() == QTimeLine::Paused)
            mpTimeLine->setPaused(false);
        else
            mpTimeLine->start();
    } else if (mpTimeLine->state() != QTimeLine::NotRunning) {
        mpTimeLine->setPaused(paused);
    }
}

// While paused the count stays 1 either way; the endless count applies only while playing.
void TimelineWidget::SetLooping(bool looping)
{
    mLooping = looping;
    mpTimeLine->setLoopCount(looping ? (mPaused ? 1 : 0) : 1);
}

// A start at or past the end box's value is ignored. The start box is updated with signals
// blocked; otherwise its valueChanged would call setLowerValue on the slider again. The current
// frame is pulled into the new range before the clock is rebuilt.
void TimelineWidget::on_slider_lowerValueChanged(int value)
{
    Animation* animation = Animation::Instance();
    if (value >= mpUi->spinboxMaxFrames->value())
        return;
    animation->SetMin(value);
    {
        QSignalBlocker block(mpUi->spinboxMinFrames);
        mpUi->spinboxMinFrames->setValue(value);
    }
    // The end box cannot go down to the new start.
    mpUi->spinboxMaxFrames->setMinimum(value + 1);
    if (animation->mCurrentFrame.load() < value)
        animation->mCurrentFrame = value;
    ApplyPlaybackRange();
    SetCurrentFrame(-1);
}

// Mirror of on_slider_lowerValueChanged for the end: a value at or below the start is ignored, and
// a current frame past the new end is pulled back to it.
void TimelineWidget::on_slider_upperValueChanged(int value)
{
    Animation* animation = Animation::Instance();
    if (mpUi->spinboxMinFrames->value() >= value)
        return;
    animation->SetMax(value);
    {
        QSignalBlocker block(mpUi->spinboxMaxFrames);
        mpUi->spinboxMaxFrames->setValue(value);
    }
    mpUi->spinboxMinFrames->setMaximum(value - 1);
    if (value < animation->mCurrentFrame.load())
        animation->mCurrentFrame = value;
    ApplyPlaybackRange();
    SetCurrentFrame(-1);
}

// A new total end caps the slider and the playback end, keeps both start boxes at least one frame
// below it, then stores it in Animation.
void TimelineWidget::SetSliderMax(int value)
{
    mpUi->slider->setMaximum(value);
    mpUi->spinboxMaxFrames->setMaximum(value);
    mpUi->spinboxMinTotal->setMaximum(value - 1);
    mpUi->spinboxMinFrames->setMaximum(value - 1);
    Animation::Instance()->SetTotalMax(value);
}

// Mirror of SetSliderMax for the total start: the end boxes stay at least one frame above it.
void TimelineWidget::SetSliderMin(int value)
{
    mpUi->slider->setMinimum(value);
    mpUi->spinboxMinFrames->setMinimum(value);
    mpUi->spinboxMaxTotal->setMinimum(value + 1);
    mpUi->spinboxMaxFrames->setMinimum(value + 1);
    Animation::Instance()->SetTotalMin(value);
}

void TimelineWidget::RepaintTimeline()
{
    mpUi->timeline->update();
}

bool TimelineWidget::HasFocus() const
{
    return mpUi->timeline->hasFocus();
}

// Smallest step, 1, 2, 4 or 5 times a power of ten, whose cells are wide enough for a label. Since
// i starts at 1, the steps run 2, 4, 5, 10, 20, 40, 50, 100 …, and 1 comes only from the early
// return. Label 30 px, cell 7 px: 2 * 7 = 14, 4 * 7 = 28, 5 * 7 = 35 ≥ 30, so step 5.
int TimelineWidget::TickSpacing(float labelWidth, float cellWidth) const
{
    if (labelWidth <= cellWidth)
        return 1;
    int64_t power = 1;
    for (int i = 1; i < 64; ++i) {
        if (i % 4 == 0)
            power *= 10;
        int64_t const s = int64_t(mTickSteps[size_t(i % 4)]) * power;
        if (labelWidth <= float(s) * cellWidth || s > 1000000000)
            return int(s);
    }
    return 1000000000;
}

// Handles only the frame area. Paint is drawn here and consumed. Mouse input on a disabled area is
// swallowed. Double clicks are consumed, and so is every key press, with the copy, cut and paste
// shortcuts acted on.
bool TimelineWidget::eventFilter(QObject* object, QEvent* event)
{
    if (object != mpUi->timeline)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        PaintFrameArea();
        return true;
    case QEvent::FontChange:
        // Returns false so the area still handles the font change itself.
        FitFrameAreaHeight();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        if (!mpUi->timeline->isEnabled())
            return true;
        // FieldParameter caches its lookups only while mParameterScopes is non-zero; this scope
        // spans the whole mouse handler.
        ParameterScope scope(this);
        if (event->type() == QEvent::MouseButtonPress)
            OnPress(static_cast<QMouseEvent*>(event));
        else if (event->type() == QEvent::MouseMove)
            OnMove(static_cast<QMouseEvent*>(event));
        else
            OnRelease(static_cast<QMouseEvent*>(event));
        return true;
    }
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy))
            CopySelectedKeyframes(false);
        else if (key->matches(QKeySequence::Cut))
            CopySelectedKeyframes(true);
        else if (key->matches(QKeySequence::Paste))
            PasteClipboard();
        return true;
    }
    default:
        return false;
    }
}

void TimelineWidget::FitFrameAreaHeight()
{
    // The current frame's number (its baseline at d * 5 / 32) stays above the ruler's labels
    // (their baseline 1.5 u + d / 16 above the bottom): a line of the font between them.
    QWidget* area = mpUi->timeline;
    QFontMetrics const metrics(area->font());
    float const d = float(DpiManager::Instance().GetEffectiveDpi());
    float const baselines = d * 5.0f / 32.0f + 1.5f * d / 96.0f + d / 16.0f;
    // At 96 dpi the gaps are 96 * 5 / 32 + 1.5 + 96 / 16 = 15 + 1.5 + 6 = 22.5, ceiled to 23, plus
    // the font's ascent and descent.
    area->setMinimumHeight(int(std::ceil(baselines)) + metrics.ascent() + metrics.descent());
}

// Paints, in order: the current-frame marker and its number, the position keys of the affected
// fields in the lower half, the ruler with its labels and a green line over each cached frame,
// then the selected and band frames. Each frame gets a cell of w / n px; c may fall below 1 px, so
// cw keeps marks at least 1 px wide.
void TimelineWidget::PaintFrameArea()
{
    Animation* animation = Animation::Instance();
    QWidget* area = mpUi->timeline;
    QPainter painter(area);
    float const w = float(area->width());
    float const h = float(area->height());
    int const minFrame = animation->mMin;
    int const n = std::max(1, animation->mMax - animation->mMin + 1);
    float const c = w / float(n);
    float const cw = std::max(1.0f, c);
    int const d = DpiManager::Instance().GetEffectiveDpi();
    float const u = float(d) / 96.0f;
    // The width of a frame number plus one character of margin sets how far apart the labelled
    // ticks must be.
    float const labelWidth = float(painter.fontMetrics().horizontalAdvance(QString::number(animation->mMax - 1) + "X"));
    int const s = TickSpacing(labelWidth, c);

    // The marker's place comes from the clock's frame, while its number comes from Animation's
    // current frame. The upper half is solid and the lower half translucent.
    float x = float(GetClockFrame() - minFrame) * c;
    float const middle = h / 2.0f - float(d) / 192.0f;
    painter.fillRect(QRectF(x, u, cw, middle - u), QColor("#c03010"));
    painter.fillRect(QRectF(x, middle, cw, h - u - middle), QColor(0xc0, 0x30, 0x10, 0x80));
    QString const number = QString::number(animation->mCurrentFrame.load());
    float const textWidth = float(painter.fontMetrics().horizontalAdvance(number));
    // The number is pushed left so it ends at the right edge instead of being cut off.
    if (textWidth + x > w)
        x = w - textWidth;
    painter.drawText(QPointF(x + u, float(d) * 5.0f / 32.0f), number);

    // Keys are drawn only once the painter is ready and a field set exists; a field counts as
    // keyed at a frame when its position parameter has a key there.
    if (mPainterReady && mpFields && mpFields->HasFieldSet()) {
        QColor const key("#cc8b1c");
        float const top = h / 2.0f + float(d) / 192.0f;
        for (int field : AffectedFields(false)) {
            Parameter* position = mpFields->GetParameter(field, TimelineFields::POS);
            auto const table = position ? animation->mKeyframes.find(position) : animation->mKeyframes.end();
            if (table == animation->mKeyframes.end())
                continue;
            // Keys outside the range would fall outside the area.
            KeyframeTrack const& track = table->second;
            for (auto k = track.lower_bound(minFrame); k != track.end() && k->first <= animation->mMax; ++k)
                painter.fillRect(QRectF(float(k->first - minFrame) * c, top, cw, h - u - top), key);
        }
    }

    // The clamped cache lookup, with the keyed span found once for the whole row.
    int const last = animation->LastKeyframeFrame();
    int const first = animation->FirstKeyframeFrame();
    QPen const tickPen(QColor("#707070"));
    QPen const labelPen(QColor("#d0d0d0"));
    QPen const cachedPen(Qt::green);
    // A label near the right edge ends at the edge, as the frame number does; one it would then
    // cover is left out.
    std::vector<std::pair<float, QString>> labels;
    for (int i = 0; i < n; ++i) {
        int const f = minFrame + i;
        float const tx = c * float(i);
        // Ticks fall on frames divisible by s, so they land on round numbers whatever frame the
        // range starts at.
        if (f % s == 0) {
            painter.setPen(tickPen);
            painter.drawLine(QPointF(tx, u), QPointF(tx, h - 1.5f * u));
            QString label = QString::number(f);
            float const labelWidth = float(painter.fontMetrics().horizontalAdvance(label));
            float const lx = std::min(tx + u, w - labelWidth);
            // Only a label pushed left of its tick can run into the one before; that earlier label
            // is dropped if it reaches past the new one. Labels are drawn after the loop so such
            // drops can still be made.
            if (!labels.empty() && lx < tx + u) {
                float const before = float(painter.fontMetrics().horizontalAdvance(labels.back().second));
                if (labels.back().first + before > lx)
                    labels.pop_back();
            }
            labels.emplace_back(lx, std::move(label));
        }
        // g clamps the frame into the keyed span, so frames outside it show the cache state of the
        // nearest end key: with keys at 10..20, frame 5 checks 10 and frame 30 checks 20.
        int const g = f > last ? last : (first >= f ? first : f);
        if (animation->mFrameCache.IsValid(g)) {
            painter.setPen(cachedPen);
            painter.drawLine(QPointF(tx, u), QPointF(float(i + 1) * c, u));
        }
    }
    painter.setPen(labelPen);
    for (auto const& label : labels)
        painter.drawText(QPointF(label.first, h - 1.5f * u - float(d) / 16.0f), label.second);

    // #AARRGGBB: an orange, apart from the green line of the cached frames.
    QColor const selected("#4aff7a40");
    auto paintSelected = [&](int f) {
        // Band frames that are already selected are skipped so overlapping shading does not
        // darken.
        painter.fillRect(QRectF(float(f - minFrame) * c, h / 2.0f, c, h), selected);
    };
    for (int f : *mpSelectedFrames)
        paintSelected(f);
    for (int f : mBandFrames)
        if (!mpSelectedFrames->count(f))
            paintSelected(f);
}

// Scales x over the playback range in 64-bit: width 500, range 1..100 and x = 250 give 1 + 100 *
// 250 / 500 = 51. x at or past the width gives frames past mMax.
int TimelineWidget::FrameAt(QPointF const& pos) const
{
    Animation* animation = Animation::Instance();
    int const w = std::max(1, mpUi->timeline->width());
    int64_t const x = std::lround(pos.x());
    int64_t const n = animation->mMax - animation->mMin + 1;
    return animation->mMin + int(n * x / w);
}

// Every field when asked or when Animation's all-fields flag is set, otherwise the editor's
// selection; empty without fields or a field set.
std::vector<int> TimelineWidget::AffectedFields(bool allFields) const
{
    std::vector<int> fields;
    if (!mpFields || !mpFields->HasFieldSet())
        return fields;
    if (allFields || Animation::Instance()->mAllFields.load()) {
        int const count = mpFields->GetFieldCount();
        for (int i = 0; i < count; ++i)
            fields.push_back(i);
        return fields;
    }
    return mpFields->GetSelectedFields();
}

// For each affected field, collects the keys of all four kinds at those asked frames where the
// field has a position key; a frame holding only a mass, depth or length key is skipped. With
// remove, each key is taken out of Animation as it is copied, and with dropCachedFrames the span
// RemoveKeyframe returns is also dropped from the frame cache. list ends holding exactly the
// collected entries.
void TimelineWidget::CollectKeyframes(std::set<int> const& frames, std::vector<KeyframeClipEntry>& list,
                                      bool allFields, bool remove, bool dropCachedFrames)
{
    if (!CanCollect(frames))
        return;
    // The list's entries are overwritten in place: their vectors keep their storage.
    size_t count = 0;
    auto append = [&list, &count](Parameter* parameter, Keyframe const& key) {
        if (count < list.size()) {
            list[count].mpParameter = parameter;
            list[count].mKeyframe = key;
        } else {
            list.push_back({parameter, key});
        }
        ++count;
    };
    Animation* animation = Animation::Instance();
    for (int field : AffectedFields(allFields)) {
        Parameter* position = FieldParameter(field, TimelineFields::POS);
        auto const table = position ? animation->mKeyframes.find(position) : animation->mKeyframes.end();
        if (table == animation->mKeyframes.end() || table->second.empty())
            continue;
        KeyframeTrack const& track = table->second;
        // Walk whichever is shorter: the asked frames or the keys between their ends.
        std::vector<int> keyed;
        // frames is non-empty here because CanCollect checked it, so begin and rbegin are valid.
        auto const from = track.lower_bound(*frames.begin());
        auto const to = track.upper_bound(*frames.rbegin());
        // Three asked frames in a track with 500 keys between them probe 3 frames; 200 asked
        // frames with 5 keys between them walk those 5 keys.
        if (size_t(std::distance(from, to)) <= frames.size()) {
            for (auto k = from; k != to; ++k)
                if (frames.count(k->first))
                    keyed.push_back(k->first);
        } else {
            for (int f : frames)
                if (track.count(f))
                    keyed.push_back(f);
        }
        for (int f : keyed) {
            for (TimelineFields::Kind kind : kKinds) {
                Parameter* parameter = FieldParameter(field, kind);
                Keyframe const* key = parameter ? animation->FindKeyframe(parameter, f) : nullptr;
                if (!key)
                    continue;
                append(parameter, *key);
                if (remove) {
                    std::pair<int, int> const span = animation->RemoveKeyframe(parameter, f);
                    if (dropCachedFrames)
                        animation->mFrameCache.Remove(span.second, span.first);
                }
            }
        }
    }
    // Entries left over from a longer earlier list are cut off.
    list.erase(list.begin() + std::ptrdiff_t(count), list.end());
}

bool TimelineWidget::CanCollect(std::set<int> const& frames) const
{
    return !frames.empty() && mpFields && mpFields->HasFieldSet();
}

// Rebuilds the drag state from the selection: the block in mDraggedKeyframes sorted by frame, its
// frames in mBlockFrames, its sorted (parameter, frame) pairs in mBlockKeys for InBlock, and in
// mOtherKeyframes the keys of other parameters at each block frame. mBlockShift returns to 0,
// since the block sits where it was collected.
void TimelineWidget::RefreshKeyframeLists()
{
    mOtherKeyframes.clear();
    mBlockFrames.clear();
    mBlockKeys.clear();
    mBlockShift = 0;
    if (mPainterReady && CanCollect(*mpSelectedFrames)) {
        // The block stays in place until it moves; the keys it covers are recorded as it
        // reaches them.
        CollectKeyframes(*mpSelectedFrames, mDraggedKeyframes, false, false, false);
    } else {
        mDraggedKeyframes.clear();
    }
    if (mDraggedKeyframes.empty())
        return;
    SortByFrame(mDraggedKeyframes);
    mBlockShift = 0;
    for (KeyframeClipEntry const& entry : mDraggedKeyframes) {
        mBlockFrames.insert(entry.mKeyframe.mFrame);
        mBlockKeys.push_back({entry.mpParameter, entry.mKeyframe.mFrame});
    }
    // Sorted so InBlock can binary-search.
    std::sort(mBlockKeys.begin(), mBlockKeys.end());
    // Before the block first moves, its own keys sit on its frames: they are not others.
    for (int f : mBlockFrames)
        RecordOthersAt(f, 0);
    // The distance from the first selected frame to the first key; with the selection starting at
    // 10 and the first key at 12 it is 2. DragStep keeps it fixed while the selection moves.
    mDragOffset = mDraggedKeyframes.front().mKeyframe.mFrame - *mpSelectedFrames->begin();
}

// Outside a scope every call asks the editor. Inside one, the first call fills mParameters with
// every field's four parameters, nulls included, in kKinds order, and later calls index it: field
// 2, DIST_Z gives 2 * 4 + 2 = 10. A field past the cache goes to the editor.
Parameter* TimelineWidget::FieldParameter(int field, TimelineFields::Kind kind)
{
    if (mParameterScopes == 0)
        return mpFields->GetParameter(field, kind);
    if (!mParametersLoaded) {
        // The editor's lookup takes a lock and a search; one event asks for each many times.
        mParametersLoaded = true;
        mParameters.clear();
        int const count = std::max(0, mpFields->GetFieldCount());
        for (int f = 0; f < count; ++f)
            for (TimelineFields::Kind k : kKinds)
                mParameters.push_back(mpFields->GetParameter(f, k));
    }
    size_t const at = size_t(field) * 4 + size_t(kind);
    if (field < 0 || at >= mParameters.size())
        return mpFields->GetParameter(field, kind);
    return mParameters[at];
}

// Whether the block holds parameter's key at frame, as collected before any shift.
bool TimelineWidget::InBlock(Parameter* parameter, int frame) const
{
    return std::binary_search(mBlockKeys.begin(), mBlockKeys.end(), std::make_pair(parameter, frame));
}

// Sorts by frame and keeps entries on the same frame in their earlier order, because pairs with
// equal frames compare by their original index. An already sorted list is left untouched.
void TimelineWidget::SortByFrame(std::vector<KeyframeClipEntry>& list)
{
    auto const byFrame = [](KeyframeClipEntry const& a, KeyframeClipEntry const& b) {
        return a.mKeyframe.mFrame < b.mKeyframe.mFrame;
    };
    if (std::is_sorted(list.begin(), list.end(), byFrame))
        return;
    // Stable by (frame, position) without the temporary buffer a stable sort would allocate.
    std::vector<std::pair<int, size_t>> order(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        order[i] = {list[i].mKeyframe.mFrame, i};
    std::sort(order.begin(), order.end());
    std::vector<KeyframeClipEntry> sorted;
    sorted.reserve(list.size());
    for (auto const& o : order)
        sorted.push_back(std::move(list[o.second]));
    list.swap(sorted);
}

// Records, once per frame, every key at frame that is not a block key shifted onto it, so the key
// can be put back when the block leaves. Returns false when the frame already has a record or
// there are no fields; the first record is kept, so keys the block lands on later cannot replace
// what was there before.
bool TimelineWidget::RecordOthersAt(int frame, int shift)
{
    if (mOtherKeyframes.count(frame) || !mpFields)
        return false;
    Animation* animation = Animation::Instance();
    std::vector<KeyframeClipEntry>& record = mOtherKeyframes[frame];
    int const count = mpFields->GetFieldCount();
    for (int field = 0; field < count; ++field) {
        for (TimelineFields::Kind kind : kKinds) {
            Parameter* parameter = FieldParameter(field, kind);
            // Left to the caller: where the block's key for the parameter lands at the frame.
            if (!parameter || InBlock(parameter, frame - shift))
                continue;
            if (Keyframe const* key = animation->FindKeyframe(parameter, frame))
                record.push_back({parameter, *key});
        }
    }
    return true;
}

// Writes back the keys recorded for frame without dropping cached frames, and returns their
// parameters so the caller can flatten those tracks. The record stays in place, so later steps can
// restore it again.
std::vector<Parameter*> TimelineWidget::RestoreOthersAt(int frame)
{
    std::vector<Parameter*> restored;
    auto const record = mOtherKeyframes.find(frame);
    if (record == mOtherKeyframes.end())
        return restored;
    Animation* animation = Animation::Instance();
    for (KeyframeClipEntry const& entry : record->second) {
        animation->SetKeyframe(entry.mpParameter, entry.mKeyframe, false);
        restored.push_back(entry.mpParameter);
    }
    return restored;
}

// Places the list keeping each key's distance from the first entry, with that entry at firstFrame;
// keys that would land outside the totals are skipped. Frames 10 and 12 pasted at 30 land on 30
// and 32. The 64-bit sum keeps large offsets from overflowing.
void TimelineWidget::PasteKeyframes(std::vector<KeyframeClipEntry> const& list, int firstFrame, bool dropCachedFrames)
{
    if (list.empty())
        return;
    Animation* animation = Animation::Instance();
    int const origin = list.front().mKeyframe.mFrame;
    for (KeyframeClipEntry const& entry : list) {
        int64_t const target = int64_t(firstFrame) + (int64_t(entry.mKeyframe.mFrame) - origin);
        if (target < animation->mTotalMin || target > animation->mTotalMax)
            continue;
        Keyframe key = entry.mKeyframe;
        key.mFrame = int(target);
        animation->SetKeyframe(entry.mpParameter, key, dropCachedFrames);
    }
    mpUi->timeline->update();
}

// With the all-fields flag set, or without fields, the whole clipboard is returned; otherwise only
// entries whose parameter is the position parameter of a selected field.
std::vector<KeyframeClipEntry> TimelineWidget::ClipboardKeyframes() const
{
    if (Animation::Instance()->mAllFields.load() || !mpFields)
        return mClipboard;
    std::set<Parameter*> positions;
    for (int field : mpFields->GetSelectedFields())
        positions.insert(mpFields->GetParameter(field, TimelineFields::POS));
    std::vector<KeyframeClipEntry> entries;
    for (KeyframeClipEntry const& entry : mClipboard)
        if (positions.count(entry.mpParameter))
            entries.push_back(entry);
    return entries;
}

// Copy collects the selected frames' keys into mClipboard. Cut also removes them, dropping their
// cached frames, records them in the pending removal and commits it at once as one undo step. Both
// remember the selected frames for PasteClipboard and clear the selection.
void TimelineWidget::CopySelectedKeyframes(bool cut)
{
    if (cut) {
        // The removal records what the cut takes: the field keys at the selected frames. A mass,
        // depth or length key where its field has no position key stays, and a redo must not
        // drop it.
        if (!mpPendingRemoveAction)
            mpPendingRemoveAction = new ActionRemoveKeyframes;
        if (mPainterReady && CanCollect(*mpSelectedFrames)) {
            CollectKeyframes(*mpSelectedFrames, mClipboard, false, true, true);
            for (KeyframeClipEntry const& entry : mClipboard)
                mpPendingRemoveAction->StoreKeyframeCopy(entry.mpParameter, entry.mKeyframe);
        }
        CommitPendingAction();
    } else if (mPainterReady) {
        CollectKeyframes(*mpSelectedFrames, mClipboard, false, false, true);
    }
    mCopiedFrames = *mpSelectedFrames;
    mpSelectedFrames->clear();
    mpUi->timeline->update();
}

void TimelineWidget::PasteClipboard()
{
    std::vector<KeyframeClipEntry> const entries = ClipboardKeyframes();
    // Without copied frames there is no place the keys were taken from.
    if (entries.empty() || mCopiedFrames.empty())
        return;
    int const shift = GetClockFrame() - *mCopiedFrames.begin();
    mpSelectedFrames->clear();
    for (int f : mCopiedFrames)
        mpSelectedFrames->insert(f + shift);
    if (mpFields)
        mpFields->StartKeyframesAction(mpSelectedFrames);
    PasteKeyframes(entries, entries.front().mKeyframe.mFrame + shift, true);
    mClipboard.clear();
    if (mpFields)
        mpFields->FinishKeyframesAction(mpSelectedFrames);
    RefreshKeyframeLists();
}

// Does nothing while rendering or before the painter is ready. BeginRemoveAction stores the keys
// first, then each selected frame inside the totals is removed through the editor, all within one
// removal action. A message is shown when no frame had anything removed.
void TimelineWidget::DeleteSelectedKeyframes()
{
    Animation* animation = Animation::Instance();
    if (animation->mRenderMode.load() || !mPainterReady)
        return;
    bool removed = false;
    if (!mpSelectedFrames->empty()) {
        BeginRemoveAction();
        for (int f : *mpSelectedFrames) {
            // Frames outside the animation hold no keys; to the editor frame 0 is the current one.
            if (f < animation->mTotalMin || f > animation->mTotalMax)
                continue;
            if (mpFields && mpFields->RemoveKeyframes(f, true))
                removed = true;
        }
        CommitPendingAction();
    }
    if (!removed)
        show_info(tr("Please select keyframes to remove."));
    mpSelectedFrames->clear();
    mpUi->timeline->update();
}

// Opens the pending removal unless one is already open, which is then kept as it is. For each
// selected frame inside the totals, every existing parameter of each affected field is handed to
// StoreKeyframe in kStoreKinds order, before anything is removed.
void TimelineWidget::BeginRemoveAction()
{
    if (mpPendingRemoveAction)
        return;
    mpPendingRemoveAction = new ActionRemoveKeyframes;
    if (!mpFields || !mpFields->HasFieldSet())
        return;
    Animation* animation = Animation::Instance();
    std::vector<int> const fields = AffectedFields(false);
    for (int f : *mpSelectedFrames) {
        // -1 would stand for the current frame.
        if (f < animation->mTotalMin || f > animation->mTotalMax)
            continue;
        for (int field : fields)
            for (TimelineFields::Kind kind : kStoreKinds)
                if (Parameter* parameter = FieldParameter(field, kind))
                    mpPendingRemoveAction->StoreKeyframe(parameter, f);
    }
}

void TimelineWidget::BeginBlockRemoveAction()
{
    // The removal a drag leaves: the block's keys at their frames, as RefreshKeyframeLists has
    // just taken them. A mass, depth or length key on a frame where its field has no position key
    // is in no block and stays where it is, so it is not recorded (a redo would drop it).
    if (mpPendingRemoveAction)
        return;
    mpPendingRemoveAction = new ActionRemoveKeyframes;
    Animation* animation = Animation::Instance();
    for (KeyframeClipEntry const& entry : mDraggedKeyframes) {
        int const f = entry.mKeyframe.mFrame;
        if (f >= animation->mTotalMin && f <= animation->mTotalMax)
            mpPendingRemoveAction->StoreKeyframeCopy(entry.mpParameter, entry.mKeyframe);
    }
}

// Hands the pending removal to the painter's action list; with no painter or no list the action is
// destroyed here. Either way the pointer is cleared, so the next removal starts a new action.
void TimelineWidget::CommitPendingAction()
{
    if (!mpPendingRemoveAction)
        return;
    std::unique_ptr<Action> action(mpPendingRemoveAction);
    mpPendingRemoveAction = nullptr;
    if (Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr)
        actions->AddAction(std::move(action));
}

// Builds the undo step for a finished drag: an addition recording the keys before and after the
// drop on each frame of the final selection, paired with the removal BeginBlockRemoveAction opened
// at the press. Frames the block reached take both states from mOtherKeyframes; the others are
// read from Animation.
void TimelineWidget::CommitMove()
{
    auto addition = std::make_unique<ActionAddKeyframes>(mpSelectedFrames);
    int const count = mpFields ? mpFields->GetFieldCount() : 0;
    for (int f : *mpSelectedFrames) {
        auto const record = mOtherKeyframes.find(f);
        if (record != mOtherKeyframes.end()) {
            for (KeyframeClipEntry const& entry : record->second)
                addition->StoreBeforeKeyframe(entry.mpParameter, entry.mKeyframe);
            continue;
        }
        // The block never covered this frame: the keys there are as they were.
        for (int field = 0; field < count; ++field)
            for (TimelineFields::Kind kind : kStoreKinds)
                if (Parameter* parameter = FieldParameter(field, kind))
                    addition->StoreBefore(parameter, f);
    }
    // After the drop a frame the block reached holds the keys recorded there with the block's
    // keys over them; only the other frames are looked up.
    for (int f : *mpSelectedFrames) {
        auto const record = mOtherKeyframes.find(f);
        if (record != mOtherKeyframes.end()) {
            for (KeyframeClipEntry const& entry : record->second)
                addition->StoreAfterValue(entry.mpParameter, f, entry.mKeyframe.mValue);
            continue;
        }
        for (int field = 0; field < count; ++field)
            for (TimelineFields::Kind kind : kStoreKinds)
                if (Parameter* parameter = FieldParameter(field, kind))
                    addition->StoreAfter(parameter, f);
    }
    // Later records replace earlier ones: the block's keys win over those they cover.
    for (KeyframeClipEntry const& entry : mDraggedKeyframes)
        addition->StoreAfterValue(entry.mpParameter, entry.mKeyframe.mFrame + mBlockShift, entry.mKeyframe.mValue);
    // The two parts are handed over rather than copied: nobody else holds them.
    auto move = std::make_unique<ActionMoveKeyframes>();
    move->SetRemoveAction(std::unique_ptr<ActionRemoveKeyframes>(mpPendingRemoveAction));
    mpPendingRemoveAction = nullptr;
    move->SetAddAction(std::move(addition));
    if (Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr)
        actions->AddAction(std::move(move));
}

// Removes through the editor every frame in first..last that holds a key of any kind for an
// affected field. Frame 0 is skipped because the editor reads 0 as the current frame.
void TimelineWidget::RemoveKeyframesInRange(int first, int last, bool dropCachedFrames)
{
    // Only frames that hold keys of the affected fields are visited, not every frame between.
    std::set<int> keyed;
    Animation* animation = Animation::Instance();
    if (mpFields && mpFields->HasFieldSet()) {
        for (int field : AffectedFields(false)) {
            for (TimelineFields::Kind kind : kKinds) {
                Parameter* parameter = FieldParameter(field, kind);
                auto const table = parameter ? animation->mKeyframes.find(parameter) : animation->mKeyframes.end();
                if (table == animation->mKeyframes.end())
                    continue;
                for (auto k = table->second.lower_bound(first); k != table->second.end() && k->first <= last; ++k)
                    keyed.insert(k->first);
            }
        }
        for (int f : keyed)
            if (f != 0)
                mpFields->RemoveKeyframes(f, dropCachedFrames);
    }
    mpUi->timeline->update();
}

// Loop count drops to 1 and a running clock pauses while the pointer works; OnRelease restores
// both unless playback is paused.
void TimelineWidget::PauseClockForPointer()
{
    mpTimeLine->setLoopCount(1);
    if (mpTimeLine->state() == QTimeLine::Running)
        mpTimeLine->setPaused(true);
}

// Right button: the clock moves to the frame, then the keyframe menu opens on a selected frame, or
// the paste menu when the clipboard has matching keys. Left button: Shift widens the selection by
// a band; the upper half scrubs; the lower half grabs the selection, or selects the pressed frame,
// for dragging. A lower-half press on a frame with no keys starts a band instead.
void TimelineWidget::OnPress(QMouseEvent* event)
{
    int const f = FrameAt(event->localPos());
    // lower is true below the middle, where keys and selections are drawn.
    bool const lower = event->localPos().y() / double(std::max(1, mpUi->timeline->height())) > 0.5;
    if (event->buttons() & Qt::RightButton) {
        SetCurrentFrame(f);
        if (mpSelectedFrames->count(f)) {
            mPasteMenu.close();
            mKeyframeMenu.popup(event->globalPos());
        } else if (!ClipboardKeyframes().empty()) {
            mKeyframeMenu.close();
            mPasteMenu.popup(event->globalPos());
        }
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    PauseClockForPointer();
    mAnchorFrame = mPressFrame = f;
    mMenuPos = event->globalPos();
    // OnLongPress checks the pointer state when the timer fires, so a release or a drag before
    // then cancels the menu.
    mpLongPressTimer->start();
    if (event->modifiers() & Qt::ShiftModifier) {
        // A Shift press only widens the selection, with a range up to the release.
        mBandSelecting = true;
        mBandFrames.insert(f);
        mpUi->timeline->update();
    } else if (!lower) {
        mpSelectedFrames->clear();
        mBandFrames.clear();
        if (GetClockFrame() != f)
            SetCurrentFrame(f);
    } else if (mpSelectedFrames->count(f)) {
        mOnSelection = true;
        RefreshKeyframeLists();
        // The removal is opened now, while the block's keys still sit on their collected frames.
        if (!mDraggedKeyframes.empty())
            BeginBlockRemoveAction();
    } else {
        *mpSelectedFrames = {f};
        mOnSelection = true;
        RefreshKeyframeLists();
        // No keys at the pressed frame: the press becomes a band selection starting there.
        if (mDraggedKeyframes.empty()) {
            mpSelectedFrames->clear();
            mBandFrames.insert(f);
            mBandSelecting = true;
            mOnSelection = false;
        }
        mpUi->timeline->update();
        if (!mDraggedKeyframes.empty() && mOnSelection)
            BeginBlockRemoveAction();
    }
}

// Acts only with the left button held. A grabbed block steps, a band spans from the anchor to the
// pointer, and otherwise the clock scrubs with the field brush in quick preview until release.
void TimelineWidget::OnMove(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    int const f = FrameAt(event->localPos());
    PauseClockForPointer();
    // mMoved marks a drag or scrub away from the pressed frame; a band never sets it.
    mMoved = f != mPressFrame && !mBandSelecting;
    if (mOnSelection) {
        DragStep(f);
    } else if ((event->modifiers() & Qt::ShiftModifier) || mBandSelecting) {
        mBandFrames.clear();
        // Anchor 8 and pointer 5 fill the band with 5..8.
        for (int g = std::min(mAnchorFrame, f); g <= std::max(mAnchorFrame, f); ++g)
            mBandFrames.insert(g);
        mpUi->timeline->update();
    } else {
        mpSelectedFrames->clear();
        mBandFrames.clear();
        if (GetClockFrame() != f) {
            if (mpFields)
                mpFields->BeginPreview();
            SetCurrentFrame(f);
        }
    }
}

// Moves the selection and its block by frame − mAnchorFrame. A step that would put the block's
// first or last key outside the totals is refused whole: selection, keys and anchor stay as they
// were.
void TimelineWidget::DragStep(int frame)
{
    if (frame == mAnchorFrame)
        return;
    Animation* animation = Animation::Instance();
    int const delta = frame - mAnchorFrame;
    std::set<int> moved;
    for (int f : *mpSelectedFrames)
        moved.insert(f + delta);
    if (!mDraggedKeyframes.empty()) {
        // The block's first and last key frames after the step: offset 2, selection now starting
        // at 15 and keys spanning 4 frames give 17..21.
        int const newFirst = mDragOffset + *moved.begin();
        int const newLast =
            newFirst + (mDraggedKeyframes.back().mKeyframe.mFrame - mDraggedKeyframes.front().mKeyframe.mFrame);
        if (newFirst < animation->mTotalMin || newLast > animation->mTotalMax)
            return;
    }
    if (mPainterReady && !mDraggedKeyframes.empty()) {
        // Only the frames the block leaves and reaches change: the block comes off its frames,
        // the keys it covered there come back, and it lands on its new frames.
        int const shift = mDragOffset + *moved.begin() - mDraggedKeyframes.front().mKeyframe.mFrame;
        // The block's keys leave their frames with their storage, which the landing reuses.
        // Each key also leaves a position beside its old place, where the search for its new
        // place starts. Taken from the last frame back, no key is taken from beside another's
        // position, so every position stays valid: the step adds keys but erases no other.
        size_t const n = mDraggedKeyframes.size();
        mTakenKeys.clear();
        mTakenKeys.resize(n);
        mTakenFrom.resize(n);
        mTakenFound.assign(n, false);
        std::vector<Parameter*>& touched = mTouchedParameters;
        touched.clear();
        // i-- > 0 walks from n − 1 down to 0 without wrapping the unsigned index.
        for (size_t i = n; i-- > 0;) {
            KeyframeClipEntry const& entry = mDraggedKeyframes[i];
            // Each key is taken from where the last step put it: its collected frame plus
            // mBlockShift.
            mTakenKeys[i] = animation->TakeKeyframe(entry.mpParameter, entry.mKeyframe.mFrame + mBlockShift, &mTakenFrom[i]);
            mTakenFound[i] = !mTakenKeys[i].empty();
            touched.push_back(entry.mpParameter);
        }
        // The frames the block leaves get back the keys recorded there before it arrived.
        for (int f : mBlockFrames)
            for (Parameter* parameter : RestoreOthersAt(f + mBlockShift))
                touched.push_back(parameter);
        // Frames reached for the first time record their keys; those the block lands on are
        // recorded by the landing itself, which finds them anyway.
        mFreshFrames.clear();
        // Pushed in mBlockFrames' ascending order plus one shift, so the list is sorted for the
        // binary search below.
        for (int f : mBlockFrames)
            if (RecordOthersAt(f + shift, shift))
                mFreshFrames.push_back(f + shift);
        for (size_t i = 0; i < mDraggedKeyframes.size(); ++i) {
            KeyframeClipEntry& entry = mDraggedKeyframes[i];
            // The entry itself carries the landing frame for the call and gets its own back.
            entry.mKeyframe.mFrame += shift;
            int const landing = entry.mKeyframe.mFrame;
            bool const fresh = std::binary_search(mFreshFrames.begin(), mFreshFrames.end(), landing);
            // On a fresh frame SetKeyframe reports the key it covers in mCoveredKey, and that key
            // joins the frame's record so the block's departure restores it; a found take position
            // is passed as the starting point of the search.
            bool const covered =
                animation->SetKeyframe(entry.mpParameter, entry.mKeyframe, true, std::move(mTakenKeys[i]),
                                       fresh ? &mCoveredKey : nullptr, mTakenFound[i] ? &mTakenFrom[i] : nullptr);
            if (fresh && covered)
                mOtherKeyframes[landing].push_back({entry.mpParameter, mCoveredKey});
            entry.mKeyframe.mFrame -= shift;
        }
        mTakenKeys.clear();
        // The next step takes keys from, and restores records at, positions offset by this shift.
        mBlockShift = shift;
        // A parameter can be touched many times in one step; sorting and de-duplicating flattens
        // each track once.
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (Parameter* parameter : touched)
            flatten_ends(animation->Track(parameter));
    }
    *mpSelectedFrames = moved;
    mAnchorFrame = frame;
    mpUi->timeline->update();
}

// Resumes the clock unless paused. A Shift or band release without a drag adds the band, up to the
// released frame, to the selection and rebuilds the block lists. A drag that moved a grabbed block
// commits the move. The flags are reset and the field brush leaves preview.
void TimelineWidget::OnRelease(QMouseEvent* event)
{
    int const f = FrameAt(event->localPos());
    if (!mPaused) {
        mpTimeLine->setLoopCount(mLooping ? 0 : 1);
        if (mpTimeLine->state() == QTimeLine::Paused)
            mpTimeLine->setPaused(false);
    }
    bool skipCommit = false;
    // mMoved is never set during a band, so a band always ends here.
    if (((event->modifiers() & Qt::ShiftModifier) || mBandSelecting) && !mMoved) {
        mBandFrames.insert(f);
        mpSelectedFrames->insert(mBandFrames.begin(), mBandFrames.end());
        mBandFrames.clear();
        RefreshKeyframeLists();
    }
    if (!mMoved && mpPendingRemoveAction) {
        // A click without a drag leaves no undo step.
        delete mpPendingRemoveAction;
        mpPendingRemoveAction = nullptr;
        skipCommit = true;
    }
    if (!skipCommit && !mDraggedKeyframes.empty() && mOnSelection)
        CommitMove();
    mOnSelection = false;
    mBandSelecting = false;
    mMoved = false;
    if (mpFields)
        mpFields->EndPreview();
    mpUi->timeline->update();
}

// Ignored after a drag, once the buttons are released, or during a band. With matching keys in the
// clipboard the clock goes to the pressed frame and the paste menu opens at the press position;
// otherwise, on a grabbed selection, the keyframe menu opens there.
void TimelineWidget::OnLongPress()
{
    if (mMoved || QApplication::mouseButtons() == Qt::NoButton || mBandSelecting)
        return;
    if (!ClipboardKeyframes().empty()) {
        SetCurrentFrame(mPressFrame);
        mKeyframeMenu.close();
        mPasteMenu.popup(mMenuPos);
    } else if (mOnSelection) {
        mPasteMenu.close();
        mKeyframeMenu.popup(mMenuPos);
    }
}
