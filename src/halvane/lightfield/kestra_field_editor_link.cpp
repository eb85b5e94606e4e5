/*
 * Keeps the installed editor link in one atomic pointer, stored and read whole by the two
 * functions below.
 */
#include "halvane/lightfield/kestra_field_editor_link.h"

namespace
{
std::atomic<KestraFieldEditorLink*> gLink{nullptr};
}

void set_kestra_field_editor_link(KestraFieldEditorLink* link)
{
    gLink = link;
}

KestraFieldEditorLink* kestra_field_editor_link()
{
    return gLink.load();
}
