// Drying of the portable engine: evaporation with deposition into the paper, and lifting.
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/fluid_params.h"

#include <algorithm>
#include <cstring>

// Runs one drying pass over mRenderBox. In each cell with water, evaporation first shrinks the
// mass M, and the share of the dissolved pigment DA matching the lost water settles into the
// deposit MA, mixing its colour in. Then, in each cell with both water and deposit, part of the
// deposit is lifted back into the water. A forced pass uses a rate of 1000 and evaporates even
// when evaporation is off; the force flag is cleared afterwards, also when the box is empty.
void FluidEngineCPP::Dry()
{
    FluidParams& p = *mpParams;
    const BoundingBox<int> b = mRenderBox;
    const bool forced = p.mForceDrying;
    if (!b.IsEmpty()) {
        const float r = forced ? 1000.0f : p.dryme;
        const bool evaporate = p.mEvaporation || forced;
        const double drymeEdge = p.drymeEdge, drymeStruct = p.drymeStruct, drymeSub = p.drymeSub;
        const float plasterLimit = p.plasterLimit, wetWater = p.wetWater;
        const double wetme = p.wetme;
        const int64_t W = mGridWidth;
        float *M = mpMass.get(), *DA = mpDensA.get(), *MA = mpMidA.get();
        float *DR = mpDensR.get(), *DG = mpDensG.get(), *DB = mpDensB.get();
        float *MR = mpMidR.get(), *MG = mpMidG.get(), *MB = mpMidB.get();
        float* before = mpDensABefore.get();

        // The edge count looks into the rows above and below, which other rows of the pass change:
        // it reads them as they were before the pass.
        const int sx0 = std::max(b.x0 - 1, 0), sx1 = std::min(b.x1 + 1, mGridWidth - 1);
        // The copy reaches one cell past the box, clamped to the grid, because the edge count
        // reads the full 3×3 neighbourhood of the box's outer cells.
        const int sy0 = std::max(b.y0 - 1, 0), sy1 = std::min(b.y1 + 1, mGridHeight - 1);
        if (evaporate) {
#pragma omp parallel for schedule(dynamic, 4)
            for (int y = sy0; y <= sy1; ++y)
                std::memcpy(before + y * W + sx0, DA + y * W + sx0, size_t(sx1 - sx0 + 1) * sizeof(float));
        }

#pragma omp parallel for schedule(dynamic, 1)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const int64_t i = y * W + x;
                if (evaporate) {
                    const float m = M[i];
                    if (m <= 0.0f)
                        continue;
                    float e = 0.0f;
                    if (plasterLimit > MA[i]) {
                        // This row: the cell on the left is already done, the others not yet.
                        int n = (DA[i - 1] > 10.0f) + (DA[i] > 10.0f) + (DA[i + 1] > 10.0f);
                        n += (before[i - W - 1] > 10.0f) + (before[i - W] > 10.0f) + (before[i - W + 1] > 10.0f);
                        n += (before[i + W - 1] > 10.0f) + (before[i + W] > 10.0f) + (before[i + W + 1] > 10.0f);
                        // e is 0 for a cell whose nine neighbourhood cells are all dense, and
                        // falls towards -1 as fewer are: three of nine give -2/3. Only cells whose
                        // deposit is below plasterLimit get this edge term.
                        e = n < 9 ? float(n) * (1.0f / 9.0f) - 1.0f : 0.0f;
                    }
                    double m2 = (double(e) * drymeEdge - drymeStruct) * double(r) + drymeSub * double(m);
                    if (m2 < 0.0001)
                        m2 = 0;
                    M[i] = float(m2);
                    // q is the share of the water that stays, so 1 - q of DA settles: m = 1 and m2
                    // = 0.25 give q = 0.25, moving three quarters of DA into MA. Mass below 0.0001
                    // is zeroed, which settles all of DA.
                    const double q = std::min(std::max(m2 / double(m), 0.0), 1.0);
                    const float d = float((1.0 - q) * double(DA[i]));
                    // When both the deposit and the arriving pigment are at least 3000, the
                    // deposit simply takes the pigment's colour.
                    if (MA[i] >= 3000.0f && d >= 3000.0f) {
                        MR[i] = DR[i];
                        MG[i] = DG[i];
                        MB[i] = DB[i];
                    } else {
                        const float c = Opacity(MA[i]);
                        const float a = Opacity(d);
                        if (c > 0.0f) {
                            // Weighted by opacity: with c = a = 0.5, c2 = 0.25 and k = 1/0.75, so
                            // the new colour is one third old deposit and two thirds pigment.
                            const float c2 = c * (1.0f - a);
                            const float k = 1.0f / (c2 + a);
                            MR[i] = MR[i] * c2 * k + DR[i] * a * k;
                            MG[i] = MG[i] * c2 * k + DG[i] * a * k;
                            MB[i] = MB[i] * c2 * k + DB[i] * a * k;
                        } else {
                            MR[i] = DR[i];
                            MG[i] = DG[i];
                            MB[i] = DB[i];
                        }
                    }
                    MA[i] += d;
                    DA[i] = std::max(DA[i] - d, 0.0f);
                }

                // Lifting runs even when evaporation is off; cells without water or without
                // deposit keep their values.
                if (M[i] <= 0.0f || MA[i] <= 0.0f)
                    continue;
                const float w = Opacity(DA[i]);
                float bo = Opacity(MA[i]);
                // t, kept between 0 and 1, grows with the water in excess of the pigment's
                // opacity. It scales both the deposit's weight in the colour mix and the amount l
                // lifted from MA back into DA.
                const double t =
                    std::min(std::max((double(std::max(M[i] - w, 0.0f) * wetWater) + 1.0) * wetme, 0.0), 1.0);
                bo = float(double(bo) * t);
                const float l = float(double(MA[i]) * t);
                if (bo < 0.0001f)
                    bo = 0.0f;
                if (w > 0.0f) {
                    const float w2 = w * (1.0f - bo);
                    const float k = 1.0f / (w2 + bo);
                    DR[i] = DR[i] * w2 * k + MR[i] * bo * k;
                    DG[i] = DG[i] * w2 * k + MG[i] * bo * k;
                    DB[i] = DB[i] * w2 * k + MB[i] * bo * k;
                } else {
                    DR[i] = MR[i];
                    DG[i] = MG[i];
                    DB[i] = MB[i];
                }
                DA[i] += l;
                MA[i] = std::max(MA[i] - l, 0.0f);
            }
    }
    if (forced)
        p.mForceDrying = false;
}
