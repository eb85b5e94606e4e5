#pragma once

#include <cstring>

// The engine sets of the wet-media painter: the simulation engine, the prerender engine and the
// dab engines of one implementation.
struct FluidEngineType
{
    enum Enum
    {
        CPP = 0,
        OPENCL = 1, // never built
        SIMDMP = 2,
        NONE = 3,
    };

    static char const* ToString(Enum type)
    {
        switch (type) {
        case CPP: return "engine_cpp";
        case OPENCL: return "engine_opencl";
        case SIMDMP: return "engine_simdmp";
        default: return "engine_none";
        }
    }

    // The whole text must match; anything else is NONE.
    static Enum FromString(char const* text)
    {
        if (!text)
            return NONE;
        if (std::strcmp(text, "engine_cpp") == 0)
            return CPP;
        if (std::strcmp(text, "engine_opencl") == 0)
            return OPENCL;
        if (std::strcmp(text, "engine_simdmp") == 0)
            return SIMDMP;
        return NONE;
    }
};
