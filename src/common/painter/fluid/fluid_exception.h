#pragma once

#include <stdexcept>

// An engine that cannot be created.
class FluidException : public std::runtime_error
{
public:
    explicit FluidException(char const* message)
        : std::runtime_error(message)
    {}
};
