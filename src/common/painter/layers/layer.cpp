/*
 * Implements the base layer. The constructor builds a table of six parameters. Getters read their
 * values under the table's mutex, and setters change them inside a ChangeScope. Each parameter's
 * own callbacks feed ForwardParameterChange. That method either tells mParameterChangedCallbacks
 * at once or keeps the parameter until the outermost scope of the changing thread has released its
 * locks. Every parameter-changed call in turn fires mChangedCallbacks. Listeners added through
 * AddParameterChangedCallback are wrapped so that they check the layer's lifetime token before
 * they touch the parameter.
 */
#include "common/painter/layers/layer.h"

#include "common/painter/base/named_mutex.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_string.h"

#include <QMutexLocker>
#include <QThread>

namespace
{
// The six ids in table order. The constructor hooks only these, and UpdateParameters and the
// runNow path of AddParameterChangedCallback walk only this list, so a parameter missing here is
// neither forwarded nor mirrored.
constexpr LayerParameterIds::Enum kAllParameters[] = {
    LayerParameterIds::OPACITY,       LayerParameterIds::VISIBLE, LayerParameterIds::LOCKED,
    LayerParameterIds::BLENDING_MODE, LayerParameterIds::NAME,    LayerParameterIds::IS_REFERENTIAL,
};
} // namespace

Layer::ChangeScope::ChangeScope(Layer& layer, NamedMutex* other)
    : mLayer(layer)
    , mpOther(other)
{
    NamedMutex& mine = mLayer.mParameters.GetMutex();
    // Ours first, the other's only tried: two layers copied into each other from two threads
    // never wait on each other.
    for (;;) {
        mine.Lock();
        if (!mpOther || mpOther->TryLock())
            break;
        // When the other table is busy, ours is released before yielding, so a thread that holds
        // the other and waits for ours can go on; then both are tried again from the start.
        mine.Unlock();
        QThread::yieldCurrentThread();
    }
    // Only the outermost scope records the thread; a scope opened while one is already open in
    // this thread only raises the depth.
    if (mLayer.mChangeDepth++ == 0)
        mLayer.mChangingThread.store(QThread::currentThread());
}

Layer::ChangeScope::~ChangeScope()
{
    std::vector<Parameter*> changes;
    // Only the outermost scope takes the kept changes, swapping them into a local while the mutex
    // is still held, so the vector is never touched unlocked.
    if (--mLayer.mChangeDepth == 0) {
        mLayer.mChangingThread.store(nullptr);
        changes.swap(mLayer.mPendingChanges);
    }
    // The locks are released in reverse order of taking, and the listeners run only after both are
    // gone, so a listener may take other locks or change this layer again.
    if (mpOther)
        mpOther->Unlock();
    mLayer.mParameters.GetMutex().Unlock();
    // The parameters live as long as the layer, and their table never changes after construction.
    for (Parameter* parameter : changes)
        mLayer.ProcessParameterChanged(parameter);
}

Layer::Layer(LayerType::Enum type, int id)
    : mType(type)
    , mId(id)
{
    // Names are one-based: id 0 gives "Layer 1".
    const std::string name = QString("Layer %1").arg(id + 1).toStdString();

    // The slider shows opacity as 0..100.
    mParameters.Add(LayerParameterIds::OPACITY,
                    new ParameterFloat(&mOpacity, LayerParameterIds::OPACITY, "LayerParameterIds::OPACITY",
                                       0.0f, 100.0f, 0.0f, 1.0f, 1.0f));
    mParameters.Add(LayerParameterIds::VISIBLE, new ParameterBool(&mVisible, LayerParameterIds::VISIBLE,
                                                                  "LayerParameterIds::VISIBLE", true));
    mParameters.Add(LayerParameterIds::LOCKED, new ParameterBool(&mLocked, LayerParameterIds::LOCKED,
                                                                 "LayerParameterIds::LOCKED", false));
    mParameters.Add(LayerParameterIds::BLENDING_MODE,
                    new ParameterEnumTarget<ColorMixMode::Enum>(
                        &mBlendingMode, LayerParameterIds::BLENDING_MODE, "LayerParameterIds::BLENDING_MODE",
                        ColorMixMode::NORMAL, ColorMixMode::NORMAL, ColorMixMode::LUMINOSITY));
    mParameters.Add(LayerParameterIds::NAME,
                    new ParameterString(&mName, LayerParameterIds::NAME, "LayerParameterIds::NAME", name));
    mParameters.Add(LayerParameterIds::IS_REFERENTIAL,
                    new ParameterBool(&mIsReferential, LayerParameterIds::IS_REFERENTIAL,
                                      "LayerParameterIds::IS_REFERENTIAL", false));

    // Every parameter change, from any thread, goes through ForwardParameterChange, which decides
    // whether to report it now or at the end of a change scope.
    for (LayerParameterIds::Enum id : kAllParameters)
        mParameters.Get(id)->GetCallbacks().Add(
            any_thread(), [this](Parameter* parameter) { ForwardParameterChange(parameter); });
    // Every parameter change also becomes a plain layer-changed notice for the mChangedCallbacks
    // listeners.
    mParameterChangedCallbacks.Add(any_thread(), [this](Parameter*, std::weak_ptr<void const> const&) {
        mChangedCallbacks.Process("");
    });
}

Layer::~Layer()
{
    // Calls still queued for other threads see the layer gone before any of it is freed.
    mpLifetime.reset();
}

void Layer::ProcessParameterChanged(Parameter* parameter)
{
    mParameterChangedCallbacks.Process("", parameter, mpLifetime);
}

void Layer::ForwardParameterChange(Parameter* parameter)
{
    // Only the thread inside a change scope holds the table's mutex, so only it may keep the change.
    if (mChangingThread.load() == QThread::currentThread()) {
        mPendingChanges.push_back(parameter);
        return;
    }
    // Outside any scope, or from a thread other than the changing one, the listeners hear of it at
    // once.
    ProcessParameterChanged(parameter);
}

void Layer::Update()
{
    UpdateParameters();
}

std::function<void()> Layer::PrepareResizeArtwork(int width, int height, bool scaleContents, int oldBorder,
                                                  int newBorder)
{
    // The default does no preparation: the returned step captures this and does the whole resize
    // when it runs, so it needs the layer to exist then.
    return [this, width, height, scaleContents, oldBorder, newBorder] {
        ResizeArtwork(width, height, scaleContents, oldBorder, newBorder);
    };
}

void Layer::CopyFrom(Layer const* other)
{
    // A self-copy is skipped: the scope would take this table's mutex and then try the same mutex
    // again as the other one.
    if (!other || other == this)
        return;
    // Both tables are held for the copy, so the source values cannot change midway, and listeners
    // hear of the changes once both locks are gone.
    ChangeScope scope(*this, &other->mParameters.GetMutex());
    mParameters.CopyValuesFrom(other->mParameters);
}

LayerType::Enum Layer::GetType() const
{
    return mType;
}

void Layer::SetDrawOnCanvas(bool draw)
{
    mDrawOnCanvas.store(draw);
}

bool Layer::UpdateParameters()
{
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    bool changed = false;
    // The call comes before || so every parameter is updated even after an earlier one has
    // reported a change.
    for (LayerParameterIds::Enum id : kAllParameters)
        changed = mParameters.Get(id)->UpdateTargetVar() || changed;
    return changed;
}

float Layer::GetOpacity() const
{
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    return mParameters.GetFloat(LayerParameterIds::OPACITY)->GetValue();
}

bool Layer::IsVisible() const
{
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    return mParameters.GetBool(LayerParameterIds::VISIBLE)->GetValue();
}

bool Layer::IsLocked() const
{
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    return mParameters.GetBool(LayerParameterIds::LOCKED)->GetValue();
}

ColorMixMode::Enum Layer::GetBlendingMode() const
{
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    return ColorMixMode::Enum(mParameters.GetEnum(LayerParameterIds::BLENDING_MODE)->GetValue());
}

std::string Layer::GetName() const
{
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    return mParameters.GetString(LayerParameterIds::NAME)->GetValue();
}

void Layer::SetVisible(bool visible)
{
    // The scope holds the table's mutex during SetValue; the change reaches listeners from its
    // destructor after the mutex is released.
    ChangeScope scope(*this);
    mParameters.GetBool(LayerParameterIds::VISIBLE)->SetValue(visible);
}

void Layer::SetLocked(bool locked)
{
    ChangeScope scope(*this);
    mParameters.GetBool(LayerParameterIds::LOCKED)->SetValue(locked);
}

void Layer::SetName(std::string const& name)
{
    ChangeScope scope(*this);
    mParameters.GetString(LayerParameterIds::NAME)->SetValue(name);
}

void Layer::SetOpacity(float opacity)
{
    ChangeScope scope(*this);
    mParameters.GetFloat(LayerParameterIds::OPACITY)->SetValue(opacity);
}

void Layer::SetReferential(bool referential)
{
    ChangeScope scope(*this);
    mParameters.GetBool(LayerParameterIds::IS_REFERENTIAL)->SetValue(referential);
}

void Layer::SetParameterValuesFrom(Parameters<LayerParameterIds::Enum> const& values)
{
    // The source table's mutex is taken as the other lock, so the values cannot change while they
    // are copied.
    ChangeScope scope(*this, &values.GetMutex());
    mParameters.SetValuesFrom(values);
}

void Layer::AddChangedCallback(QThread* thread, std::function<void()> const& function, bool runNow)
{
    mChangedCallbacks.AddAndExecute("", thread, function, runNow);
}

void Layer::AddParameterChangedCallback(QThread* thread, std::function<void(Parameter*)> const& function,
                                        bool runNow)
{
    // The call made in the listener's thread, posted or not, touches the parameter only while the
    // layer lives.
    auto const call = [function](Parameter* parameter, std::weak_ptr<void const> const& lifetime) {
        if (!lifetime.expired())
            function(parameter);
    };
    // The wrapper, not function, is stored, so every later call checks the lifetime as well.
    mParameterChangedCallbacks.Add(thread, call);
    if (!runNow)
        return;
    // With runNow the wrapper runs once per parameter, in the order of kAllParameters, each time
    // with the current lifetime token.
    for (LayerParameterIds::Enum id : kAllParameters)
        mParameterChangedCallbacks.Execute("", thread, call, mParameters.Get(id), mpLifetime);
}
