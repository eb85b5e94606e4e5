#pragma once

#include "common/painter/animation/animation.h"
#include "common/painter/animation/keyframe.h"
#include "common/painter/base/callbacks.h"
#include "common/qt/timeline/timeline_fields.h"

#include <QMenu>
#include <QPoint>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class ActionRemoveKeyframes;
class PainterQtInterface;
class Parameter;
class QSpinBox;
class QTimeLine;
class QTimer;
class QxtSpanSlider;
class TimelineFields;

// One recorded key of a field parameter.
struct KeyframeClipEntry
{
    Parameter* mpParameter;
    Keyframe mKeyframe;
};

// The form of the timeline widget.
struct Ui_TimelineWidget
{
    QWidget* curveWidget = nullptr;
    QWidget* timeline = nullptr;
    QSpinBox* spinboxMinFrames = nullptr;
    QSpinBox* spinboxMaxFrames = nullptr;
    QSpinBox* spinboxMinTotal = nullptr;
    QSpinBox* spinboxMaxTotal = nullptr;
    QxtSpanSlider* slider = nullptr;

    void setupUi(QWidget* widget);
    void retranslateUi(QWidget* widget);
};

// The frame ruler of the timeline dock: the playback range as a row of frame cells with the
// current frame, the field keys, the cached frames and the selection; spin boxes and a span slider
// for the two ranges; the play clock; and the editing of keys by pointer, keys and menus.
class TimelineWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TimelineWidget(QWidget* parent = nullptr);
    ~TimelineWidget() override;

    void SetPainter(PainterQtInterface* painter);
    // The fields the keys belong to; the widget keeps them.
    void SetFields(std::unique_ptr<TimelineFields> fields);
    TimelineFields* GetFields() const { return mpFields.get(); }
    void PainterInitializationFinished();
    void ApplyFrameRate();
    void RepaintTimeline();
    bool HasFocus() const;
    bool eventFilter(QObject* object, QEvent* event) override;

    // Editing.
    void CollectKeyframes(std::set<int> const& frames, std::vector<KeyframeClipEntry>& list, bool allFields,
                          bool remove, bool dropCachedFrames);
    void RefreshKeyframeLists();
    void PasteKeyframes(std::vector<KeyframeClipEntry> const& list, int firstFrame, bool dropCachedFrames);
    std::vector<KeyframeClipEntry> ClipboardKeyframes() const;
    void CopySelectedKeyframes(bool cut);
    void PasteClipboard();
    void DeleteSelectedKeyframes();
    void BeginRemoveAction();
    void CommitPendingAction();
    void CommitMove();
    void RemoveKeyframesInRange(int first, int last, bool dropCachedFrames);
    bool HasSelectedKeyframes() const { return !mpSelectedFrames->empty(); }

    // The frame under a point of the frame area, and whether the point lies in its lower half.
    int FrameAt(QPointF const& pos) const;
    int GetClockFrame() const;
    int GetFrameInterval() const;
    QTimeLine* GetClock() const { return mpTimeLine; }
    Ui_TimelineWidget* GetUi() const { return mpUi; }
    // The first of the tick spacings 1, 2, 4, 5, 10, 20, ... at which labels labelWidth wide fit
    // cells cellWidth wide.
    int TickSpacing(float labelWidth, float cellWidth) const;

    // The selection; undo and redo of a paste or a move empty it through a weak reference.
    std::shared_ptr<std::set<int>> mpSelectedFrames;
    std::set<int> mBandFrames;
    std::set<int> mCopiedFrames;
    std::vector<KeyframeClipEntry> mClipboard;
    std::vector<KeyframeClipEntry> mDraggedKeyframes;
    // The keys of every field that the dragged block covered, as they stood before it came:
    // by frame, then parameter. A frame without keys is recorded empty.
    std::map<int, std::vector<KeyframeClipEntry>> mOtherKeyframes;
    int mDragOffset = 0;
    int mPressFrame = 0;
    int mAnchorFrame = 0;
    bool mOnSelection = false;
    bool mBandSelecting = false;
    bool mMoved = false;
    QPoint mMenuPos;
    ActionRemoveKeyframes* mpPendingRemoveAction = nullptr;
    QMenu mKeyframeMenu;
    QMenu mPasteMenu;

signals:
    void Finished();
    void FrameChanged(int frame);

public slots:
    void SetCurrentFrame(int frame);
    void SetCurrentFrame();
    void SetPaused(bool paused);
    void SetLooping(bool looping);
    void SetSliderMin(int value);
    void SetSliderMax(int value);
    void on_slider_lowerValueChanged(int value);
    void on_slider_upperValueChanged(int value);

private:
    void PaintFrameArea();
    // The frame area's least height for the font and the DPI.
    void FitFrameAreaHeight();
    void OnPress(QMouseEvent* event);
    void OnMove(QMouseEvent* event);
    void OnRelease(QMouseEvent* event);
    void OnLongPress();
    void DragStep(int frame);
    void ApplyPlaybackRange();
    void PauseClockForPointer();
    // The fields an edit touches: all, or those selected in the editor.
    std::vector<int> AffectedFields(bool allFields) const;
    // Records the keys of every field at a frame before the block first covers it, except those
    // of the parameters whose block key lands there with the shift; false when the frame was
    // recorded before.
    bool RecordOthersAt(int frame, int shift);
    // Whether the block took the parameter's key at the frame.
    bool InBlock(Parameter* parameter, int frame) const;
    // Whether CollectKeyframes would look at the frames (else it leaves the list as it is).
    bool CanCollect(std::set<int> const& frames) const;
    // The pending removal of a drag, from the block RefreshKeyframeLists has just taken.
    void BeginBlockRemoveAction();
    // Orders the list by frame, keeping the order within a frame.
    static void SortByFrame(std::vector<KeyframeClipEntry>& list);
    // Brings back the other keys at a frame the block leaves.
    std::vector<Parameter*> RestoreOthersAt(int frame);

    Ui_TimelineWidget* mpUi = nullptr;
    QTimeLine* mpTimeLine = nullptr;
    QTimer* mpLongPressTimer = nullptr;
    PainterQtInterface* mpPainter = nullptr;
    std::unique_ptr<TimelineFields> mpFields;
    // Keeps the frame area following drops of the cached frames it marks.
    std::shared_ptr<void> mFollowFrameDrops;
    bool mPainterReady = false;
    bool mPaused = true;
    bool mLooping = true;
    std::vector<int> mTickSteps;
    // The frames the block's keys came from, the keys themselves, and how far the block has moved.
    std::set<int> mBlockFrames;
    // Sorted, for binary search; a vector keeps its storage from press to press.
    std::vector<std::pair<Parameter*, int>> mBlockKeys;
    int mBlockShift = 0;
    // The fields' parameters (field-major, POS, MASS, DIST_Z, DIST_LENGTH) are looked up once
    // while a scope is open: the fields cannot change within one pointer event.
    struct ParameterScope
    {
        explicit ParameterScope(TimelineWidget* widget)
            : mpWidget(widget)
        {
            ++mpWidget->mParameterScopes;
        }
        ~ParameterScope()
        {
            if (--mpWidget->mParameterScopes == 0)
                mpWidget->mParametersLoaded = false;
        }
        ParameterScope(ParameterScope const&) = delete;
        ParameterScope& operator=(ParameterScope const&) = delete;
        TimelineWidget* mpWidget;
    };
    Parameter* FieldParameter(int field, TimelineFields::Kind kind);
    int mParameterScopes = 0;
    bool mParametersLoaded = false;
    std::vector<Parameter*> mParameters;
    // Scratch of a drag step, kept to spare allocations.
    std::vector<KeyframeTrack::node_type> mTakenKeys;
    std::vector<KeyframeTrack::const_iterator> mTakenFrom;
    std::vector<bool> mTakenFound;
    std::vector<Parameter*> mTouchedParameters;
    // The frames a drag step reaches for the first time (ascending), and a key the block covers.
    std::vector<int> mFreshFrames;
    Keyframe mCoveredKey{0, {}};
    // The widget's registrations on the animation's range lists.
    std::vector<Callbacks<int>::CallbackWeak> mRangeCallbacks;
    Callbacks<int>::CallbackWeak mMinCallback;
    Callbacks<int>::CallbackWeak mMaxCallback;

public:
    bool IsPainterReady() const { return mPainterReady; }
    bool IsPaused() const { return mPaused; }
    bool IsLooping() const { return mLooping; }
};
