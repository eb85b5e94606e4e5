#include "common/painter/base/diagnostics.h"

#include <cstdio>
#include <limits>
#include <sys/sysinfo.h>

namespace
{

// sysinfo reports in units of mem_unit bytes; saturate rather than wrap on a bogus figure.
uint64_t to_bytes(unsigned long amount, unsigned int unit)
{
    uint64_t const a = amount;
    uint64_t const u = unit == 0 ? 1 : unit;
    if (a > std::numeric_limits<uint64_t>::max() / u)
        return std::numeric_limits<uint64_t>::max();
    return a * u;
}

} // namespace

uint64_t get_total_physical_memory()
{
    struct sysinfo info
    {
    };
    if (sysinfo(&info) != 0)
        return 0;
    return to_bytes(info.totalram, info.mem_unit);
}

uint64_t get_available_physical_memory()
{
    // MemAvailable counts the reclaimable page cache too, as the available figure should; older
    // kernels without it fall back to free memory.
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(f);
        if (found)
            return to_bytes(kib, 1024);
    }
    struct sysinfo info
    {
    };
    if (sysinfo(&info) != 0)
        return 0;
    return to_bytes(info.freeram, info.mem_unit);
}
