#pragma once

#include "common/painter/base/parameters.h"
#include "common/painter/core/mouse.h"
#include "common/painter/strand/string_vec.h"

#include <iosfwd>

struct StringsParameterIds
{
    enum Enum
    {
        MOUSE_FOLLOW_MODE = 0,
        PART_NUM = 1,
        MASS_1 = 2,
        MASS_2 = 3,
        RANDD = 4,
        SLOW_1 = 5,
        NORM_LEN = 6,
        VEL_INF = 7,
        DIST_Z = 8,
    };
};

struct StringsMouseFollowMode
{
    enum Enum
    {
        FREE = 0,          // no rule beyond the physics
        CENTROID = 1,      // the mean of all strands follows the pointer
        FIRST_STRAND = 2,  // strand 0 sits on the pointer and the row hangs from it
    };
};

// The particle simulation behind the strand brush: 301 point masses in a row, each tied by springs
// to the five on either side and pulled towards the pointer. Four consecutive states are kept,
// oldest first, so that consumers can draw between them.
class Strings
{
public:
    static constexpr int SLOTS = StringVec::SLOTS;

    explicit Strings(Mouse const* mouse);
    Strings(Strings const&) = delete;
    Strings& operator=(Strings const&) = delete;

    void ResetToPointer();
    void RandomizeStrands();
    void ReadParameters();
    // prevX and prevY are accepted for the callers' symmetry and not used.
    void Update(int x, int y, int prevX, int prevY);
    void Step(int x, int y, int prevX = 0, int prevY = 0);
    void PushHistory();
    void ArrangeSpiral(int x, int y);
    void DumpFirstStrands(std::ostream& os) const;

    StringVec mStates[4];
    Mouse mMouseStates[4];
    Mouse const* mpMouse;

    int mPartNum = 0;
    float mMass1 = 0.0f;
    float mMass2 = 0.0f;
    float mRandd = 0.0f;
    float mSlow1 = 0.0f;
    float mDistZ = 0.0f;
    float mVelInf = 0.0f;
    float mSlow2 = 0.01f;
    float mNormLen = 0.0f;
    StringsMouseFollowMode::Enum mMouseFollowMode = StringsMouseFollowMode::FREE;

    Parameters<StringsParameterIds::Enum> mParameters;
    int mSeed = 123;
    float mStringsScaleRatio = 1.0f;
};

std::ostream& operator<<(std::ostream& os, Strings const& s);
