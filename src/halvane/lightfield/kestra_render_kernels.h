#pragma once

#include <memory>
#include <vector>

class ImageOneFrameFloat;
class KestraFields;
class RandomPointSampler;

// The render passes of the field brush. A pass moves every sample point once through the active
// fields of a snapshot of the field set and, unless it only moves, leaves one unit of light where
// the point lands, in the float image's accumulation buffer (nearest pixel or spread bilinearly over
// four, wrapped into the drawing box when tiling).
//
// A pass runs as one OpenMP region, on the calling thread alone when it is too small to be worth a
// team. Points are split between the threads by contiguous ranges; deposits are made so that every
// element of the buffer receives its additions in the order of the points, whatever the number of
// threads: the buffer after a pass is the same, to the last bit, as after a pass on one thread.
//
// The object keeps the deposit lists of the threads from pass to pass, so a pass allocates nothing
// once the lists have grown to the largest size they need.
class KestraRenderKernels
{
public:
    KestraRenderKernels();
    ~KestraRenderKernels();
    KestraRenderKernels(KestraRenderKernels const&) = delete;
    KestraRenderKernels& operator=(KestraRenderKernels const&) = delete;

    // One pass over the sampler's groups in use. The field set's values are taken once, at the start,
    // from its parameters (as a copy of the set would hold them), so changes during the pass cannot
    // tear it. stepScale multiplies every displacement. The image must not change during the pass.
    // Throws std::bad_alloc when a deposit list cannot grow; that pass then adds no light.
    template <bool Deposit, bool Bilinear, bool Tiling>
    void RenderPass(KestraFields const& fields, float stepScale, RandomPointSampler& sampler,
                    ImageOneFrameFloat& image);

    // What the threads of a pass share, and each thread's deposit lists.
    struct Pass;
    struct ThreadLists;

private:
    template <bool Deposit, bool Bilinear, bool Tiling, int Wave> void Run(Pass const& pass);

    std::vector<std::unique_ptr<ThreadLists>> mLists;
    std::vector<int> mRowBand;
};

extern template void KestraRenderKernels::RenderPass<false, false, false>(KestraFields const&, float,
                                                                          RandomPointSampler&,
                                                                          ImageOneFrameFloat&);
extern template void KestraRenderKernels::RenderPass<false, false, true>(KestraFields const&, float,
                                                                         RandomPointSampler&,
                                                                         ImageOneFrameFloat&);
extern template void KestraRenderKernels::RenderPass<false, true, false>(KestraFields const&, float,
                                                                         RandomPointSampler&,
                                                                         ImageOneFrameFloat&);
extern template void KestraRenderKernels::RenderPass<false, true, true>(KestraFields const&, float,
                                                                        RandomPointSampler&,
                                                                        ImageOneFrameFloat&);
extern template void KestraRenderKernels::RenderPass<true, false, false>(KestraFields const&, float,
                                                                         RandomPointSampler&,
                                                                         ImageOneFrameFloat&);
extern template void KestraRenderKernels::RenderPass<true, false, true>(KestraFields const&, float,
                                                                        RandomPointSampler&,
                                                                        ImageOneFrameFloat&);
extern template void KestraRenderKernels::RenderPass<true, true, false>(KestraFields const&, float,
                                                                        RandomPointSampler&,
                                                                        ImageOneFrameFloat&);
extern template void KestraRenderKernels::RenderPass<true, true, true>(KestraFields const&, float,
                                                                       RandomPointSampler&,
                                                                       ImageOneFrameFloat&);
