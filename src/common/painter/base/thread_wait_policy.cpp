#include "common/painter/base/thread_wait_policy.h"

#include <cstdlib>
#include <unistd.h>

void ChooseThreadWaitPolicy(char** argv)
{
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr)
        return;
    if (argv == nullptr || argv[0] == nullptr || setenv("OMP_WAIT_POLICY", "PASSIVE", 0) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not restarted: the runtime keeps its own setting, and the environment stays as it was.
    unsetenv("OMP_WAIT_POLICY");
}
