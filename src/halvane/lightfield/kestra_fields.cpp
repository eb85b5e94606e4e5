/*
 * Holds a set of light fields in kMaxFields fixed slots, with an order array that maps each
 * position to a slot. Positions below mCount are the active fields, and reordering or removing
 * only permutes the order, so the slots and their parameter tables stay in place. The set's own
 * parameters and the brush's parameters live in two more tables bound to members. Every change to
 * the set's table or to a field's table is forwarded to mCallbacks with an index. Randomize and
 * Resize touch every slot, active or not, and a set being destroyed announces itself through
 * GoingCallbacks.
 */
#include "halvane/lightfield/kestra_fields.h"

#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/random.h"
#include "common/painter/animation/animation.h"

#include <QMutexLocker>
#include <cmath>
#include <ostream>
#include <sys/time.h>
#include <vector>

namespace
{
using Ids = KestraFieldsParameterIds;
using BrushIds = KestraBrushParameterIds;

ParameterCoord2f* position_of(KestraField const& field)
{
    return static_cast<ParameterCoord2f*>(field.mpParameters->Get(Ids::FIELD_POS));
}

unsigned int time_of_day_seed()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<unsigned int>(static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec);
}
} // namespace

KestraFields::KestraFields()
{
    Init();
}

KestraFields::KestraFields(KestraFields const& other)
    : KestraFields()
{
    *this = other;
}

KestraFields::~KestraFields()
{
    // Listeners get the set's address while its destructor runs, before any member is destroyed.
    GoingCallbacks().Process("", this);
}

Callbacks<KestraFields const*>& KestraFields::GoingCallbacks()
{
    // Never destroyed: sets may still go while the program's statics are torn down.
    static auto* list = new Callbacks<KestraFields const*>();
    return *list;
}

void KestraFields::Init()
{
    // Starts with position i mapped to slot i.
    for (int i = 0; i < kMaxFields; ++i)
        mOrder[size_t(i)] = i;

    auto parameters = std::make_unique<Parameters<Ids::Enum>>();
    {
        QMutexLocker lock(parameters->GetMutex().GetMutex());
        auto add = [&](Ids::Enum id, Parameter* parameter) { parameters->Add(id, parameter); };
        // The count ranges from 0 to kMaxFields, with 4 as the default.
        add(Ids::COUNT,
            new ParameterInt(&mCount, Ids::COUNT, "KestraFieldsParameterIds::COUNT", 0, kMaxFields, 4));
        add(Ids::OPACITY, new ParameterFloat(&mOpacity, Ids::OPACITY, "KestraFieldsParameterIds::OPACITY",
                                             0.0f, 100.0f, 0.0f, 1.0f, 0.4f));
        add(Ids::TARGET_ITERATIONS,
            new ParameterInt(&mTargetIterations, Ids::TARGET_ITERATIONS,
                             "KestraFieldsParameterIds::TARGET_ITERATIONS", 1, 999999, 5000));
        add(Ids::TARGET_ITERATIONS_OVERRIDE,
            new ParameterBool(&mTargetIterationsOverride, Ids::TARGET_ITERATIONS_OVERRIDE,
                              "KestraFieldsParameterIds::TARGET_ITERATIONS_OVERRIDE", false));
        add(Ids::DO_TINT,
            new ParameterBool(&mDoTint, Ids::DO_TINT, "KestraFieldsParameterIds::DO_TINT", false));
        add(Ids::DO_GLOW,
            new ParameterBool(&mDoGlow, Ids::DO_GLOW, "KestraFieldsParameterIds::DO_GLOW", false));
        add(Ids::DO_BLUR,
            new ParameterBool(&mDoBlur, Ids::DO_BLUR, "KestraFieldsParameterIds::DO_BLUR", false));
        add(Ids::TINT_STRENGTH,
            new ParameterFloat(&mTintStrength, Ids::TINT_STRENGTH, "KestraFieldsParameterIds::TINT_STRENGTH",
                               0.0f, 100.0f, 0.0f, 1.0f, 0.2f));
        add(Ids::TINT_DIRECTION,
            new ParameterEnumTarget<ImageEffectsTintDirection::Enum>(
                &mTintDirection, Ids::TINT_DIRECTION, "KestraFieldsParameterIds::TINT_DIRECTION",
                ImageEffectsTintDirection::DOWN, ImageEffectsTintDirection::UP,
                ImageEffectsTintDirection::RIGHT));
        add(Ids::TINT_COLOR,
            new ParameterColor(&mTintColor, Ids::TINT_COLOR, "KestraFieldsParameterIds::TINT_COLOR",
                               ColorAuc(95, 0, 255, 255)));
        add(Ids::GLOW_RADIUS,
            new ParameterFloat(&mGlowRadius, Ids::GLOW_RADIUS, "KestraFieldsParameterIds::GLOW_RADIUS", 0.0f,
                               100.0f, 1.0f, 50.0f, 6.0f));
        add(Ids::GLOW_STRENGTH,
            new ParameterFloat(&mGlowStrength, Ids::GLOW_STRENGTH, "KestraFieldsParameterIds::GLOW_STRENGTH",
                               0.0f, 100.0f, 0.0f, 1.0f, 0.15f));
        add(Ids::BLUR_RADIUS,
            new ParameterFloat(&mBlurRadius, Ids::BLUR_RADIUS, "KestraFieldsParameterIds::BLUR_RADIUS", 0.0f,
                               100.0f, 1.0f, 50.0f, 6.0f));
    }
    mpParameters = std::move(parameters);

    // Forwarders run in whichever thread changed a parameter; each listener then gets its own thread.
    mpParameters->AddCallback(
        any_thread(), [this](Parameter* parameter) { mCallbacks.Process("", -1, parameter); }, true);
    // Each field's table reports its slot index, which is fixed for the life of the set.
    for (int slot = 0; slot < kMaxFields; ++slot)
        mFields[size_t(slot)].mpParameters->AddCallback(
            any_thread(), [this, slot](Parameter* parameter) { mCallbacks.Process("", slot, parameter); },
            true);

    auto brush = std::make_unique<Parameters<BrushIds::Enum>>();
    {
        QMutexLocker lock(brush->GetMutex().GetMutex());
        brush->Add(BrushIds::VARIATIONS_TYPE,
                   new ParameterEnumTarget<KestraBrushVariationsType::Enum>(
                       &mVariationsType, BrushIds::VARIATIONS_TYPE,
                       "KestraBrushParameterIds::VARIATIONS_TYPE", KestraBrushVariationsType::RANDOM,
                       KestraBrushVariationsType::RANDOM, KestraBrushVariationsType::UNIFORM));
        brush->Add(BrushIds::VARIATIONS_NUMBER,
                   new ParameterInt(&mVariationsNumber, BrushIds::VARIATIONS_NUMBER,
                                    "KestraBrushParameterIds::VARIATIONS_NUMBER", 1, 50, 50));
        brush->Add(BrushIds::VARIATIONS_SCALE,
                   new ParameterFloat(&mVariationsScale, BrushIds::VARIATIONS_SCALE,
                                      "KestraBrushParameterIds::VARIATIONS_SCALE", 1.0f, 100.0f, 0.1f, 10.0f,
                                      1.0f));
        brush->Add(BrushIds::WAVE_TYPE, new ParameterEnumTarget<KestraBrushWaveType::Enum>(
                                            &mWaveType, BrushIds::WAVE_TYPE,
                                            "KestraBrushParameterIds::WAVE_TYPE", KestraBrushWaveType::NONE,
                                            KestraBrushWaveType::NONE, KestraBrushWaveType::HORIZONTAL));
        brush->Add(BrushIds::WAVE_LENGTH, new ParameterFloat(&mWaveLength, BrushIds::WAVE_LENGTH,
                                                             "KestraBrushParameterIds::WAVE_LENGTH", 0.0f,
                                                             100.0f, 0.0f, 0.2f, 0.08f));
        brush->Add(BrushIds::WAVE_AMPLITUDE, new ParameterFloat(&mWaveAmplitude, BrushIds::WAVE_AMPLITUDE,
                                                                "KestraBrushParameterIds::WAVE_AMPLITUDE",
                                                                0.0f, 100.0f, 0.0f, 0.2f, 0.04f));
    }
    mpBrushParameters = std::move(brush);
}

// Seed, count and size are copied directly, then the slots and the order, then both tables'
// values, which UpdateTargetVar pushes into the members. Each field's members follow inside that
// field's own assignment.
KestraFields& KestraFields::operator=(KestraFields const& other)
{
    if (&other == this)
        return *this;
    mSeed = other.mSeed;
    mCount = other.mCount;
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    CopyFieldsFrom(other);
    mpParameters->SetValuesFrom(*other.mpParameters);
    mpParameters->ForEach([](Ids::Enum, Parameter* parameter) { parameter->UpdateTargetVar(); });
    mpBrushParameters->SetValuesFrom(*other.mpBrushParameters);
    mpBrushParameters->ForEach([](BrushIds::Enum, Parameter* parameter) { parameter->UpdateTargetVar(); });
    return *this;
}

// Width and height play no part; the seed, the count, every slot, the order and both tables must
// match.
bool KestraFields::operator==(KestraFields const& other) const
{
    return mSeed == other.mSeed && mCount == other.mCount && FieldsEqual(other) &&
           kestra_parameters_equal(*mpParameters, *other.mpParameters) &&
           kestra_parameters_equal(*mpBrushParameters, *other.mpBrushParameters);
}

// Inactive slots and the order beyond mCount count as well, so two sets that render alike can
// compare unequal.
bool KestraFields::FieldsEqual(KestraFields const& other) const
{
    for (size_t i = 0; i < size_t(kMaxFields); ++i)
        if (!(mFields[i] == other.mFields[i]) || mOrder[i] != other.mOrder[i])
            return false;
    return true;
}

void KestraFields::CopyFieldsFrom(KestraFields const& other)
{
    for (size_t i = 0; i < size_t(kMaxFields); ++i) {
        mFields[i] = other.mFields[i];
        // Each order entry is loaded and stored on its own, not copied as one snapshot.
        mOrder[i] = other.mOrder[i].load();
    }
}

// Pushes every table's values into the members: the set's table, the brush's table and each slot's
// table.
void KestraFields::UpdateTargetVars()
{
    mpParameters->ForEach([](Ids::Enum, Parameter* parameter) { parameter->UpdateTargetVar(); });
    mpBrushParameters->ForEach([](BrushIds::Enum, Parameter* parameter) { parameter->UpdateTargetVar(); });
    for (KestraField& field : mFields)
        field.UpdateTargetVars();
}

// With callNow, the new callback is handed to mCallbacks.Execute with its thread for every current
// value: first the set's parameters with -1, then each position's field in order, with the
// position as the index.
void KestraFields::AddCallback(QThread* thread, std::function<void(int, Parameter*)> const& callback,
                               bool callNow)
{
    mCallbacks.Add(thread, callback);
    if (!callNow)
        return;
    mpParameters->ForEach(
        [&](Ids::Enum, Parameter* parameter) { mCallbacks.Execute("", thread, callback, -1, parameter); });
    for (int position = 0; position < kMaxFields; ++position)
        mFields[size_t(mOrder[size_t(position)])].mpParameters->ForEach([&](Ids::Enum, Parameter* parameter) {
            mCallbacks.Execute("", thread, callback, position, parameter);
        });
}

// Draws a fresh set seeded from the time of day. mode is one of 0 to 9, and scale grows with the
// square root of the canvas area; for example, 1000 x 400 gives an area of 400000 and a scale of
// 1.
void KestraFields::Randomize(int width, int height)
{
    srand15(time_of_day_seed());
    const int mode = rand15() % 10;
    const float area = float(static_cast<long long>(width) * height);
    const float scale = float(std::sqrt(double(area * 2.5e-6f)));
    float sum = 0.0f;
    // A slot is drawn again until the running mean mass up to and including it is not negative. A
    // first slot that draws -50 is drawn again; with a sum of 200 over two slots, a third draw of
    // -150 is kept, since (200 - 150) / 3 is about 16.7.
    for (int slot = 0; slot < kMaxFields;) {
        const float mass = mFields[size_t(slot)].Randomize(width, height, mode, scale, slot);
        if ((mass + sum) / float(slot + 1) < 0.0f)
            continue;
        sum += mass;
        ++slot;
    }
    // Width and height are stored after the draw, directly and not through a parameter.
    mWidth = width;
    mHeight = height;
}

// Either scales the content by the smaller of the two size ratios or shifts it by half the change
// in size, and changes the keyframes along with the values.
void KestraFields::Resize(int oldWidth, int oldHeight, int newWidth, int newHeight, bool scaleContent)
{
    Animation* animation = Animation::Instance();
    mWidth = newWidth;
    mHeight = newHeight;
    if (scaleContent) {
        // For example, going from 1000 x 500 to 500 x 400 gives ratios of 0.5 and 0.8, so t = 0.5:
        // positions halve, and mass, depth and length drop to a quarter.
        float t = std::min(float(newWidth) / float(oldWidth), float(newHeight) / float(oldHeight));
        // A zero or unknown old size gives no usable ratio; the fields then keep their size.
        if (t == 0.0f || !std::isfinite(t))
            t = 1.0f;
        const float t2 = t * t;
        for (KestraField& field : mFields) {
            ParameterCoord2f* pos = position_of(field);
            const Coord2d<float> p = pos->GetValue();
            pos->SetValue(Coord2d<float>(p.x * t, p.y * t));
            animation->ScaleKeyframes(pos, t);
            for (Ids::Enum id : {Ids::FIELD_MASS, Ids::FIELD_DIST_Z, Ids::FIELD_DIST_LENGTH}) {
                ParameterFloat* value = field.mpParameters->GetFloat(id);
                value->SetValue(value->GetValue() * t2);
                animation->ScaleKeyframes(value, t2);
            }
        }
        return;
    }
    // For example, widening from 800 to 1000 shifts every field and its x keys by 100.
    const float dx = float(newWidth - oldWidth) * 0.5f;
    const float dy = float(newHeight - oldHeight) * 0.5f;
    for (KestraField& field : mFields) {
        ParameterCoord2f* pos = position_of(field);
        const Coord2d<float> p = pos->GetValue();
        pos->SetValue(Coord2d<float>(p.x + dx, p.y + dy));
        animation->OffsetKeyframes(pos, 0, dx);
        animation->OffsetKeyframes(pos, 1, dy);
    }
}

// Keeps the remaining active fields in their order and puts the removed slots right after them,
// leaving the positions past the old count alone. With a count of 4, an order of a b c d and {1}
// removed, the order becomes a c d b and the count 3.
void KestraFields::RemoveFields(std::unordered_set<int> const& positions)
{
    // Only active positions take part: any other would put one slot in the order twice.
    std::vector<int> removed;
    for (int p : positions)
        if (p >= 0 && p < mCount)
            removed.push_back(p);
    std::array<int, kMaxFields> old;
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = mOrder[i];
    size_t next = 0;
    for (int j = 0; j < mCount; ++j)
        if (positions.count(j) == 0)
            mOrder[next++] = old[size_t(j)];
    for (int p : removed)
        mOrder[next++] = old[size_t(p)];
    ParameterInt* count = mpParameters->GetInt(Ids::COUNT);
    // The new count goes through COUNT and mCount is read back from it, so the parameter's value
    // is the one kept.
    count->SetValue(mCount - int(removed.size()));
    mCount = count->GetValue();
}

// An empty set is left alone; otherwise the field moves to the last active position and the count
// drops by one, both directly and through COUNT.
void KestraFields::RemoveField(int position)
{
    if (mCount == 0)
        return;
    MoveFieldToEnd(position);
    --mCount;
    mpParameters->GetInt(Ids::COUNT)->SetValue(mCount);
}

// Shifts the later active positions down by one: the order a b c d with a count of 4 and position
// 1 becomes a c d b. The last position, a position out of range, or fewer than two fields change
// nothing.
void KestraFields::MoveFieldToEnd(int position)
{
    if (mCount < 2 || position < 0 || position >= mCount - 1)
        return;
    const int slot = mOrder[size_t(position)];
    for (int p = position; p < mCount - 1; ++p)
        mOrder[size_t(p)] = mOrder[size_t(p + 1)].load();
    mOrder[size_t(mCount - 1)] = slot;
}

// Exchanges the slots of two active positions. Returns false when either position is out of range
// or fewer than two fields are active, and true when a equals b.
bool KestraFields::SwapFields(int a, int b)
{
    if (mCount < 2 || a < 0 || b < 0 || a >= mCount || b >= mCount)
        return false;
    const int slot = mOrder[size_t(a)];
    mOrder[size_t(a)] = mOrder[size_t(b)].load();
    mOrder[size_t(b)] = slot;
    return true;
}

// The mean of the parameter positions of the active fields, taken in position order.
Coord2d<float> KestraFields::GetFieldsCenter() const
{
    float x = 0.0f;
    float y = 0.0f;
    for (int p = 0; p < mCount; ++p) {
        const Coord2d<float> v = position_of(mFields[size_t(mOrder[size_t(p)])])->GetValue();
        x += v.x;
        y += v.y;
    }
    return Coord2d<float>(x / float(mCount), y / float(mCount));
}

// Writes one line per active position, printing that field's plain members.
std::ostream& operator<<(std::ostream& os, KestraFields const& fields)
{
    for (int p = 0; p < fields.mCount; ++p)
        os << "field#" << p << ": " << fields.mFields[size_t(fields.mOrder[size_t(p)])] << std::endl;
    return os;
}
