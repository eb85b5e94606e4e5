/*
 * Advances a row of point masses by one step per pointer sample. Springs to the five neighbours on
 * each side act on the previous state's positions in mStates[2], and the pointer pulls each mass
 * in proportion to its mass. Velocities are then damped and the new positions written into
 * mStates[3]. Step treats mStates[2] as the last completed state, so callers run Update (which
 * reads parameters and steps) and then PushHistory before the next step. ReadParameters redraws
 * the masses from mSeed when the count or a mass parameter changes, and the parameter table is
 * only touched under its mutex.
 */
#include "common/painter/strand/strings.h"

#include "common/painter/base/random.h"

#include <QMutexLocker>
#include <atomic>
#include <cmath>
#include <ostream>

namespace
{
using Ids = StringsParameterIds;
} // namespace

Strings::Strings(Mouse const* mouse)
    : mpMouse(mouse)
{
    // Every state starts at the full slot count; the PART_NUM callback below overwrites the counts
    // whenever it runs.
    for (StringVec& s : mStates)
        s.count = SLOTS;
    {
        // Each parameter is bound to the member it feeds; the members only take new values in
        // ReadParameters, through UpdateTargetVar.
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        mParameters.Add(Ids::MOUSE_FOLLOW_MODE,
                        new ParameterEnumTarget<StringsMouseFollowMode::Enum>(
                            &mMouseFollowMode, Ids::MOUSE_FOLLOW_MODE, "StringsParameterIds::MOUSE_FOLLOW_MODE",
                            StringsMouseFollowMode::FREE, StringsMouseFollowMode::FREE,
                            StringsMouseFollowMode::FIRST_STRAND));
        mParameters.Add(Ids::PART_NUM, new ParameterInt(&mPartNum, Ids::PART_NUM, "StringsParameterIds::PART_NUM", 1, 300, 100));
        mParameters.Add(Ids::MASS_1, new ParameterFloat(&mMass1, Ids::MASS_1, "StringsParameterIds::MASS_1", 0.0f, 250.0f, 50.0f));
        mParameters.Add(Ids::MASS_2, new ParameterFloat(&mMass2, Ids::MASS_2, "StringsParameterIds::MASS_2", 0.001f, 4.0f, 1.0f));
        mParameters.Add(Ids::RANDD, new ParameterFloat(&mRandd, Ids::RANDD, "StringsParameterIds::RANDD", 0.0f, 100.0f, 0.0f));
        mParameters.Add(Ids::SLOW_1, new ParameterFloat(&mSlow1, Ids::SLOW_1, "StringsParameterIds::SLOW_1", 0.1f, 0.97f, 0.9f));
        mParameters.Add(Ids::NORM_LEN, new ParameterFloat(&mNormLen, Ids::NORM_LEN, "StringsParameterIds::NORM_LEN", 0.0f, 2.5f, 1.0f));
        mParameters.Add(Ids::VEL_INF, new ParameterFloat(&mVelInf, Ids::VEL_INF, "StringsParameterIds::VEL_INF", 1.0f, 0.002f, 0.2f));
        mParameters.Add(Ids::DIST_Z, new ParameterFloat(&mDistZ, Ids::DIST_Z, "StringsParameterIds::DIST_Z", 300.0f, 0.0f, 90.0f));
    }
    // The counts follow PART_NUM from whichever thread changes it. They are plain ints that the
    // painting thread reads, so they are written atomically.
    ParameterInt* partNum = mParameters.GetInt(Ids::PART_NUM);
    partNum->GetCallbacks().AddAndExecute(
        "", any_thread(),
        [this](Parameter* p) {
            const int value = static_cast<ParameterInt*>(p)->GetValue();
            for (StringVec& s : mStates)
                __atomic_store_n(&s.count, value, __ATOMIC_RELAXED);
        },
        true, partNum);
}

void Strings::ResetToPointer()
{
    // Truncated toward zero, so every slot of every state starts on the same whole-pixel point: a
    // pointer at (12.7, -3.4) gives (12, -3).
    const float x0 = float(std::trunc(mpMouse->mX));
    const float y0 = float(std::trunc(mpMouse->mY));
    for (StringVec& s : mStates) {
        for (int i = 0; i < SLOTS; ++i) {
            s.x[i] = x0;
            s.y[i] = y0;
        }
    }
    // Only the working state's velocities are cleared, because Step reads velocity from mStates[3]
    // alone and the older states' velocities never feed the physics.
    for (int i = 0; i < SLOTS; ++i) {
        mStates[3].vx[i] = 0.0f;
        mStates[3].vy[i] = 0.0f;
    }
    RandomizeStrands();
}

void Strings::RandomizeStrands()
{
    // Reseeding first means each call draws the same sequence for the same mSeed, so a replay with
    // the recorded seed gets the same masses.
    srand15(unsigned(mSeed));
    // Mass rises linearly along the row plus a random share of mRandd. With MASS_1 50, MASS_2 1
    // and RANDD 0, slot 0 gets 51 and slot 300 gets 351. Only the working state is written; the
    // others receive the masses through PushHistory.
    for (int i = 0; i < SLOTS; ++i)
        mStates[3].m[i] = (mMass1 + float(i + 1) * mMass2) + mRandd * (1.0f / 32768.0f) * float(rand15());
}

void Strings::ReadParameters()
{
    // Only PART_NUM and the three mass parameters trigger new masses; the checks stop at the first
    // one found changed, so the remaining Changed() calls are skipped.
    bool changed = false;
    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        changed = mParameters.GetInt(Ids::PART_NUM)->Changed();
        if (!changed)
            changed = mParameters.GetFloat(Ids::MASS_1)->Changed();
        if (!changed)
            changed = mParameters.GetFloat(Ids::MASS_2)->Changed();
        if (!changed)
            changed = mParameters.GetFloat(Ids::RANDD)->Changed();
    }
    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        mParameters.ForEach([](Ids::Enum, Parameter* p) { p->UpdateTargetVar(); });
    }
    // The masses are drawn after the members were updated, so they use the new values.
    if (changed)
        RandomizeStrands();
}

void Strings::Update(int x, int y, int prevX, int prevY)
{
    // The pointer snapshot goes into the newest mouse slot, in step with mStates[3], so that
    // PushHistory moves both histories together.
    ReadParameters();
    mMouseStates[3] = *mpMouse;
    Step(x, y, prevX, prevY);
}

void Strings::Step(int x, int y, int, int)
{
    // P is the last completed state and C the one being built. After PushHistory both hold the
    // same positions until the position update below, but only C carries the velocities that
    // persist between steps.
    StringVec const& P = mStates[2];
    StringVec& C = mStates[3];
    const float mx = float(x);
    const float my = float(y);
    const float L = mNormLen;

    // Springs, on the previous state's positions.
    for (int i = 0; i < SLOTS; ++i) {
        float sx = 0.0f;
        float sy = 0.0f;
        // Each slot is tied to up to ten neighbours; a neighbour index past either end is replaced
        // by that end slot, with the rest length of the gap along the row to it.
        for (int k = -5; k <= 5; ++k) {
            if (k == 0)
                continue;
            const int n = i + k;
            float dx;
            float dy;
            float rest;
            if (n < 0) {
                dx = P.x[0] - P.x[i];
                dy = P.y[0] - P.y[i];
                // Example: slot 2 looking 5 back reaches index -3 and uses slot 0 with gap 2, so
                // with L 1 the rest length is 2.
                rest = float(std::trunc(std::fabs(float(i) * L))) * L;
            } else if (n > SLOTS - 1) {
                dx = P.x[SLOTS - 1] - P.x[i];
                dy = P.y[SLOTS - 1] - P.y[i];
                rest = float(std::trunc(std::fabs(float(SLOTS - 1 - i) * L))) * L;
            } else {
                dx = P.x[n] - P.x[i];
                dy = P.y[n] - P.y[i];
                // Rest length is the index gap times L, truncated, times L again: with L 1 and k 3
                // it is 3, with L 2.5 and k 1 it is trunc(2.5) * 2.5 = 5, and with L 0.5 and k 1
                // it is 0.
                rest = float(std::trunc(std::fabs(float(k) * L))) * L;
            }
            float len = std::sqrt(dx * dx + dy * dy);
            const float stretch = len - rest;
            // The guard only avoids dividing by zero; with len 0 both dx and dy are 0, so the term
            // adds nothing.
            if (len == 0.0f)
                len = 0.000001f;
            // dx * f is the unit direction times the stretch: a stretched spring pulls towards the
            // neighbour and a compressed one pushes away.
            const float f = stretch / len;
            sx = sx + dx * f;
            sy = sy + dy * f;
        }
        // mSlow2 is the spring stiffness and is not among the registered parameters.
        C.vx[i] += mSlow2 * sx;
        C.vy[i] += mSlow2 * sy;
    }

    // The pointer's pull, from the newest positions before they move.
    for (int i = 0; i < SLOTS; ++i) {
        const float dx = mx - C.x[i];
        const float dy = my - C.y[i];
        // The pull's size is mass * dist / (dist + mDistZ) * mVelInf, so mDistZ weakens it near
        // the pointer: at distance 10 with mDistZ 90 a mass gets a tenth of its far-field pull.
        float q = std::sqrt(dx * dx + dy * dy) + mDistZ;
        if (q == 0.0f)
            q = 0.000001f;
        C.vx[i] += (dx * C.m[i] / q) * mVelInf;
        C.vy[i] += (dy * C.m[i] / q) * mVelInf;
    }

    for (int i = 0; i < SLOTS; ++i) {
        C.vx[i] *= mSlow1;
        C.vy[i] *= mSlow1;
    }
    for (int i = 0; i < SLOTS; ++i) {
        C.x[i] = P.x[i] + 2.0f * C.vx[i];
        C.y[i] = P.y[i] + 2.0f * C.vy[i];
    }

    switch (mMouseFollowMode) {
    case StringsMouseFollowMode::CENTROID: {
        float sx = 0.0f;
        float sy = 0.0f;
        for (int i = 0; i < SLOTS; ++i) {
            sx += C.x[i];
            sy += C.y[i];
        }
        // 0.003322259 is 1/301, so these are means over all SLOTS slots, not just the count in
        // use; shifting every slot by the same offset puts that mean exactly on the pointer.
        const float meanX = sx * 0.003322259f;
        const float meanY = sy * 0.003322259f;
        const float ox = mx - meanX;
        const float oy = my - meanY;
        for (int i = 0; i < SLOTS; ++i) {
            C.x[i] += ox;
            C.y[i] += oy;
        }
        break;
    }
    case StringsMouseFollowMode::FIRST_STRAND:
        // Walking from the tail toward slot 0, each slot gains 2.5% of its successor's
        // already-updated velocity, so the effect cascades toward the head; it only shows in the
        // next step's positions.
        for (int k = SLOTS - 2; k >= 0; --k) {
            C.vx[k] += 0.025f * C.vx[k + 1];
            C.vy[k] += 0.025f * C.vy[k + 1];
        }
        // Slot 0 is placed exactly on the pointer; its velocity is left as it is.
        C.x[0] += mx - C.x[0];
        C.y[0] += my - C.y[0];
        break;
    default:
        break;
    }
}

void Strings::PushHistory()
{
    // mStates[3] is copied into mStates[2] but not cleared, so the next Step continues from its
    // velocities and masses.
    mStates[0] = mStates[1];
    mStates[1] = mStates[2];
    mStates[2] = mStates[3];
    mMouseStates[0] = mMouseStates[1];
    mMouseStates[1] = mMouseStates[2];
    mMouseStates[2] = mMouseStates[3];
}

void Strings::ArrangeSpiral(int x, int y)
{
    // The counter is static, shared by every Strings object and thread, and advances once per
    // call, so successive calls turn the spiral by mSlow1 * 0.03 radians each.
    static std::atomic<int> counter{0};
    const int c = counter.fetch_add(1);
    StringVec& s = mStates[3];
    const float bx = float(x) + mRandd;
    const float by = float(y) + mRandd;
    s.x[0] = bx;
    s.y[0] = by;
    for (int i = 1; i < SLOTS; ++i) {
        // Each slot's angle grows by one radian per index and its radius by mVelInf; with mVelInf
        // 0.2, slot 10 sits 2 * 2 = 4 pixels from the centre. Only positions of the working state
        // change.
        const float g = float(c) * (mSlow1 * 0.03f) + mDistZ + float(i);
        const float r = float(i) * mVelInf;
        s.x[i] = std::sin(g) * 2.0f * r + bx;
        s.y[i] = r * (std::cos(g) * 2.0f) + by;
    }
}

void Strings::DumpFirstStrands(std::ostream& os) const
{
    static const int order[4] = {2, 3, 0, 1};
    for (int i = 0; i < 10; ++i) {
        os << "[" << i << "]";
        for (int k : order)
            os << " (" << mStates[k].x[i] << ", " << mStates[k].y[i] << ")";
        os << "\n";
    }
}

std::ostream& operator<<(std::ostream& os, Strings const& s)
{
    os << "mPartNum=" << s.mPartNum << ", mMass1=" << s.mMass1 << ", mMass2=" << s.mMass2 << ", mRandd=" << s.mRandd
       << ", mSlow1=" << s.mSlow1 << ", mDistZ=" << s.mDistZ << ", mVelInf=" << s.mVelInf << ", mSlow2=" << s.mSlow2
       << ", mNormLen=" << s.mNormLen << ", mSeed=" << s.mSeed << ", mStringsScaleRatio=" << s.mStringsScaleRatio
       << "\n";
    // Rows stop at mPartNum, capped at SLOTS, with all four states side by side.
    for (int i = 0; i < s.mPartNum && i < Strings::SLOTS; ++i) {
        os << "[" << i << "]";
        for (int k = 0; k < 4; ++k) {
            StringVec const& v = s.mStates[k];
            os << "\t|"
               << "\t" << v.x[i] << "\t" << v.y[i] << "\t" << v.vx[i] << "\t" << v.vy[i] << "\t" << v.m[i];
        }
        os << "\n";
    }
    return os;
}
