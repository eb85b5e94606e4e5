/*
 * Keeps the artwork's layers and composes them into the canvas. The table is three views kept in
 * step: layers by id, the ids in stack order, and each id's position. One layer is current, and it
 * is mirrored in an int parameter that Update applies. Image change reports from the layers
 * collect in a pending box, and Update or an explicit update blends the visible bitmap layers over
 * the background into a scratch canvas, then swaps its buffer with the canvas. Listeners hear
 * about stack, current-layer, parameter and background changes. Methods called under mMutex take
 * it again, so it must allow recursive locking.
 */
#include "common/painter/layers/layer_manager.h"

#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/dbg.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/named_mutex_pair_lock.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/static_block.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/image/image.h"
#include "common/painter/image/mix_kernels.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/view/canvas.h"

#include <QMutexLocker>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <new>
#include <omp.h>
#include <sstream>
#include <stdexcept>

namespace
{
// The parameters that are replayed to a new listener, and to current-layer listeners whenever
// another layer becomes current.
constexpr LayerParameterIds::Enum kLayerParameters[] = {
    LayerParameterIds::OPACITY,       LayerParameterIds::VISIBLE, LayerParameterIds::LOCKED,
    LayerParameterIds::BLENDING_MODE, LayerParameterIds::NAME,    LayerParameterIds::IS_REFERENTIAL,
};

// One layer of a composition: its image and how it is blended.
struct LayerBlend
{
    // The layer's image, only borrowed: the layers were collected for this composition.
    Image* image;
    ColorMixMode::Enum mode;
};

// The box of the pixels inside area, outside skip, where the two images differ: the part of the
// canvas that an exchange with the scratch canvas changes besides the composed box. Images of
// different sizes are taken to differ everywhere in area.
BoundingBox<int> differing_box(Image const& a, Image const& b, BoundingBox<int> area,
                               BoundingBox<int> const& skip)
{
    // Different sizes or a missing buffer cannot be compared pixel by pixel, so the whole area
    // counts as changed.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || !a.GetPixels() || !b.GetPixels())
        return area;
    // Clamps the area to the image. For example, (-5, -5, 100, 100) on a 64 x 64 image becomes (0,
    // 0, 63, 63).
    area = BoundingBox<int>(std::max(area.x0, 0), std::max(area.y0, 0), std::min(area.x1, a.GetWidth() - 1),
                            std::min(area.y1, a.GetHeight() - 1));
    // Starts empty and grows by one row span for each row that differs.
    BoundingBox<int> found;
    if (area.IsEmpty())
        return found;
    const int64_t w = a.GetWidth();
    // Compares [x0, x1] of row y and adds the span of its differing pixels.
    auto scan = [&](int y, int x0, int x1) {
        // A span is empty when skip reaches the area's edge, as in x0 = skip.x1 + 1 > area.x1.
        if (x1 < x0)
            return;
        Image::Color const* p = a.GetColors() + y * w;
        Image::Color const* q = b.GetColors() + y * w;
        // A whole-row memcmp rejects equal rows quickly. When it finds a difference, both
        // narrowing loops below are sure to stop inside [x0, x1].
        if (std::memcmp(p + x0, q + x0, size_t(x1 - x0 + 1) * sizeof(Image::Color)) == 0)
            return;
        while (p[x0] == q[x0])
            ++x0;
        while (p[x1] == q[x1])
            --x1;
        // Only the outermost differing pixels of the row count; equal pixels between them are
        // still included in the box.
        found.Add(BoundingBox<int>(x0, y, x1, y));
    };
    for (int y = area.y0; y <= area.y1; ++y) {
        // Rows outside skip's vertical span are scanned whole. Rows inside it are scanned only
        // left and right of skip. For example, with area x 0..99 and skip x 20..40, the scans
        // cover 0..19 and 41..99.
        if (skip.IsEmpty() || y < skip.y0 || y > skip.y1) {
            scan(y, area.x0, area.x1);
        } else {
            scan(y, area.x0, std::min(area.x1, skip.x0 - 1));
            scan(y, std::max(area.x0, skip.x1 + 1), area.x1);
        }
    }
    return found;
}

// Clears the box of the scratch image and blends the layers into it, one band of rows after the
// other: a band stays in the cache from its clear to its last blend, where a clear and then a
// blend per layer over the whole box each went through memory. Every pixel gets the same
// operations in the same order as before, so the result is the same for any team and band.
void compose_in_bands(Image* temp, Image::Color background, std::vector<LayerBlend> const& blends,
                      BoundingBox<int> const& box)
{
    // Some 64 KiB of each image a band: the scratch rows and a layer's rows fit the second-level
    // cache together.
    constexpr int64_t kBandPixels = int64_t(1) << 14;
    // Below this much work (pixels times passes) one thread is done sooner than a team wakes.
    constexpr int64_t kMinTeamWork = int64_t(1) << 17;
    // The box is inclusive, so a box from x0 = 10 to x1 = 19 is 10 pixels wide.
    const int64_t length = int64_t(box.x1) - box.x0 + 1;
    const int64_t rows = int64_t(box.y1) - box.y0 + 1;
    // Band height from the pixel budget. A 1000-pixel-wide box gives 16384 / 1000 = 16 rows; a box
    // wider than 16384 gives 0, which is raised to one row.
    const int64_t bandRows = std::max<int64_t>(1, kBandPixels / length);
    // Work counts the clear as one pass more than the layers. A 256 x 256 box with one layer gives
    // 65536 x 2 = 2^17, which is just enough for a team.
    const bool team = length * rows * int64_t(blends.size() + 1) >= kMinTeamWork;
#pragma omp parallel if (team)
    {
        // Each thread handles only its own rows [begin, end), counted from box.y0, so no two
        // threads touch the same scratch pixels.
        const StaticBlock block = static_block(rows, omp_get_num_threads(), omp_get_thread_num());
        for (int64_t y = block.begin; y < block.end; y += bandRows) {
            // The last band of a block is cut off at the block's end rather than the band height.
            const int64_t last = std::min(y + bandRows, block.end) - 1;
            const BoundingBox<int> band(box.x0, int(box.y0 + y), box.x1, int(box.y0 + last));
            // The band is cleared and then blended with every layer in drawing order before the
            // next band starts.
            temp->Clear(band, background);
            for (LayerBlend const& blend : blends)
                temp->MixImage(blend.image, blend.mode, band);
        }
    }
}

// Wall-clock time, used only for the timing statistics.
int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

float seconds_since(int64_t start)
{
    return float(double(now_ns() - start) * 1e-9);
}

// Reads the flag under the layer's parameter table lock. Callers that hold the manager's lock take
// it in the manager-then-table order.
bool is_referential(Layer* layer)
{
    Parameters<LayerParameterIds::Enum>& parameters = layer->GetParameters();
    QMutexLocker lock(parameters.GetMutex().GetMutex());
    return parameters.GetBool(LayerParameterIds::IS_REFERENTIAL)->GetValue();
}

// The statistics table as the manager prints it: nothing when empty; else one line per name in
// ascending byte order, the name in a field of 30 and the numbers with 6 significant digits, then
// a "SUM" line of the averages, minima and maxima.
std::string statistics_table(TimerStatistics const& statistics)
{
    std::ostringstream os;
    TimerStatistics::EntryMap const& entries = statistics.GetEntries();
    if (entries.empty())
        return std::string();
    // Copied into a std::map so the lines come out in ascending name order, whatever order the
    // entry map keeps.
    std::map<std::string, TimerStatistics::Entry> const sorted(entries.begin(), entries.end());
    os.precision(6);
    // The SUM line adds up the per-name averages, minima and maxima; it does not take an average
    // of them.
    float avg = 0.0f, min = 0.0f, max = 0.0f;
    for (auto const& item : sorted) {
        TimerStatistics::Entry const& e = item.second;
        os << std::left << std::setw(30) << item.first << ": avg: " << e.average << " min: " << e.min
           << " max: " << e.max << " sum: " << e.sum << " count: " << e.count << std::endl;
        avg += e.average;
        min += e.min;
        max += e.max;
    }
    os << std::left << std::setw(30) << "SUM"
       << ": avg: " << avg << " min: " << min << " max: " << max << std::endl;
    return os.str();
}

// Built on first use. A function-local static is initialised once, even with several threads
// calling.
MixColorTable const& mix_color_table()
{
    static const MixColorTable table = MakeMixColorTable();
    return table;
}

// Empties the table, under the manager's lock; the caller deletes the layers once it lets go of
// the lock: deleting one takes its tables' locks, under which a writer (the field editor, whose
// change notices reach the manager) may be waiting for the manager's.
std::vector<std::unique_ptr<Layer>> take_layers_out(std::map<int, Layer*>& layers, std::vector<int>& order,
                                                    std::map<int, int>& positions)
{
    // Takes ownership of every layer in the map. The order and position views hold only ids, so
    // clearing them frees nothing.
    std::vector<std::unique_ptr<Layer>> taken;
    for (auto& entry : layers)
        taken.emplace_back(entry.second);
    layers.clear();
    order.clear();
    positions.clear();
    return taken;
}

} // namespace

// The constructor keeps the manager's lock for its whole setup, including the callback
// registration and Clear, which take the lock again.
LayerManager::LayerManager(PainterQtInterface* painter)
    : mpPainter(painter)
    , mpCurrentLayerIdParameter(std::make_unique<ParameterInt>(
          &mCurrentLayerId, 0, "LayerManager::CurrentLayerId", -1, 2147483647, -1))
    , mpStatistics(std::make_unique<TimerStatistics>())
{
    QMutexLocker lock(mMutex.GetMutex());
    // The painter is required. Without it there is no canvas and construction throws, so mpPainter
    // is never null in a built manager.
    mpCanvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    // Every composition and every new layer's size come from the canvas.
    if (!mpCanvas)
        throw std::invalid_argument("The layer manager needs the painter's canvas.");
    // The scratch canvas has the canvas's size, so the two buffers can be swapped in each
    // composition.
    CreateTempCanvas();

    // Posted calls may arrive after the manager is gone.
    QPointer<LayerManager> self(this);
    // These listeners are called in the manager's thread. The QPointer drops calls that are still
    // queued after the manager is deleted.
    AddLayerParameterChangedCallback(
        thread(),
        [self](int layerId, Parameter* parameter) {
            if (self)
                self->OnLayerParameterChanged(layerId, parameter);
        },
        true);
    AddBackgroundColorChangedCallback(
        thread(),
        [self](ColorAuc colour) {
            if (self)
                self->OnBackgroundColorChanged(colour);
        },
        true);
    // The parameter may change in any thread, so only a mark is set here. Update reads the value
    // and applies it in the manager's thread.
    mpCurrentLayerIdParameter->GetTypedCallbacks().Add(
        any_thread(), [this](ParameterInt*) { mCurrentLayerIdChanged = true; });
    // Starts with an empty table and the next layer id at 0.
    Clear();
}

LayerManager::~LayerManager()
{
    // The layers are taken out under the lock and deleted after it is released, for the lock-order
    // reason given at take_layers_out.
    std::vector<std::unique_ptr<Layer>> gone;
    {
        QMutexLocker lock(mMutex.GetMutex());
        gone = take_layers_out(mLayers, mLayersOrder, mLayersPositions);
        mpCurrentLayer = nullptr;
        // -1 stops a late parameter change from being forwarded as the current layer's.
        mCurrentLayerIdSeen.store(-1);
    }
    gone.clear();

    // The statistics table is printed to the debug log when the manager is destroyed.
    DBG_LOG(std::string(58, '='));
    DBG_LOG("Layer Manager statistics:\n" + statistics_table(*mpStatistics));
}

// Lookups

int LayerManager::GetLayerCount()
{
    QMutexLocker lock(mMutex.GetMutex());
    return int(mLayers.size());
}

Layer* LayerManager::GetLayerById(int id)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Unknown ids give null, not an exception.
    auto it = mLayers.find(id);
    return it == mLayers.end() ? nullptr : it->second;
}

bool LayerManager::HasLayer(int id)
{
    QMutexLocker lock(mMutex.GetMutex());
    return mLayers.count(id) != 0;
}

Layer* LayerManager::GetLayerAt(int position)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Out-of-range positions give null. This is what lets NotifyCurrentLayerPositionChanged ignore
    // -1.
    if (position < 0 || position >= int(mLayersOrder.size()))
        return nullptr;
    auto it = mLayers.find(mLayersOrder[size_t(position)]);
    return it == mLayers.end() ? nullptr : it->second;
}

int LayerManager::GetLayerIdAt(int position)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Unlike GetLayerAt, a bad position throws std::out_of_range through vector::at.
    return mLayersOrder.at(size_t(position));
}

int LayerManager::GetLayerPosition(int id)
{
    QMutexLocker lock(mMutex.GetMutex());
    auto it = mLayersPositions.find(id);
    // -1 for an id that is not in the table.
    return it == mLayersPositions.end() ? -1 : it->second;
}

int LayerManager::FindLayerPosition(int id)
{
    return GetLayerPosition(id);
}

std::vector<int> LayerManager::GetLayerPositions(std::vector<int> const& ids)
{
    QMutexLocker lock(mMutex.GetMutex());
    std::vector<int> positions;
    positions.reserve(ids.size());
    // Each lookup takes the recursive lock again, so the whole list reflects a single state of the
    // table.
    for (int id : ids)
        positions.push_back(GetLayerPosition(id));
    return positions;
}

Layer* LayerManager::GetLayerByType(LayerType::Enum type)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Walks the table in ascending id order and returns the first layer of that type, so the
    // oldest one wins when there are several.
    for (auto& entry : mLayers)
        if (entry.second->GetType() == type)
            return entry.second;
    return nullptr;
}

Layer* LayerManager::GetReferentialLayer()
{
    QMutexLocker lock(mMutex.GetMutex());
    // At most one layer should be referential, since EnforceSingleReferentialLayer clears the flag
    // on the others. This returns the first one in id order.
    for (auto& entry : mLayers)
        if (is_referential(entry.second))
            return entry.second;
    return nullptr;
}

Layer* LayerManager::GetCurrentLayer()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mpCurrentLayer;
}

int LayerManager::GetCurrentLayerId()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mpCurrentLayer ? mpCurrentLayer->GetId() : -1;
}

int LayerManager::GetCurrentLayerPosition()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mpCurrentLayer ? GetLayerPosition(mpCurrentLayer->GetId()) : -1;
}

bool LayerManager::IsCurrentLayerLocked()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mpCurrentLayer && mpCurrentLayer->IsLocked();
}

bool LayerManager::IsCurrentLayerVisible()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mpCurrentLayer && mpCurrentLayer->IsVisible();
}

int LayerManager::GetNearestPositionNotIn(std::vector<int> const& positions)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Searches outward from the current layer: first the current position, then upward, then
    // downward. For example, with 5 layers, current 2 and taken positions {2, 3}, it returns 4;
    // with {2, 3, 4} it returns 1.
    const int count = int(mLayersOrder.size());
    auto free = [&](int p) { return std::find(positions.begin(), positions.end(), p) == positions.end(); };
    const int current = GetCurrentLayerPosition();
    // Without a current layer there is nothing to search from.
    if (current < 0)
        return -1;
    if (free(current))
        return current;
    for (int p = current + 1; p < count; ++p)
        if (free(p))
            return p;
    for (int p = current - 1; p >= 0; --p)
        if (free(p))
            return p;
    return -1;
}

// Checks that the three views agree and that the current layer is in the table. Any problems are
// logged as one line and the result is false.
bool LayerManager::CheckIntegrity()
{
    QMutexLocker lock(mMutex.GetMutex());
    std::ostringstream problems;
    // Every id must appear once in each view, so the three sizes must be equal.
    if (mLayers.size() != mLayersOrder.size() || mLayers.size() != mLayersPositions.size())
        problems << " sizes: layers " << mLayers.size() << " order " << mLayersOrder.size() << " positions "
                 << mLayersPositions.size() << ";";
    for (auto const& entry : mLayers) {
        if (!entry.second || entry.second->GetId() != entry.first)
            problems << " layer " << entry.first << " has another id;";
        auto it = mLayersPositions.find(entry.first);
        if (it == mLayersPositions.end())
            problems << " layer " << entry.first << " has no position;";
        else if (it->second < 0 || it->second >= int(mLayersOrder.size()) ||
                 mLayersOrder[size_t(it->second)] != entry.first)
            problems << " layer " << entry.first << " is not at its position " << it->second << ";";
    }
    if (mpCurrentLayer && mLayers.count(mpCurrentLayer->GetId()) == 0)
        problems << " the current layer is not in the table;";
    const std::string text = problems.str();
    if (text.empty())
        return true;
    DBG_LOG("Layer table broken:" + text);
    return false;
}

// The table and the current layer

void LayerManager::RebuildPositions()
{
    // Only writes entries for the ids that are in the order. Callers erase the position of a
    // removed id themselves.
    for (size_t p = 0; p < mLayersOrder.size(); ++p)
        mLayersPositions[mLayersOrder[p]] = int(p);
}

namespace
{
// The frames rendered from the picture as it was go; the painter's timeline hears of it.
void drop_frames_of(PainterQtInterface* painter)
{
    // Without a painter, the module-level drop_cached_frames is called instead.
    if (painter)
        painter->DropCachedFrames();
    else
        drop_cached_frames();
}

// A layer that comes, goes or moves in an artwork already set up changes what the composed
// picture shows; the layers an artwork is set up with are no such change.
void stack_changed(PainterQtInterface* painter)
{
    // Changes made while the artwork is still being set up do not drop the cached frames.
    if (painter && painter->IsArtworkInitialized())
        drop_frames_of(painter);
}
} // namespace

void LayerManager::AddLayer(Layer* layer, int position)
{
    // A null layer, for example from a failed created_as, is ignored.
    if (!layer)
        return;
    {
        QMutexLocker lock(mMutex.GetMutex());
        // The new layer is appended first, so every view stays consistent, and is then moved if a
        // position was asked for.
        const int n = int(mLayers.size());
        const int id = layer->GetId();
        mLayers[id] = layer;
        mLayersOrder.push_back(id);
        mLayersPositions[id] = n;
        // -1 or n leaves the layer on top. For example, with 3 layers and position 1, it is pushed
        // to 3 and MoveLayer(3, 1) puts it at 1.
        if (position != n && position >= 0)
            MoveLayer(n, position);
        // The first layer added becomes current, and the parameter is updated to match.
        if (!mpCurrentLayer)
            SetCurrentLayer(-1, id, true);
    }
    // Runs after the lock is released. It takes the lock again and clears the flag on every other
    // layer if the new one is referential.
    EnforceSingleReferentialLayer(layer);
    stack_changed(mpPainter);
    // Stack listeners are called outside the manager's lock.
    mLayersChangedCallbacks.Process("");
}

void LayerManager::RemoveLayer(int id, int position)
{
    // The current layer's position before and after removal. It can shift even when the current
    // layer itself stays the same.
    int p0, p1;
    {
        QMutexLocker lock(mMutex.GetMutex());
        const int n = int(mLayers.size());
        // The caller must pass the id's own position. The current layer moves to the next position
        // if there is one, otherwise to the one below. For example, removing current position 2 of
        // 3 selects position 1.
        if (mpCurrentLayer && mpCurrentLayer->GetId() == id) {
            // With a single layer, position 0 gives c = -1, so nothing becomes current.
            const int c = position + 1 < n ? position + 1 : position - 1;
            if (c >= 0) {
                SetCurrentLayer(c, -1, true);
            } else {
                // The last layer goes: nothing is current any more.
                mpCurrentLayer = nullptr;
                mCurrentLayerIdSeen.store(-1);
                mCurrentLayerId = -1;
                // The parameter is set to -1 as well, so Update does not select the removed id
                // again.
                mpCurrentLayerIdParameter->SetValue(-1);
            }
        }
        p0 = GetCurrentLayerPosition();
        ++mRemovals;
        // The layer is only taken out of the table here, not deleted.
        mLayers.erase(id);
        // Positions are rebuilt from the shortened order. For example, if the layer above the
        // removed one was made current, it now takes the removed layer's position.
        mLayersOrder.erase(mLayersOrder.begin() + position);
        mLayersPositions.erase(id);
        RebuildPositions();
        p1 = GetCurrentLayerPosition();
    }
    stack_changed(mpPainter);
    mLayersChangedCallbacks.Process("");
    // Position listeners hear of it only when the current layer's index actually changed.
    if (p0 != p1)
        NotifyCurrentLayerPositionChanged(p1);
}

void LayerManager::RemoveLayerAt(int position)
{
    // The lock is held across the lookup and the removal, so the id and the position refer to the
    // same entry.
    QMutexLocker lock(mMutex.GetMutex());
    RemoveLayer(GetLayerIdAt(position), position);
}

void LayerManager::RemoveLayerById(int id)
{
    // The id's own position is looked up under the same lock as the removal.
    QMutexLocker lock(mMutex.GetMutex());
    RemoveLayer(id, GetLayerPosition(id));
}

// Removes the layers one at a time and lowers each later position above the removed one. The
// caller's vector is changed in place. For example, {1, 3} removes 1 and then 2, which held the
// former position 3.
void LayerManager::RemoveLayersAt(std::vector<int>& positions)
{
    QMutexLocker lock(mMutex.GetMutex());
    for (size_t i = 0; i < positions.size(); ++i) {
        const int removed = positions[i];
        RemoveLayerAt(removed);
        for (size_t j = i + 1; j < positions.size(); ++j)
            if (positions[j] > removed)
                --positions[j];
    }
}

bool LayerManager::MoveLayer(int from, int to)
{
    // Moving a layer onto its own position changes nothing and sends no notice.
    if (from == to)
        return true;
    {
        QMutexLocker lock(mMutex.GetMutex());
        auto begin = mLayersOrder.begin();
        // When moving up, the layer ends at to - 1. For example, [a, b, c, d] with MoveLayer(0, 3)
        // gives [b, c, a, d].
        if (from < to)
            std::rotate(begin + from, begin + from + 1, begin + to);
        else
            std::rotate(begin + to, begin + from, begin + from + 1);
        RebuildPositions();
    }
    // The moved layer's final index. If it equals the current position, the moved layer is the
    // current one.
    const int f = from < to ? to - 1 : to;
    if (f == GetCurrentLayerPosition())
        NotifyCurrentLayerPositionChanged(f);
    // A new order changes every pixel where the moved layer overlaps others, so the whole canvas
    // is marked for redrawing.
    InvalidateAll();
    stack_changed(mpPainter);
    // A new order is a change of the layer stack like adding and removing.
    mLayersChangedCallbacks.Process("");
    return true;
}

void LayerManager::SetReversedOrder(bool reversed)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Read by CollectLayersInDrawingOrder and CollapseLayers, which then walk positions from last
    // to first.
    mReversedOrder = reversed;
}

void LayerManager::SetCurrentLayerByPosition(int position, bool updateParameter)
{
    SetCurrentLayer(position, -1, updateParameter);
}

void LayerManager::SetCurrentLayerById(int id, bool updateParameter)
{
    SetCurrentLayer(-1, id, updateParameter);
}

void LayerManager::SetCurrentLayer(int position, int id, bool updateParameter)
{
    Layer* layer = nullptr;
    int p0;
    bool switching;
    {
        QMutexLocker lock(mMutex.GetMutex());
        // A non-negative position takes precedence over the id.
        if (position >= 0)
            layer = GetLayerAt(position);
        else if (id >= 0)
            layer = GetLayerById(id);
        if (!layer)
            return;
        p0 = GetCurrentLayerPosition();
        // Selecting the layer that is already current sends no change notices.
        switching = layer != mpCurrentLayer;
    }
    if (switching) {
        const int newId = layer->GetId();
        // The parameter is set before the mirror mCurrentLayerId is updated below. Update then
        // finds the two equal and does not apply the change again.
        if (updateParameter)
            mpCurrentLayerIdParameter->SetValue(newId);
        // The changing listeners run before the switch, while the outgoing layer is still current.
        // They run outside the manager's lock.
        mCurrentLayerChangingCallbacks.Process("", newId);
        {
            QMutexLocker lock(mMutex.GetMutex());
            mpCurrentLayer = layer;
            // The atomic copy lets ForwardLayerParameterChanged check the current id without the
            // manager's lock.
            mCurrentLayerIdSeen.store(newId);
            mCurrentLayerId = newId;
        }
        NotifyCurrentLayerChanged(GetCurrentLayerId());
    }
    // When the layer was chosen by id, position is -1, and NotifyCurrentLayerPositionChanged
    // ignores it.
    if (position != p0)
        NotifyCurrentLayerPositionChanged(position);
}

void LayerManager::Select(std::vector<int> const& positions)
{
    QMutexLocker lock(mMutex.GetMutex());
    const int current = GetCurrentLayerPosition();
    // The current layer stays current if it is in the selection; otherwise the first listed
    // position becomes current.
    if (!positions.empty() && std::find(positions.begin(), positions.end(), current) == positions.end())
        SetCurrentLayer(positions.front(), -1, true);
    // The signal carries every selected position, emitted under the manager's lock.
    emit Select_signal(QVector<int>(positions.begin(), positions.end()));
}

void LayerManager::Clear()
{
    QMutexLocker lock(mMutex.GetMutex());
    // The next CreateNewLayer hands out id 0.
    mLastLayerId = -1;
    mpCurrentLayer = nullptr;
    mCurrentLayerIdSeen.store(-1);
    mCurrentLayerId = -1;
    mpCurrentLayerIdParameter->SetValue(-1);
    mDrawBox.Reset();
    // The whole canvas becomes pending, so the next Update redraws only the background.
    InvalidateAll();
    ++mRemovals;
    std::vector<std::unique_ptr<Layer>> gone = take_layers_out(mLayers, mLayersOrder, mLayersPositions);
    // Releasing the lock before deleting keeps the lock order described at take_layers_out.
    lock.unlock();
    gone.clear();
    mLayersChangedCallbacks.Process("");
}

void LayerManager::EnforceSingleReferentialLayer(Layer* layer)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Acts only on the layer that the table holds under that id, and only if that layer is
    // referential.
    if (!layer || mLayers.count(layer->GetId()) == 0 || mLayers.at(layer->GetId()) != layer ||
        !is_referential(layer))
        return;
    for (auto& entry : mLayers) {
        Layer* other = entry.second;
        if (other == layer)
            continue;
        // Under the manager's lock, then the layer's: the order of the manager's update. The layer's
        // listeners hear of it once its table is let go.
        other->SetReferential(false);
    }
}

// Creation by type

void LayerManager::HookLayer(Layer* layer)
{
    // Both callbacks may run after the manager is gone, so they hold a QPointer instead of this.
    QPointer<LayerManager> self(this);
    const int id = layer->GetId();
    // The weak lifetime token travels with each forwarded change. Listeners wrapped by
    // WhileLayerLives skip changes whose layer has since been deleted.
    std::weak_ptr<void const> const lifetime = layer->GetLifetime();
    layer->AddParameterChangedCallback(
        any_thread(),
        [self, id, lifetime](Parameter* parameter) {
            if (self)
                self->ForwardLayerParameterChanged(id, parameter, lifetime);
        },
        true);
    // Image change reports are posted to the manager's thread and added to the pending box that
    // Update composes.
    if (LayerBitmap* bitmap = dynamic_cast<LayerBitmap*>(layer))
        bitmap->GetImage()->AddChangedCallback(
            thread(),
            [self](BoundingBox<int> box) {
                if (self)
                    self->AddToPendingBox(box);
            },
            true);
}

namespace
{

QMutex& layer_types_mutex()
{
    // A function-local static, created on first use. It guards the registry in every thread.
    static QMutex mutex;
    return mutex;
}

std::map<int, LayerManager::LayerFactory>& layer_types()
{
    // Only these three types are registered by default. Any other type, such as KESTRA, needs
    // RegisterLayerType before its layers can be created.
    static std::map<int, LayerManager::LayerFactory> types{
        {LayerType::BITMAP,
         [](int width, int height, int id, PainterQtInterface*) {
             return std::unique_ptr<Layer>(std::make_unique<LayerBitmap>(width, height, id));
         }},
        {LayerType::EDITABLE,
         [](int width, int height, int id, PainterQtInterface* painter) {
             // Uses the painter, which the constructor has checked is not null.
             return std::unique_ptr<Layer>(std::make_unique<LayerEditable>(
                 width, height, id, painter->GetMouse(), painter->GetViewport()));
         }},
        {LayerType::FLUID,
         [](int width, int height, int id, PainterQtInterface*) {
             return std::unique_ptr<Layer>(std::make_unique<LayerFluid>(width, height, id));
         }},
    };
    return types;
}

} // namespace

void LayerManager::RegisterLayerType(int type, LayerFactory factory)
{
    QMutexLocker lock(&layer_types_mutex());
    // Registering a type again replaces its factory.
    layer_types()[type] = std::move(factory);
}

bool LayerManager::IsLayerTypeRegistered(int type)
{
    return bool(RegisteredLayerType(type));
}

LayerManager::LayerFactory LayerManager::RegisteredLayerType(int type)
{
    QMutexLocker lock(&layer_types_mutex());
    auto const& types = layer_types();
    auto const found = types.find(type);
    // Returns a copy, so the factory is called outside the registry lock. An unregistered type
    // gives an empty factory.
    return found == types.end() ? LayerFactory() : found->second;
}

Layer* LayerManager::CreateNewLayer(LayerType::Enum type, ColorAuc fill)
{
    int id;
    {
        QMutexLocker lock(mMutex.GetMutex());
        // The id is used up even if creation fails, so ids are never reused.
        id = ++mLastLayerId;
    }
    const BoundingBox<int> canvas = CanvasBox();
    const int width = canvas.GetWidth();
    const int height = canvas.GetHeight();
    LayerFactory const factory = RegisteredLayerType(type);
    std::unique_ptr<Layer> layer;
    const bool built = exec_with_memory_retry([&] {
        // Reset at the start of each attempt, so a retry never starts with the previous attempt's
        // layer.
        layer.reset();
        if (factory)
            layer = factory(width, height, id, mpPainter);
    });
    // Retrying did not find the memory.
    if (!built)
        throw std::bad_alloc();
    // An empty factory (an unregistered type) or a factory that returned null ends here.
    if (!layer)
        throw std::runtime_error(QObject::tr("Invalid layer type.").toUtf8().toStdString());

    if (LayerBitmap* bitmap = dynamic_cast<LayerBitmap*>(layer.get())) {
        Image* image = bitmap->GetImage();
        // The fill is premultiplied before clearing. The default fill of zero alpha gives a
        // transparent image.
        image->Clear(ColorAucPremultiplied(fill));
        // Marks the whole image as changed, so compositions and thumbnails pick up the fill.
        image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
    }
    // Hooked before the pointer is released, so no change report goes unheard.
    HookLayer(layer.get());
    // The caller owns the raw pointer until it is handed to AddLayer.
    return layer.release();
}

template <typename T> static T* created_as(Layer* layer)
{
    // A registered factory may build another class for the type. Such a layer is deleted here and
    // null is returned.
    T* typed = dynamic_cast<T*>(layer);
    if (!typed)
        delete layer;
    return typed;
}

LayerBitmap* LayerManager::CreateNewLayerBitmap(ColorAuc fill)
{
    return created_as<LayerBitmap>(CreateNewLayer(LayerType::BITMAP, fill));
}

LayerEditable* LayerManager::CreateNewLayerEditable()
{
    return created_as<LayerEditable>(CreateNewLayer(LayerType::EDITABLE, ColorAuc(0, 0, 0, 0)));
}

Layer* LayerManager::CreateNewLayerKestra()
{
    // Returns a layer only if a factory for KESTRA has been registered; otherwise CreateNewLayer
    // throws.
    return CreateNewLayer(LayerType::KESTRA, ColorAuc(0, 0, 0, 0));
}

LayerFluid* LayerManager::CreateNewLayerFluid()
{
    return created_as<LayerFluid>(CreateNewLayer(LayerType::FLUID, ColorAuc(0, 0, 0, 0)));
}

Layer* LayerManager::AddNewLayerBitmap(ColorAuc fill)
{
    Layer* layer = CreateNewLayerBitmap(fill);
    // AddLayer ignores a null layer, so a failed typed creation adds nothing.
    AddLayer(layer, -1);
    return layer;
}

Layer* LayerManager::AddNewLayerEditable()
{
    Layer* layer = CreateNewLayerEditable();
    AddLayer(layer, -1);
    return layer;
}

Layer* LayerManager::AddNewLayerKestra()
{
    Layer* layer = CreateNewLayerKestra();
    AddLayer(layer, -1);
    return layer;
}

Layer* LayerManager::AddNewLayerFluid()
{
    Layer* layer = CreateNewLayerFluid();
    AddLayer(layer, -1);
    return layer;
}

Layer* LayerManager::DuplicateLayerAt(int position)
{
    Layer* source = GetLayerAt(position);
    if (!source)
        return nullptr;
    // The copy is placed on top of the stack, not next to the source.
    Layer* copy = nullptr;
    switch (source->GetType()) {
    case LayerType::BITMAP:
        copy = AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        break;
    case LayerType::EDITABLE:
        copy = AddNewLayerEditable();
        break;
    case LayerType::FLUID:
        copy = AddNewLayerFluid();
        break;
    // Other layer types cannot be duplicated; null is returned.
    default:
        return nullptr;
    }
    // The copy has already been added, hooked and given a new id; CopyFrom then brings over the
    // source's content.
    if (copy)
        copy->CopyFrom(source);
    return copy;
}

// Composition

void LayerManager::AddToPendingBox(BoundingBox<int> const& box)
{
    // A separate small lock, so change reports never wait for the manager's lock.
    QMutexLocker lock(&mPendingMutex);
    mPendingBox.Add(box);
}

BoundingBox<int> LayerManager::TakePendingBox()
{
    QMutexLocker lock(&mPendingMutex);
    // Read and reset under one lock, so a report that arrives in between is kept for the next
    // take.
    BoundingBox<int> box = mPendingBox;
    mPendingBox.Reset();
    return box;
}

BoundingBox<int> LayerManager::GetPendingBox()
{
    QMutexLocker lock(&mPendingMutex);
    return mPendingBox;
}

BoundingBox<int> LayerManager::CanvasBox()
{
    // A composition exchanges the canvas image's buffer and sizes under its lock; any thread may ask.
    QMutexLocker lock(mpCanvas->GetMutex().GetMutex());
    return mpCanvas->GetBoundingBox();
}

void LayerManager::InvalidateAll()
{
    // Read under the canvas lock before the pending lock is taken, so the two locks are never held
    // together.
    const BoundingBox<int> whole = CanvasBox();
    QMutexLocker lock(&mPendingMutex);
    mPendingBox = whole;
}

void LayerManager::InvalidateAndCheck()
{
    InvalidateAll();
    CheckIntegrity();
}

void LayerManager::Update(bool redraw)
{
    {
        QMutexLocker lock(mMutex.GetMutex());
        for (auto& entry : mLayers) {
            // A layer whose parameters changed may change every pixel it covers, so the whole
            // canvas is marked.
            if (entry.second->UpdateParameters())
                InvalidateAll();
            // LayerBitmap redraws its thumbnail here when its image reported a change.
            entry.second->Update();
        }
    }
    if (redraw) {
        // The region is taken before it is composed: whatever is reported meanwhile stays pending.
        const BoundingBox<int> box = TakePendingBox();
        if (!box.IsEmpty())
            DrawLayersOnCanvas(box, nullptr);
    }

    // Cleared before the parameter is read, so a change made meanwhile keeps the manager busy.
    mCurrentLayerIdChanged = false;
    int value;
    bool apply = false;
    {
        QMutexLocker lock(mMutex.GetMutex());
        value = mpCurrentLayerIdParameter->GetValue();
        // mCurrentLayerId mirrors the last value applied. A difference means the parameter was
        // changed elsewhere.
        if (value != mCurrentLayerId) {
            mCurrentLayerId = value;
            apply = true;
        }
    }
    // Applied outside the lock. The parameter is where the value came from, so it is not written
    // again.
    if (apply)
        SetCurrentLayer(-1, value, false);
}

std::vector<LayerBitmap*> LayerManager::CollectLayersInDrawingOrder()
{
    QMutexLocker lock(mMutex.GetMutex());
    std::vector<LayerBitmap*> layers;
    const int count = int(mLayersOrder.size());
    layers.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int position = mReversedOrder ? count - 1 - i : i;
        // Layers that are not bitmaps have no image to blend and are left out.
        if (LayerBitmap* bitmap = dynamic_cast<LayerBitmap*>(mLayers.at(mLayersOrder[size_t(position)])))
            layers.push_back(bitmap);
    }
    return layers;
}

void LayerManager::DrawLayersOnCanvas(BoundingBox<int> const& box,
                                      ImageOneFrame_PixelsIndicesIterator const* pixels)
{
    const int64_t tAll = now_ns();
    // Read before the scratch canvas's lock: the manager's lock is taken before it elsewhere (the
    // scratch canvas is made under it).
    const ColorAuc background = GetBackgroundColor();
    // Collected under the manager's lock, which is released again before the scratch canvas is
    // locked.
    const std::vector<LayerBitmap*> layers = CollectLayersInDrawingOrder();
    NamedMutex& tempMutex = mpTempCanvas->GetMutex();
    QMutexLocker tempLock(tempMutex.GetMutex());
    const int64_t tBlend = now_ns();
    const int64_t tClear = tBlend;

    Image* temp = mpTempCanvas->GetImage();
    temp->ResetDirtyBox();
    // Without a listener drawing between the layers, the clear and every blend run in one pass
    // over bands of rows (see compose_in_bands); the box is cleared there.
    const bool onePass = !pixels && !box.IsEmpty() && mDrawCallbacks.GetCount() == 0;
    // With a pixel list, only the listed pixels are cleared and blended.
    if (pixels)
        mpTempCanvas->ClearPixels(pixels, background);
    else if (!onePass)
        mpTempCanvas->Clear(box, background);
    // The view shows a checkerboard under a clear colour that is not opaque: the picture about to
    // be exchanged into the canvas carries the background it is composed over, whichever branch
    // clears it, or the checkerboard would follow whatever the previous exchange left here.
    temp->SetClearColor(Canvas::Premultiply(background));
    mpStatistics->Add("timer_canvas_temp_clear", seconds_since(tClear));

    // A listener registered from another thread while the one pass is set up is first called by
    // the next composition: it would see the scratch canvas before its layers are drawn.
    auto drawCallbacks = [&](int index) {
        const int64_t t = now_ns();
        if (!onePass)
            mDrawCallbacks.Process("", mpTempCanvas.get(), index, box, pixels);
        mpStatistics->Add("timer_DrawLayersOnCanvas_callback", seconds_since(t));
    };
    // -1 tells a listener that nothing has been blended yet.
    drawCallbacks(-1);

    std::vector<LayerBlend> blends;
    for (size_t i = 0; i < layers.size(); ++i) {
        const int64_t tInner = now_ns();
        LayerBitmap* layer = layers[i];
        // Skips layers with zero opacity, hidden layers and layers that are not drawn on the
        // canvas.
        if (layer->GetOpacity() > 0.0f && layer->IsVisible() && layer->IsDrawnOnCanvas()) {
            const ColorMixMode::Enum mode = layer->GetBlendingMode();
            if (onePass) {
                blends.push_back(LayerBlend{layer->GetImage(), mode});
            } else if (pixels) {
                temp->MixImagePixels(layer->GetImage(), mode, pixels);
            } else {
                temp->MixImage(layer->GetImage(), mode, box);
                // The layer's dirty box is reset once it has been blended into this composition.
                layer->GetImage()->ResetDirtyBox();
            }
        }
        mpStatistics->Add("timer_DrawLayersOnCanvas_inner", seconds_since(tInner));
        drawCallbacks(int(i));
    }
    if (onePass) {
        // The background is premultiplied here, as it was for the clear colour.
        compose_in_bands(temp, ColorAucPremultiplied(background), blends, box);
        for (LayerBlend const& blend : blends)
            blend.image->ResetDirtyBox();
    }
    mpStatistics->Add("timer_DrawLayersOnCanvas_blending", seconds_since(tBlend));
    // Released so that both locks can then be taken together by the pair lock.
    tempLock.unlock();

    const int64_t tCopy = now_ns();
    {
        NamedMutexPairLock both(tempMutex, mpCanvas->GetMutex());
        Image* canvas = mpCanvas->GetImage();
        BoundingBox<int> region = box;
        // The canvas's dirty box holds every change since the scratch canvas last matched it
        // outside the composed box (changes drawn straight onto the canvas, and the changes that
        // an exchange leaves between the two); the exchange changes the canvas only where the two
        // really differ. Reporting just that keeps the view's update as small as the change.
        if (canvas->IsDirty())
            region.Add(differing_box(*canvas, *temp, canvas->GetDirtyBox(), box));
        // Exchanges the buffers: the canvas now shows the new picture, and the scratch canvas
        // holds the previous canvas.
        canvas->Swap(*temp);
        // Only the composed box and the pixels that really differ are reported to the view.
        canvas->AddDirtyRect(region.x0, region.y0, region.x1, region.y1);
        mpStatistics->Add("timer_DrawLayersOnCanvas_copy_tmp_to_canvas", seconds_since(tCopy));
    }

    tempLock.relock();
    // After this copy the scratch canvas matches the canvas inside the box. Outside it still holds
    // older pixels, which the next exchange finds through the canvas's dirty box.
    temp->CopyRegionFrom(*mpCanvas->GetImage(), box);
    mpStatistics->Add("timer_DrawLayersOnCanvas_all", seconds_since(tAll));
}

void LayerManager::UpdateLayer(Layer* layer, BoundingBox<int> const& box,
                               ImageOneFrame_PixelsIndicesIterator const* pixels)
{
    // The whole stack is composed over the clamped box, not only this layer.
    SetDrawBox(box);
    DrawLayersOnCanvas(GetDrawBox(), pixels);
    if (LayerBitmap* bitmap = dynamic_cast<LayerBitmap*>(layer))
        bitmap->UpdateThumbnail();
}

void LayerManager::UpdateLayer(Layer* layer)
{
    LayerBitmap* current = dynamic_cast<LayerBitmap*>(GetCurrentLayer());
    if (!current)
        return;
    // Uses the current layer's whole image box, whichever layer is passed in. Without a current
    // bitmap layer, nothing is drawn.
    UpdateLayer(layer, current->GetImage()->GetBox(), nullptr);
}

void LayerManager::UpdateLayerAt(int position)
{
    if (Layer* layer = GetLayerAt(position))
        UpdateLayer(layer);
}

void LayerManager::UpdateLayerAt(int position, BoundingBox<int> const& box,
                                 ImageOneFrame_PixelsIndicesIterator const* pixels)
{
    // A position with no layer gives null. The box is still composed, and no thumbnail is updated.
    UpdateLayer(GetLayerAt(position), box, pixels);
}

void LayerManager::UpdateCurrentLayer()
{
    UpdateLayer(GetCurrentLayer());
}

void LayerManager::UpdateCurrentLayer(BoundingBox<int> const& box,
                                      ImageOneFrame_PixelsIndicesIterator const* pixels)
{
    UpdateLayer(GetCurrentLayer(), box, pixels);
}

void LayerManager::RedrawAll()
{
    // Composes the whole canvas, whatever is pending. The pending box is left as it is.
    DrawLayersOnCanvas(CanvasBox(), nullptr);
}

void LayerManager::ClearDrawBox()
{
    QMutexLocker lock(mMutex.GetMutex());
    mDrawBox.Reset();
}

void LayerManager::SetDrawBox(BoundingBox<int> const& box)
{
    QMutexLocker lock(mMutex.GetMutex());
    const BoundingBox<int> canvas = CanvasBox();
    mDrawBox = box;
    // Clamped to the canvas. For example, (-3, 5, 900, 40) on a canvas with x1 = 511 becomes (0,
    // 5, 511, 40).
    mDrawBox.x0 = std::max(mDrawBox.x0, 0);
    mDrawBox.y0 = std::max(mDrawBox.y0, 0);
    mDrawBox.x1 = std::min(mDrawBox.x1, canvas.x1);
    mDrawBox.y1 = std::min(mDrawBox.y1, canvas.y1);
}

void LayerManager::AddToDrawBox(BoundingBox<int> const& box)
{
    QMutexLocker lock(mMutex.GetMutex());
    // The union of the current draw box and the new one, clamped again by SetDrawBox.
    BoundingBox<int> united = mDrawBox;
    united.Add(box);
    SetDrawBox(united);
}

BoundingBox<int> LayerManager::GetDrawBox()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mDrawBox;
}

void LayerManager::CreateTempCanvas()
{
    QMutexLocker lock(mMutex.GetMutex());
    const BoundingBox<int> canvas = CanvasBox();
    // The scratch canvas matches the canvas's current size. A resize needs a new one, or one
    // handed in through AdoptTempCanvas.
    mpTempCanvas = std::make_unique<Canvas>(float(canvas.GetWidth()), float(canvas.GetHeight()), "Temp");
}

void LayerManager::AdoptTempCanvas(std::unique_ptr<Canvas> canvas)
{
    QMutexLocker lock(mMutex.GetMutex());
    mpTempCanvas = std::move(canvas);
}

void LayerManager::SetSampleFactor(float factor)
{
    // Both canvases are kept at the same sample factor, and the whole picture is marked for
    // redrawing.
    if (factor == mpCanvas->GetSampleFactor())
        return;
    mpCanvas->SetSampleFactor(factor);
    mpTempCanvas->SetSampleFactor(factor);
    InvalidateAll();
}

void LayerManager::SetBackgroundColor(ColorAuc colour)
{
    QMutexLocker lock(mMutex.GetMutex());
    if (colour == mBackgroundColor)
        return;
    // Listeners are called under the manager's lock. The constructor's own listener is posted to
    // the manager's thread.
    mBackgroundColor = colour;
    mBackgroundColorChangedCallbacks.Process("", colour);
}

ColorAuc LayerManager::GetBackgroundColor()
{
    QMutexLocker lock(mMutex.GetMutex());
    return mBackgroundColor;
}

ColorAucPremultiplied LayerManager::MixColorAt(int x, int y, int layerId,
                                               ColorAucPremultiplied const* replacement,
                                               ColorAucPremultiplied start)
{
    QMutexLocker lock(mMutex.GetMutex());
    // The colour picker may pass any point of the view; outside the canvas there is nothing.
    const BoundingBox<int> canvas = CanvasBox();
    // Points outside the canvas give transparent black, whatever start is.
    if (x < canvas.x0 || y < canvas.y0 || x > canvas.x1 || y > canvas.y1)
        return ColorAucPremultiplied(0, 0, 0, 0);
    ColorAucPremultiplied result = start;
    // Mixes one pixel of each layer in drawing order, following DrawLayersOnCanvas. Here each
    // layer's opacity is passed to the kernel.
    for (LayerBitmap* layer : CollectLayersInDrawingOrder()) {
        const float opacity = layer->GetOpacity();
        if (!(opacity > 0.0f) || !layer->IsVisible() || !layer->IsDrawnOnCanvas())
            continue;
        ColorAucPremultiplied source;
        // For layerId, the given colour stands in for the stored pixel, for example to preview a
        // colour before it is painted.
        if (layer->GetId() == layerId && replacement)
            source = *replacement;
        else if (!layer->GetColor(x, y, source))
            continue;
        // The kernel chosen for the blending mode mixes the source into result in place.
        SelectMixKernel(mix_color_table(), layer->GetBlendingMode())(&result, source, opacity);
    }
    return result;
}

ColorAucPremultiplied LayerManager::GetColorAt(int x, int y, int layerId,
                                               ColorAucPremultiplied const* replacement)
{
    return MixColorAt(x, y, layerId, replacement, ColorAucPremultiplied(0, 0, 0, 0));
}

ColorAucPremultiplied LayerManager::GetColorAtWithBackground(int x, int y, int layerId,
                                                             ColorAucPremultiplied const* replacement)
{
    // The same mix, starting from the premultiplied background instead of transparent black.
    return MixColorAt(x, y, layerId, replacement, ColorAucPremultiplied(GetBackgroundColor()));
}

void LayerManager::CollapseLayers(std::vector<int>& positions, LayerBitmap* target)
{
    // Sorts the caller's vector in place, then merges in drawing order, from the last position
    // first when the order is reversed.
    std::sort(positions.begin(), positions.end());
    bool reversed;
    {
        QMutexLocker lock(mMutex.GetMutex());
        reversed = mReversedOrder;
    }
    const size_t n = positions.size();
    for (size_t i = 0; i < n; ++i) {
        const int position = positions[reversed ? n - 1 - i : i];
        LayerBitmap* layer = dynamic_cast<LayerBitmap*>(GetLayerAt(position));
        // Hidden layers are left out, but opacity is not checked. The merged layers stay in the
        // table, and target must not be null.
        if (layer && layer->IsVisible())
            target->MergeLayer(layer);
    }
}

// Notifications

void LayerManager::AddCurrentLayerChangedCallback(QThread* thread, std::function<void(int)> const& callback,
                                                  bool callNow)
{
    QMutexLocker lock(mMutex.GetMutex());
    // A new listener may be called at once with the current id, but only if a layer is current.
    mCurrentLayerChangedCallbacks.Add(thread, callback);
    const int id = GetCurrentLayerId();
    if (callNow && id >= 0)
        mCurrentLayerChangedCallbacks.Execute("", thread, callback, id);
}

void LayerManager::AddCurrentLayerPositionChangedCallback(QThread* thread,
                                                          std::function<void(int)> const& callback,
                                                          bool callNow)
{
    QMutexLocker lock(mMutex.GetMutex());
    mCurrentLayerPositionChangedCallbacks.Add(thread, callback);
    const int position = GetCurrentLayerPosition();
    if (callNow && position >= 0)
        mCurrentLayerPositionChangedCallbacks.Execute("", thread, callback, position);
}

void LayerManager::AddCurrentLayerParameterChangedCallback(
    QThread* thread, std::function<void(int, Parameter*)> const& callback, bool callNow)
{
    QMutexLocker lock(mMutex.GetMutex());
    // Wrapped so that a change of a layer deleted since then never reaches the listener.
    ParameterChangedCallbacks::Function const call = WhileLayerLives(callback);
    mCurrentLayerParameterChangedCallbacks.Add(thread, call);
    LayerBitmap* current = dynamic_cast<LayerBitmap*>(mpCurrentLayer);
    // Replays the current layer's parameters only if it is a bitmap layer.
    if (!callNow || !current)
        return;
    for (LayerParameterIds::Enum pid : kLayerParameters)
        mCurrentLayerParameterChangedCallbacks.Execute(
            "", thread, call, current->GetId(), current->GetParameters().Get(pid), current->GetLifetime());
}

void LayerManager::AddLayerParameterChangedCallback(QThread* thread,
                                                    std::function<void(int, Parameter*)> const& callback,
                                                    bool callNow)
{
    ParameterChangedCallbacks::Function const call = WhileLayerLives(callback);
    // Added without the manager's lock; the lock is taken only to collect the layers to replay.
    mLayerParameterChangedCallbacks.Add(thread, call);
    if (!callNow)
        return;
    std::vector<LayerBitmap*> layers;
    {
        QMutexLocker lock(mMutex.GetMutex());
        for (auto& entry : mLayers)
            if (LayerBitmap* bitmap = dynamic_cast<LayerBitmap*>(entry.second))
                layers.push_back(bitmap);
    }
    // The replay runs outside the lock. Each bitmap layer sends its parameters in the order of
    // kLayerParameters.
    for (LayerBitmap* layer : layers)
        for (LayerParameterIds::Enum pid : kLayerParameters)
            mLayerParameterChangedCallbacks.Execute("", thread, call, layer->GetId(),
                                                    layer->GetParameters().Get(pid), layer->GetLifetime());
}

LayerManager::ParameterChangedCallbacks::Function
LayerManager::WhileLayerLives(std::function<void(int, Parameter*)> const& callback)
{
    // An expired token means the layer is gone, so its parameter pointer is not used.
    return [callback](int layerId, Parameter* parameter, std::weak_ptr<void const> const& lifetime) {
        if (!lifetime.expired())
            callback(layerId, parameter);
    };
}

void LayerManager::AddCurrentLayerChangingCallback(std::function<void(int)> const& callback, bool callNow)
{
    QMutexLocker lock(mMutex.GetMutex());
    mCurrentLayerChangingCallbacks.Add(callback);
    const int id = GetCurrentLayerId();
    // These listeners are called directly, in the calling thread, and are skipped while the list
    // is blocked.
    if (callNow && id >= 0 && !mCurrentLayerChangingCallbacks.IsBlocked())
        callback(id);
}

void LayerManager::AddLayersChangedCallback(QThread* thread, std::function<void()> const& callback,
                                            bool callNow)
{
    QMutexLocker lock(mMutex.GetMutex());
    mLayersChangedCallbacks.Add(thread, callback);
    // The immediate call is made only while some layer is current.
    if (callNow && mpCurrentLayer)
        mLayersChangedCallbacks.Execute("", thread, callback);
}

void LayerManager::AddBackgroundColorChangedCallback(QThread* thread,
                                                     std::function<void(ColorAuc)> const& callback,
                                                     bool callNow)
{
    QMutexLocker lock(mMutex.GetMutex());
    mBackgroundColorChangedCallbacks.Add(thread, callback);
    // The immediate call carries the colour that is set now.
    if (callNow)
        mBackgroundColorChangedCallbacks.Execute("", thread, callback, mBackgroundColor);
}

void LayerManager::ForwardLayerParameterChanged(int layerId, Parameter* parameter,
                                                std::weak_ptr<void const> const& lifetime)
{
    // Read without the manager's lock: a change may arrive with the layer's table locked, and the
    // manager's lock is taken before a table's.
    if (layerId == mCurrentLayerIdSeen.load())
        mCurrentLayerParameterChangedCallbacks.Process("", layerId, parameter, lifetime);
    // Every change goes to the all-layers listeners. Changes of the current layer also go to the
    // current-layer listeners above.
    mLayerParameterChangedCallbacks.Process("", layerId, parameter, lifetime);
}

void LayerManager::NotifyCurrentLayerChanged(int id)
{
    mCurrentLayerChangedCallbacks.Process("", id);
    LayerBitmap* current = dynamic_cast<LayerBitmap*>(GetCurrentLayer());
    if (!current)
        return;
    // The current-layer listeners get all parameters of the new current layer, as if each had
    // changed.
    for (LayerParameterIds::Enum pid : kLayerParameters)
        mCurrentLayerParameterChangedCallbacks.Process(
            "", current->GetId(), current->GetParameters().Get(pid), current->GetLifetime());
}

void LayerManager::NotifyCurrentLayerPositionChanged(int position)
{
    // Positions with no layer, including -1, are not reported.
    if (GetLayerAt(position))
        mCurrentLayerPositionChangedCallbacks.Process("", position);
}

void LayerManager::OnLayerParameterChanged(int layerId, Parameter* parameter)
{
    // Posted calls may arrive after the layer has left the table: the parameter is only trusted
    // while its layer is there.
    Layer* layer = GetLayerById(layerId);
    if (!layer)
        return;
    Parameters<LayerParameterIds::Enum>& parameters = layer->GetParameters();
    // A layer that has just become referential clears the flag on every other layer.
    if (parameter == parameters.Get(LayerParameterIds::IS_REFERENTIAL))
        EnforceSingleReferentialLayer(layer);
    else if (parameter == parameters.Get(LayerParameterIds::VISIBLE) ||
             parameter == parameters.Get(LayerParameterIds::OPACITY) ||
             parameter == parameters.Get(LayerParameterIds::BLENDING_MODE))
        // Whoever changed it (a panel, an undo or redo, a script), the composed picture changed.
        drop_frames_of(mpPainter);
}

void LayerManager::OnBackgroundColorChanged(ColorAuc)
{
    // Only the first KESTRA layer in id order is told of the new background.
    if (Layer* layer = GetLayerByType(LayerType::KESTRA))
        layer->OnBackgroundColorChanged();
    drop_frames_of(mpPainter);
}

void LayerManager::Dump(std::ostream& os)
{
    QMutexLocker lock(mMutex.GetMutex());
    // One line for each layer in id order, each repeating the total count.
    for (auto& entry : mLayers)
        os << "total:" << mLayers.size() << " id:" << entry.first << " pos:" << GetLayerPosition(entry.first)
           << " type:" << int(entry.second->GetType()) << "\n";
}
