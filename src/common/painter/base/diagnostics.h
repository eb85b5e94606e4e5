#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>

template <typename T> struct ToStringArgument
{
    using Type = T;
};

// An id or number as decimal text; ids are enums, so every value goes through int. The type is
// always named, toString<LayerParameterIds::Enum>(id): it is not deduced, so this template never
// competes with QTest::toString when a test compares enum values.
template <typename T> std::string toString(typename ToStringArgument<T>::Type const& value)
{
    static_assert(std::is_enum<T>::value || std::is_integral<T>::value, "toString takes ids and integers");
    std::ostringstream stream;
    stream << static_cast<int>(value);
    return stream.str();
}

// Physical memory of the machine in bytes.
uint64_t get_total_physical_memory();
uint64_t get_available_physical_memory();

// The bytes this process may still take before a limit of its own stops it, whichever leaves
// least: the soft address-space and data-segment limits less what it holds of each, and the memory
// limit of its control group (v1 or v2; the group and every group above it) less what the group
// uses. UINT64_MAX when none is set.
uint64_t get_process_memory_room();
// Only the control groups' part, reading /proc/self and the groups' files under root (empty: the
// real ones).
uint64_t get_cgroup_memory_room(std::string const& root = std::string());
