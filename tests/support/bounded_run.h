#pragma once

#include "support/watchdog.h"

#include <QtGlobal>
#include <sys/resource.h>

// The most memory the process has held at once, in bytes. What a step took shows as the growth
// of this peak across it (never more than the step took).
inline qint64 PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}
