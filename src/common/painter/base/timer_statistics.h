#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>

// Timings (seconds) and counters (1 per event) collected by name. No lock of its own: an owner
// that shares a table between threads guards it. The process-wide table is reached only through
// the static functions below, which lock it.
class TimerStatistics
{
public:
    struct Entry
    {
        float min = 3.40282347e38f;
        float max = -3.40282347e38f;
        float sum = 0.0f;
        float average = 0.0f;
        uint32_t count = 0;
    };
    using EntryMap = std::unordered_map<std::string, Entry>;

    void Add(std::string const& name, float value);
    void Merge(TimerStatistics const& other);

    // Null when nothing was added under the name.
    Entry const* GetEntry(std::string const& name) const;
    EntryMap const& GetEntries() const { return mEntries; }

    // The process-wide table, created on first use. The one-frame images and the painter's main
    // loop add to it from different threads, so every access takes its lock.
    static void AddGlobal(std::string const& name, float value);
    static TimerStatistics GetGlobalCopy();

private:
    EntryMap mEntries;
};

// The table sorted by name, one line an entry (name in 30 columns, numbers in 12, left-aligned),
// then a "SUM" line with the sums of the averages, minima and maxima. An empty table writes nothing.
std::ostream& operator<<(std::ostream& out, TimerStatistics const& statistics);
