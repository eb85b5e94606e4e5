#include "common/painter/base/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <vector>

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

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// The amount after "key:" in /proc/self/status, which counts in kB; 0 when absent.
uint64_t status_bytes(char const* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string const prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) {
            unsigned long long kib = 0;
            std::istringstream(line.substr(prefix.size())) >> kib;
            return to_bytes(kib, 1024);
        }
    return 0;
}

// What a soft resource limit leaves beyond what the process holds of it.
uint64_t rlimit_room(int resource, char const* statusKey)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kNoLimit;
    uint64_t const used = status_bytes(statusKey);
    return uint64_t(limit.rlim_cur) > used ? uint64_t(limit.rlim_cur) - used : 0;
}

// The first number of a file, as the control groups write them; false for "max", for an empty or
// a missing file.
bool read_number(std::string const& path, uint64_t& value)
{
    std::ifstream in(path);
    unsigned long long v = 0;
    if (!(in >> v))
        return false;
    value = v;
    return true;
}

// The value of a "key value" line of a memory.stat file; 0 when absent.
uint64_t stat_value(std::string const& path, std::string const& key)
{
    std::ifstream in(path);
    std::string name;
    unsigned long long v = 0;
    while (in >> name >> v)
        if (name == key)
            return v;
    return 0;
}

// The mount table writes blanks and backslashes in paths as three octal digits.
std::string unescape_mount_path(std::string const& text)
{
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
            octal(text[i + 3])) {
            out += char(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct GroupMount
{
    std::string root;  // the folder of the hierarchy that is mounted
    std::string point; // where it is mounted
};

// The mount of the version 2 hierarchy (memoryController false) or of the version 1 hierarchy
// that holds the memory controller.
bool find_group_mount(std::string const& root, bool memoryController, GroupMount& mount)
{
    std::ifstream in(root + "/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;)
            parts.push_back(part);
        auto const dash = std::find(parts.begin(), parts.end(), "-");
        if (parts.size() < 5 || dash == parts.end() || parts.end() - dash < 4)
            continue;
        std::string const& type = *(dash + 1);
        std::string const options = "," + *(dash + 3) + ",";
        bool const fits = memoryController ? type == "cgroup" && options.find(",memory,") != std::string::npos
                                           : type == "cgroup2";
        if (!fits)
            continue;
        mount.root = unescape_mount_path(parts[3]);
        mount.point = unescape_mount_path(parts[4]);
        return true;
    }
    return false;
}

// The process's group in the hierarchy: "0::path" for version 2, "n:...memory...:path" for the
// version 1 memory controller.
bool find_group_path(std::string const& root, bool memoryController, std::string& path)
{
    std::ifstream in(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        size_t const first = line.find(':');
        size_t const second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        std::string const controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        bool const fits = memoryController ? controllers.find(",memory,") != std::string::npos
                                           : line.compare(0, first, "0") == 0 && controllers == ",,";
        if (fits) {
            path = line.substr(second + 1);
            return true;
        }
    }
    return false;
}

bool is_folder(std::string const& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The least room that the limits of the process's group and of the groups above it leave, in one
// hierarchy. The page cache that may be dropped (the inactive files) counts as free.
uint64_t hierarchy_room(std::string const& root, bool v1)
{
    GroupMount mount;
    std::string group;
    if (!find_group_mount(root, v1, mount) || !find_group_path(root, v1, group))
        return kNoLimit;
    // Inside a container the group may lie outside the mounted part: the mount's top is the
    // container's own group then.
    std::string relative;
    if (mount.root == "/")
        relative = group;
    else if (group.compare(0, mount.root.size(), mount.root) == 0 &&
             (group.size() == mount.root.size() || group[mount.root.size()] == '/'))
        relative = group.substr(mount.root.size());
    std::string const top = root + mount.point;
    std::string folder = top + relative;
    while (folder.size() > top.size() && folder.back() == '/')
        folder.pop_back();
    if (!is_folder(folder))
        folder = top;
    char const* const limitFile = v1 ? "/memory.limit_in_bytes" : "/memory.max";
    char const* const usageFile = v1 ? "/memory.usage_in_bytes" : "/memory.current";
    char const* const inactiveKey = v1 ? "total_inactive_file" : "inactive_file";
    // Version 1 writes "no limit" as the largest page-aligned number.
    constexpr uint64_t kUnlimited = uint64_t(1) << 60;
    uint64_t room = kNoLimit;
    for (;;) {
        uint64_t limit = 0;
        if (read_number(folder + limitFile, limit) && limit < kUnlimited) {
            uint64_t usage = 0;
            read_number(folder + usageFile, usage);
            uint64_t const inactive = stat_value(folder + "/memory.stat", inactiveKey);
            uint64_t const used = usage > inactive ? usage - inactive : 0;
            room = std::min(room, limit > used ? limit - used : 0);
        }
        if (folder.size() <= top.size())
            break;
        size_t const slash = folder.find_last_of('/');
        if (slash == std::string::npos || slash < top.size())
            break;
        folder.erase(std::max(slash, top.size()));
    }
    return room;
}

} // namespace

uint64_t get_cgroup_memory_room(std::string const& root)
{
    return std::min(hierarchy_room(root, false), hierarchy_room(root, true));
}

uint64_t get_process_memory_room()
{
    return std::min({rlimit_room(RLIMIT_AS, "VmSize"), rlimit_room(RLIMIT_DATA, "VmData"), get_cgroup_memory_room()});
}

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
