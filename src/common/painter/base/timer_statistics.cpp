/*
 * Collects the minimum, maximum, sum, running average and count of each name, merges two such
 * tables, and prints one sorted by name. One process-wide table sits behind a mutex in a
 * function-local static. AddGlobal and GetGlobalCopy take that lock. The copy lets a caller print
 * or merge the table without holding the lock.
 */
#include "common/painter/base/timer_statistics.h"

#include <QMutex>
#include <QMutexLocker>
#include <iomanip>
#include <map>
#include <ostream>

namespace
{

struct GlobalTable
{
    QMutex mutex;
    TimerStatistics table;
};

GlobalTable& global_table()
{
    // C++ runs this initialization once, even when the first calls come from several threads
    // together.
    static GlobalTable instance;
    return instance;
}

} // namespace

void TimerStatistics::Add(std::string const& name, float value)
{
    Entry& e = mEntries[name];
    // The negated test means the first value replaces the starting minimum, which is the largest
    // finite float.
    if (!(value >= e.min))
        e.min = value;
    if (value > e.max)
        e.max = value;
    // Running mean: an average of 2 over a count of 3, plus the value 6, gives (6 + 3 * 2) / 4 =
    // 3.
    e.average = (value + static_cast<float>(e.count) * e.average) / static_cast<float>(e.count + 1);
    e.count = e.count + 1;
    e.sum = e.sum + value;
}

void TimerStatistics::Merge(TimerStatistics const& other)
{
    for (auto const& item : other.mEntries) {
        Entry const& e2 = item.second;
        Entry& e = mEntries[item.first];
        // Same negated test as in Add, so an entry new to this table takes the other's minimum.
        if (!(e2.min >= e.min))
            e.min = e2.min;
        if (e2.max > e.max)
            e.max = e2.max;
        e.sum = e.sum + e2.sum;
        // The mean is weighted by count; merging into a new entry gives (0 * 0 + a * n) / (0 + n)
        // = a.
        e.average = (static_cast<float>(e.count) * e.average + e2.average * static_cast<float>(e2.count)) /
                    (static_cast<float>(e.count) + static_cast<float>(e2.count));
        e.count = e.count + e2.count;
    }
}

TimerStatistics::Entry const* TimerStatistics::GetEntry(std::string const& name) const
{
    auto it = mEntries.find(name);
    return it == mEntries.end() ? nullptr : &it->second;
}

void TimerStatistics::AddGlobal(std::string const& name, float value)
{
    GlobalTable& g = global_table();
    QMutexLocker lock(&g.mutex);
    g.table.Add(name, value);
}

TimerStatistics TimerStatistics::GetGlobalCopy()
{
    GlobalTable& g = global_table();
    QMutexLocker lock(&g.mutex);
    return g.table;
}

std::ostream& operator<<(std::ostream& out, TimerStatistics const& statistics)
{
    if (statistics.GetEntries().empty())
        return out;
    // Copied into an ordered map because the hash map's iteration order is unspecified.
    std::map<std::string, TimerStatistics::Entry> const sorted(statistics.GetEntries().begin(),
                                                               statistics.GetEntries().end());
    float sumAverage = 0.0f;
    float sumMin = 0.0f;
    float sumMax = 0.0f;
    // Left alignment and the precision stay set on the stream after the call.
    out << std::left << std::setprecision(6);
    for (auto const& item : sorted) {
        TimerStatistics::Entry const& e = item.second;
        out << std::setw(30) << item.first << ": "
            << "avg: " << std::setw(12) << e.average << " min: " << std::setw(12) << e.min
            << " max: " << std::setw(12) << e.max << " sum: " << std::setw(12) << e.sum
            << " count: " << std::setw(12) << e.count << "\n";
        // The averages, minima and maxima of different names are added as they are, whatever each
        // one measures.
        sumAverage += e.average;
        sumMin += e.min;
        sumMax += e.max;
    }
    out << std::setw(30) << "SUM"
        << ":"
        << " avg: " << std::setw(12) << sumAverage << " min: " << std::setw(12) << sumMin
        << " max: " << std::setw(12) << sumMax << "\n";
    return out;
}
