#pragma once

#include "common/painter/base/callbacks.h"
#include "common/painter/base/parameters.h"
#include "common/painter/image/color_mix_mode.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NamedMutex;
class Parameter;
class QThread;

// The concrete class of a layer; 2 is not assigned.
struct LayerType
{
    enum Enum
    {
        BITMAP = 0,
        EDITABLE = 1,
        KESTRA = 3,
        FLUID = 4,
    };
};

// The six parameters every layer owns.
struct LayerParameterIds
{
    enum Enum
    {
        OPACITY = 0,
        VISIBLE = 1,
        LOCKED = 2,
        BLENDING_MODE = 3,
        NAME = 4,
        IS_REFERENTIAL = 5,
    };
};

// The base of every layer of an artwork: type, id, a table of six observable parameters with plain
// members that mirror them, the flag that keeps a layer out of the canvas composition, and two
// listener lists. The layer manager owns layers in the painter thread; the layer panel reads and
// changes their parameters from the GUI thread as well.
//
// The mirrors are written only when their parameters are created and by UpdateParameters, so code
// that must not lock reads them after an update; everything else reads the parameters.
//
// Values are read and written under the table's "Parameters_mutex". Listeners of
// mParameterChangedCallbacks (and through it mChangedCallbacks) hear of a change made through the
// layer's setters or CopyFrom only after the layer has let go of that mutex: a listener may take
// another lock (the layer manager's) whose holder waits for this table in its update.
class Layer : public QObject
{
    Q_OBJECT
public:
    ~Layer() override;

    // Called by the layer manager's update for every layer: brings mirrors and derived state up to date.
    virtual void Update();
    // The artwork takes the inner size width x height; the border kept around it on every side
    // changes from oldBorder to newBorder. scaleContents: vector and field content scales with the
    // artwork (true) or keeps its size and stays centred (false).
    virtual void ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder) = 0;
    // The same resize in two steps, for a caller that must leave the artwork as it was when memory
    // runs short: this makes and fills everything the new size needs without changing the layer
    // (and throws when it cannot be had); the step it returns puts it in place and asks for no
    // memory of any size. A layer without images of its own resizes in the step.
    virtual std::function<void()> PrepareResizeArtwork(int width, int height, bool scaleContents, int oldBorder,
                                                       int newBorder);
    // Draws the other layer into this one (collapsing layers).
    virtual void MergeLayer(Layer const* other) = 0;
    virtual void SetDirty() = 0;
    // Bounds included.
    virtual void SetDirty(int x0, int y0, int x1, int y1) = 0;
    // Takes over the other layer's parameter values (duplicating); the mirrors follow at the next update.
    virtual void CopyFrom(Layer const* other);
    // The class's constant; mType is only what the constructor was given.
    virtual LayerType::Enum GetType() const;
    virtual void SetDrawOnCanvas(bool draw);
    // Brings every mirror up to date; true when one changed.
    virtual bool UpdateParameters();
    // The artwork's background colour changed; a layer that composes over it asks for a new
    // composition.
    virtual void OnBackgroundColorChanged() {}

    int GetId() const { return mId; }
    Parameters<LayerParameterIds::Enum>& GetParameters() { return mParameters; }
    Parameters<LayerParameterIds::Enum> const& GetParameters() const { return mParameters; }
    bool IsDrawnOnCanvas() const { return mDrawOnCanvas.load(); }

    // The parameters' current values, which may be ahead of the mirrors.
    float GetOpacity() const;
    bool IsVisible() const;
    bool IsLocked() const;
    ColorMixMode::Enum GetBlendingMode() const;
    std::string GetName() const;

    void SetVisible(bool visible);
    void SetLocked(bool locked);
    void SetName(std::string const& name);
    // Clamped into 0..1.
    void SetOpacity(float opacity);
    void SetReferential(bool referential);
    // Takes the values of another table of layer parameters (an undo step's).
    void SetParameterValuesFrom(Parameters<LayerParameterIds::Enum> const& values);

    // The layer changed. With runNow the function runs once at once (posted when thread is another).
    void AddChangedCallback(QThread* thread, std::function<void()> const& function, bool runNow);
    // This parameter of the layer changed. With runNow the function runs once for each parameter.
    // A call posted to another thread does nothing when the layer is deleted before it runs.
    void AddParameterChangedCallback(QThread* thread, std::function<void(Parameter*)> const& function,
                                     bool runNow);
    // Expires when the layer's destruction begins. A call posted with one of its parameters checks
    // it before the parameter is touched.
    std::weak_ptr<void const> GetLifetime() const { return mpLifetime; }

protected:
    Layer(LayerType::Enum type, int id);

    // Holds the table's mutex (and, when given, the other table's, taken without waiting on it
    // while ours is held) for a change of parameter values; the layer's parameter-changed listeners
    // are called when the outermost scope has let go.
    class ChangeScope
    {
    public:
        explicit ChangeScope(Layer& layer, NamedMutex* other = nullptr);
        ~ChangeScope();
        ChangeScope(ChangeScope const&) = delete;
        ChangeScope& operator=(ChangeScope const&) = delete;

    private:
        Layer& mLayer;
        NamedMutex* mpOther;
    };

    // Tells the parameter-changed listeners at once, in this thread.
    void ProcessParameterChanged(Parameter* parameter);

    // The table's mutex, for reads of a parameter value in subclasses.
    NamedMutex& GetParametersMutex() const { return mParameters.GetMutex(); }

    LayerType::Enum mType;
    int mId;
    float mOpacity = 1.0f;
    bool mVisible = true;
    bool mLocked = false;
    ColorMixMode::Enum mBlendingMode = ColorMixMode::NORMAL;
    std::string mName;
    bool mIsReferential = false;
    // The placed picture of the canvas editors sets it from the GUI thread; the composition reads it.
    std::atomic<bool> mDrawOnCanvas{true};
    Callbacks_Impl<CALLBACKS_THREAD_AWARE> mChangedCallbacks;
    Parameters<LayerParameterIds::Enum> mParameters;

private:
    // Runs mParameterChangedCallbacks for a change of one of the six, or keeps it for the end of
    // the calling thread's change scope.
    void ForwardParameterChange(Parameter* parameter);

    // The parameters live as long as the layer: the lifetime goes with each call, so a posted call
    // finds out whether the layer has gone meanwhile.
    std::shared_ptr<void const> mpLifetime = std::make_shared<char>();
    Callbacks_Impl<CALLBACKS_THREAD_AWARE, Parameter*, std::weak_ptr<void const> const&>
        mParameterChangedCallbacks;

    // The thread inside a change scope, if any; the depth and the kept changes belong to it and
    // are guarded by the table's mutex.
    std::atomic<QThread*> mChangingThread{nullptr};
    int mChangeDepth = 0;
    std::vector<Parameter*> mPendingChanges;
};
