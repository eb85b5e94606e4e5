/*
 * Names the simulation planes by index: 0 to 31 each pick one plane, and LayerNone (32) follows
 * the last.
 */
#pragma once

// The simulation planes. Every plane is a row-major array of 32-bit cells over the engine's grid.
struct FluidEngine_LayerType
{
    enum Enum
    {
        LayerU = 0,
        LayerV = 1,
        LayerUPrev = 2,
        LayerVPrev = 3,
        LayerSpreadU = 4,
        LayerSpreadV = 5,
        LayerFlow = 6,
        LayerMass = 7,
        LayerMassPrev = 8,
        LayerMassMid = 9,
        LayerDensR = 10,
        LayerDensG = 11,
        LayerDensB = 12,
        LayerDensA = 13,
        LayerDensPrevR = 14,
        LayerDensPrevG = 15,
        LayerDensPrevB = 16,
        LayerDensPrevA = 17,
        LayerMidR = 18,
        LayerMidG = 19,
        LayerMidB = 20,
        LayerMidA = 21,
        LayerDryA = 22,
        LayerEdgeBlur = 23,
        LayerDryCounter = 24,
        LayerDryCounterPrev = 25,
        LayerChangeMap = 26,
        LayerTemp1 = 27,
        LayerTemp2 = 28,
        LayerAlias = 29,
        // FluidEngineSimdMP::GetLayer returns planes 0 to 29 (26 as the int change map) and 31,
        // and null for this index and for LayerNone.
        LayerMidAWholeCanvas = 30,
        LayerPaper = 31,
        LayerNone = 32,
    };
};
