#include "common/painter/base/thread_wait_policy.h"
#include "common/painter/core/tablet_controller.h"
#include "common/qt/input/wacom_controller.h"
#include "common/qt/widgets/message_helpers.h"
#include "halvane/register_program.h"

#include <cstdio>

#define HALVANE_STR2(x) #x
#define HALVANE_STR(x) HALVANE_STR2(x)

int main(int, char** argv)
{
    ChooseThreadWaitPolicy(argv);
    // The one place where the program's parts meet the framework and the front end.
    register_program();
    install_message_box_reporter();
    set_tablet_controller_factory(
        [](PainterQtInterface* painter) { return std::make_unique<WacomController>(painter); });
    // The main window does not exist yet: say who we are and leave.
    std::printf("Halvane %s.%s.%s\n", HALVANE_STR(HALVANE_VERSION_MAJOR), HALVANE_STR(HALVANE_VERSION_MINOR),
                HALVANE_STR(HALVANE_VERSION_PATCH));
    return 0;
}
