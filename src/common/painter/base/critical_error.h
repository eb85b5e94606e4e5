#pragma once

#include <stdexcept>
#include <string>

// An error after which the program cannot go on. The text is ready to show (UTF-8).
class critical_error : public std::runtime_error
{
public:
    explicit critical_error(std::string const& message)
        : std::runtime_error(message)
    {}
};
