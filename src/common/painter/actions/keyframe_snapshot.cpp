#include "common/painter/actions/keyframe_snapshot.h"

#include "common/painter/base/functor_call.h"

#include <QMutex>
#include <QMutexLocker>

namespace keyframe_snapshot
{

void Store(KeyframeTable& table, Parameter* parameter, int frame)
{
    Keyframe const* key = Animation::Instance()->FindKeyframe(parameter, frame);
    if (!key)
        return;
    table[parameter][key->mFrame] = std::make_shared<Keyframe>(key->mFrame, key->mValue);
}

KeyframeTable DeepCopy(KeyframeTable const& table)
{
    KeyframeTable copy;
    for (auto const& entry : table)
        for (auto const& key : entry.second)
            copy[entry.first][key.first] = std::make_shared<Keyframe>(key.second->mFrame, key.second->mValue);
    return copy;
}

void RemoveAll(KeyframeTable const& table)
{
    Animation* animation = Animation::Instance();
    for (auto const& entry : table) {
        for (auto const& key : entry.second) {
            std::pair<int, int> const span = animation->RemoveKeyframe(entry.first, key.first);
            animation->mFrameCache.Remove(span.second, span.first);
        }
    }
}

void SetAll(KeyframeTable const& table)
{
    Animation* animation = Animation::Instance();
    for (auto const& entry : table)
        for (auto const& key : entry.second)
            animation->SetKeyframe(entry.first, *key.second, true);
}

bool HasKeys(KeyframeTable const& table)
{
    for (auto const& entry : table)
        if (!entry.second.empty())
            return true;
    return false;
}

void RunInGuiThread(std::function<void()> work)
{
    exec_in_gui_thread(work, "");
}

namespace
{
QMutex gHookMutex;
std::function<void()>& hook()
{
    static std::function<void()> h;
    return h;
}
} // namespace

void SetRepaintHook(std::function<void()> h)
{
    QMutexLocker lock(&gHookMutex);
    hook() = std::move(h);
}

void RunRepaintHook()
{
    std::function<void()> h;
    {
        QMutexLocker lock(&gHookMutex);
        h = hook();
    }
    if (h)
        h();
}

} // namespace keyframe_snapshot
