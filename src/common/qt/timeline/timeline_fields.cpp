/*
 * Keeps one process-wide TimelineFields factory; make_timeline_fields returns null while no
 * factory is set or when the painter is null.
 */
#include "common/qt/timeline/timeline_fields.h"

namespace
{
TimelineFieldsFactory& factory()
{
    static TimelineFieldsFactory f;
    return f;
}
} // namespace

void set_timeline_fields_factory(TimelineFieldsFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<TimelineFields> make_timeline_fields(PainterQtInterface* painter)
{
    return factory() && painter ? factory()(painter) : nullptr;
}
