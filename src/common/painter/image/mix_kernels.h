#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/color_mix_mode.h"

#include <array>
#include <functional>

class Image;
struct ImageOneFrame_PixelsIndicesIterator;

// Three families of blend kernels, one kernel per mode in each, all giving the same bytes for the
// same pixel pair and opacity:
//   MixColor_Impl       one pixel, explicit opacity;
//   MixImage_Impl       a box of an image, the source image's opacity, rows split over an
//                       OpenMP team;
//   MixImagePixels_Impl the listed pixels of a one-frame image, the source image's opacity.
// The kernels neither clip nor mark anything dirty; the caller keeps the box inside both images
// and the listed indices below their pixel count.

template <ColorMixMode::Enum Mode>
void MixColor_Impl(ColorAucPremultiplied* dst, ColorAucPremultiplied src, float opacity);

// Same-scale when the integer parts of both sample factors agree: source pixel at the destination
// pixel's index. Otherwise destination (x, y) takes source (k x, k y), k the integer part of the
// destination's factor.
template <ColorMixMode::Enum Mode> void MixImage_Impl(Image* dst, Image const* src, BoundingBox<int> box);

template <ColorMixMode::Enum Mode>
void MixImagePixels_Impl(Image* dst, Image const* src, ImageOneFrame_PixelsIndicesIterator const* it);

typedef std::function<void(ColorAucPremultiplied*, ColorAucPremultiplied, float)> MixColorFunction;
typedef std::function<void(Image*, Image const*, BoundingBox<int>)> MixImageFunction;
typedef std::function<void(Image*, Image const*, ImageOneFrame_PixelsIndicesIterator const*)>
    MixImagePixelsFunction;

// Entry i holds the kernel of mode i. Owners keep one table each as a function-local static.
typedef std::array<MixColorFunction, ColorMixMode::COUNT> MixColorTable;
typedef std::array<MixImageFunction, ColorMixMode::COUNT> MixImageTable;
typedef std::array<MixImagePixelsFunction, ColorMixMode::COUNT> MixImagePixelsTable;

MixColorTable MakeMixColorTable();
MixImageTable MakeMixImageTable();
MixImagePixelsTable MakeMixImagePixelsTable();

// The table's entry for mode; a value outside the enumeration (a damaged file, a stale parameter)
// gets NORMAL, as its name does.
template <typename Table>
inline typename Table::value_type const& SelectMixKernel(Table const& table, ColorMixMode::Enum mode)
{
    const int i = static_cast<int>(mode);
    return table[(i >= 0 && i < ColorMixMode::COUNT) ? i : static_cast<int>(ColorMixMode::NORMAL)];
}

namespace mix_kernels_detail
{

// Instruction sets of the whole-image row loops, picked at run time. Every level gives the same
// bytes; tests and benchmarks lower the limit to run the narrower paths.
enum SimdLevel : int
{
    SIMD_SSE2 = 0,
    SIMD_SSE41 = 1,
    SIMD_AVX2 = 2
};
void SetSimdLevelLimit(int level);
// The separable modes with an exact integer formula use it unless this is off; tests and
// benchmarks turn it off to run the float formula the integer one must match.
void SetIntegerKernels(bool enabled);
bool IntegerKernelsEnabled();
// Whether mode has such an integer formula.
bool HasIntegerKernel(ColorMixMode::Enum mode);
int GetSimdLevel();

} // namespace mix_kernels_detail
