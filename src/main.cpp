#include "common/painter/base/thread_wait_policy.h"
#include "common/painter/core/tablet_controller.h"
#include "common/qt/app/start_up.h"
#include "common/qt/input/wacom_controller.h"
#include "common/qt/widgets/message_helpers.h"
#include "halvane/register_program.h"

int main(int argc, char** argv)
{
    ChooseThreadWaitPolicy(argv);
    // The one place where the program's parts meet the framework and the front end.
    register_program();
    install_message_box_reporter();
    set_tablet_controller_factory(
        [](PainterQtInterface* painter) { return std::make_unique<WacomController>(painter); });
    return qMain(argc, argv);
}
