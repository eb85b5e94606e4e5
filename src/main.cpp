#include "common/painter/base/thread_wait_policy.h"

#include <cstdio>

#define HALVANE_STR2(x) #x
#define HALVANE_STR(x) HALVANE_STR2(x)

int main(int, char** argv)
{
    ChooseThreadWaitPolicy(argv);
    // The main window does not exist yet: say who we are and leave.
    std::printf("Halvane %s.%s.%s\n", HALVANE_STR(HALVANE_VERSION_MAJOR), HALVANE_STR(HALVANE_VERSION_MINOR),
                HALVANE_STR(HALVANE_VERSION_PATCH));
    return 0;
}
