#include "common/painter/base/thread_wait_policy.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
// Spins before an idle member sleeps: GCC's runtime counts spins (10000 is some tens of
// microseconds, enough to bridge the gap between two render passes); LLVM's counts milliseconds.
char const* const kSpinCount = "10000";
char const* const kBlockTimeMs = "1";
} // namespace

void ChooseThreadWaitPolicy(char** argv)
{
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr ||
        std::getenv("KMP_BLOCKTIME") != nullptr)
        return;
    if (argv == nullptr || argv[0] == nullptr)
        return;
    if (setenv("GOMP_SPINCOUNT", kSpinCount, 0) == 0 && setenv("KMP_BLOCKTIME", kBlockTimeMs, 0) == 0)
        execv("/proc/self/exe", argv);
    // Not restarted: the runtime keeps its own setting, and the environment stays as it was.
    unsetenv("GOMP_SPINCOUNT");
    unsetenv("KMP_BLOCKTIME");
}
