/*
 * Implements the paint-value record: two parameter tables that hold raw Parameter pointers, a
 * gradient, a colour, a flag and change callbacks. Copying clones every parameter into fresh
 * storage and strips the clones' callbacks, so a copy never reports through the source's
 * listeners. Init then gives each parameter one watch that forwards its changes to this object's
 * callbacks. Comparison locks both tables of each pair and checks ids, types, names and values.
 * ApplyToBrush turns the painter's state off, writes the mode and then every value into the
 * brush's tables, refreshes their target variables and turns the state back on through a scoped
 * guard.
 */
#include "common/painter/strand/editor_path_paint_params.h"

#include "common/painter/base/named_mutex_pair_lock.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/strand/brush_velk.h"

#include <QMutexLocker>
#include <map>
#include <ostream>
#include <vector>

namespace
{
// Gathers the pointers first and clears the entries before deleting any of them, so the table is
// never walked while it still lists freed parameters.
template <typename IdEnum> void delete_all(Parameters<IdEnum>& table)
{
    std::vector<Parameter*> owned;
    table.ForEach([&owned](IdEnum, Parameter* p) { owned.push_back(p); });
    table.ClearEntries();
    for (Parameter* p : owned)
        delete p;
}

// Empties the target first, so on assignment the old parameters are deleted rather than left
// behind when the clones replace them.
template <typename IdEnum> void clone_into(Parameters<IdEnum>& target, Parameters<IdEnum> const& source)
{
    delete_all(target);
    source.ForEach([&target](IdEnum id, Parameter* p) {
        Parameter* clone = p->Clone();
        // A copy carries no watch of anyone: enum clones would share the source's registrations.
        clone->ClearCallbacks();
        target.Add(id, clone);
        clone->NotifyChanged();
    });
}

template <typename IdEnum> bool tables_equal(Parameters<IdEnum> const& a, Parameters<IdEnum> const& b)
{
    // A table compared with itself is equal at once, without taking any lock.
    if (&a == &b)
        return true;
    // Either table may be compared with the other from another thread at the same time.
    NamedMutexPairLock both(a.GetMutex(), b.GetMutex());
    // Checking the counts first lets the loop below look up only a's ids in b. With equal counts,
    // an extra entry in b forces a missing one, which the lookup catches.
    if (a.GetCount() != b.GetCount())
        return false;
    bool equal = true;
    a.ForEach([&](IdEnum id, Parameter* p) {
        // ForEach has no early exit here, so once a mismatch is found every remaining call returns
        // at once.
        if (!equal)
            return;
        Parameter* q = b.Get(id);
        // Values count too: a change of values only (an undone parameter change) must be seen.
        equal = q && q->GetType() == p->GetType() && q->GetName() == p->GetName() && p->HasSameValueAs(q);
    });
    return equal;
}

template <typename IdEnum> void print_table(std::ostream& os, Parameters<IdEnum> const& t)
{
    QMutexLocker lock(t.GetMutex().GetMutex());
    // Sorting by integer id makes the printed order independent of how the table stores its
    // entries.
    std::map<int, Parameter*> sorted;
    t.ForEach([&sorted](IdEnum id, Parameter* p) { sorted[int(id)] = p; });
    for (auto const& e : sorted) {
        e.second->Print(os);
        os << "\n";
    }
}
} // namespace

EditorPathPaintParams::EditorPathPaintParams()
    : mGradient(QColor(0, 0, 0, 0))
    , mBasicColor(0, 0, 0, 0)
{}

// The callbacks are copied along with the values, but the parameters are cloned, never shared, so
// the two records own separate Parameter objects.
EditorPathPaintParams::EditorPathPaintParams(EditorPathPaintParams const& other)
    : mGradient(other.mGradient)
    , mBasicColor(other.mBasicColor)
    , mUseGradient(other.mUseGradient)
    , mCallbacks(other.mCallbacks)
{
    clone_into(mBrushParameters, other.mBrushParameters);
    clone_into(mStringsParameters, other.mStringsParameters);
}

EditorPathPaintParams::~EditorPathPaintParams() = default;

EditorPathPaintParams& EditorPathPaintParams::operator=(EditorPathPaintParams const& other)
{
    if (&other == this)
        return *this;
    // Compared before anything is overwritten, so the callbacks run only when the values really
    // change. Assigning an equal record runs nothing.
    const bool wasEqual = (*this == other);
    {
        // Each pair of tables is locked only while it is cloned; the two pairs are never held at
        // once.
        NamedMutexPairLock both(mBrushParameters.GetMutex(), other.mBrushParameters.GetMutex());
        clone_into(mBrushParameters, other.mBrushParameters);
    }
    {
        NamedMutexPairLock both(mStringsParameters.GetMutex(), other.mStringsParameters.GetMutex());
        clone_into(mStringsParameters, other.mStringsParameters);
    }
    // mCallbacks is not assigned, so the target keeps its own listeners.
    mGradient = other.mGradient;
    mBasicColor = other.mBasicColor;
    mUseGradient = other.mUseGradient;
    if (!wasEqual)
        mCallbacks.Process("");
    return *this;
}

bool EditorPathPaintParams::operator==(EditorPathPaintParams const& other) const
{
    if (&other == this)
        return true;
    return tables_equal(mBrushParameters, other.mBrushParameters) &&
           tables_equal(mStringsParameters, other.mStringsParameters) &&
           mGradient.IsEqualIgnoringName(other.mGradient) && mUseGradient == other.mUseGradient &&
           mBasicColor == other.mBasicColor;
}

template <typename IdEnum> void EditorPathPaintParams::Watch(Parameters<IdEnum>& table)
{
    // Every parameter drops what it carried (the source's listeners, an earlier watch) and gets one
    // watch of this object, run once at once.
    QMutexLocker lock(table.GetMutex().GetMutex());
    table.ForEach([this](IdEnum, Parameter* p) {
        p->ClearCallbacks();
        p->GetCallbacks().AddAndExecute(
            "", any_thread(), [this](Parameter*) { mCallbacks.Process(""); }, true, p);
    });
}

void EditorPathPaintParams::Init(Parameters<BrushVelkParameterIds::Enum>* brush,
                                 Parameters<StringsParameterIds::Enum>* strings, Gradient const* gradient,
                                 QColor const& color, bool useGradient)
{
    // A null table, gradient or colour source keeps the value already held. Watch still runs on
    // whichever table is present.
    if (brush)
        mBrushParameters = *brush;
    // Because each watch runs once on being added, Init runs the callbacks once per parameter plus
    // once at the end. With 3 brush and 2 strings parameters, that is 6 runs.
    Watch(mBrushParameters);
    if (strings)
        mStringsParameters = *strings;
    Watch(mStringsParameters);
    if (gradient)
        mGradient = *gradient;
    mBasicColor = color;
    mUseGradient = useGradient;
    mCallbacks.Process("");
}

void EditorPathPaintParams::SetValues(Parameters<BrushVelkParameterIds::Enum> const& brush,
                                      Parameters<StringsParameterIds::Enum> const& strings,
                                      Gradient const& gradient, QColor const& color, bool useGradient)
{
    // The table values are copied without any comparison here. Only the gradient-or-colour part
    // decides whether the callbacks below run.
    mBrushParameters.SetValuesFrom(brush);
    mStringsParameters.SetValuesFrom(strings);
    const bool old = mUseGradient;
    mUseGradient = useGradient;
    bool changed;
    // Only the part selected by useGradient is compared and stored. With useGradient true, a
    // different colour is neither stored nor counted as a change.
    if (useGradient) {
        changed = !mGradient.IsEqualIgnoringName(gradient);
        mGradient = gradient;
    } else {
        changed = mBasicColor != color;
        mBasicColor = color;
    }
    if (old != useGradient || changed)
        mCallbacks.Process("");
}

void EditorPathPaintParams::AddCallback(QThread* thread, std::function<void()> const& fn, bool runNow)
{
    mCallbacks.AddAndExecute("", thread, fn, runNow);
}

void EditorPathPaintParams::ApplyToBrush(PainterQtInterface* painter)
{
    BrushVelk* brush = painter ? painter->GetBrushVelk() : nullptr;
    // The undo actions of stroke paths call this on any painter; one without a strand brush has
    // nothing to receive the values.
    if (!brush)
        return;
    // Turned off before any value moves. The Raise guard turns it back on at every exit, including
    // when an exception leaves the function.
    painter->SetStateOn(false);
    struct Raise
    {
        PainterQtInterface* p;
        ~Raise() { p->SetStateOn(true); }
    } raise{painter};

    Strings& strings = brush->mStrings;
    // The mode first: the brush answers a mode change by loading that mode's stored values, which
    // the values below must then overwrite.
    {
        ParameterEnum* target;
        {
            // Each table's mutex is held only for its lookup and released before SetValueFrom, so
            // the two tables' mutexes are never held together.
            QMutexLocker lock(strings.mParameters.GetMutex().GetMutex());
            target = strings.mParameters.GetEnum(StringsParameterIds::MOUSE_FOLLOW_MODE);
        }
        ParameterEnum* source;
        {
            QMutexLocker lock(mStringsParameters.GetMutex().GetMutex());
            source = mStringsParameters.GetEnum(StringsParameterIds::MOUSE_FOLLOW_MODE);
        }
        target->SetValueFrom(source);
    }
    // This full copy overwrites whatever the mode change loaded into the brush.
    brush->mParameters.SetValuesFrom(mBrushParameters);
    strings.mParameters.SetValuesFrom(mStringsParameters);
    {
        // Target variables are refreshed only after both tables hold their final values.
        QMutexLocker lock(brush->mParameters.GetMutex().GetMutex());
        brush->mParameters.ForEach([](BrushVelkParameterIds::Enum, Parameter* p) { p->UpdateTargetVar(); });
    }
    {
        QMutexLocker lock(strings.mParameters.GetMutex().GetMutex());
        strings.mParameters.ForEach([](StringsParameterIds::Enum, Parameter* p) { p->UpdateTargetVar(); });
    }
    if (mUseGradient)
        painter->SetGuiGradient(mGradient);
    else
        painter->SetBasicColor(mBasicColor);
    // Called last, once the parameters and the gradient or colour are all in place.
    painter->BrushParametersApplied();
}

std::ostream& operator<<(std::ostream& os, EditorPathPaintParams const& p)
{
    // Prints both tables sorted by id, then the flag as 0 or 1, the gradient and the colour's
    // name.
    os << "  brush velk params:";
    print_table(os, p.mBrushParameters);
    os << "  strings params:";
    print_table(os, p.mStringsParameters);
    os << "  use gradient: " << (p.mUseGradient ? 1 : 0) << "\n";
    os << "  gradient: " << p.mGradient << "\n";
    os << "  basic color: " << p.mBasicColor.name().toStdString();
    return os;
}
