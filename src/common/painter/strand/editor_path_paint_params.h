#pragma once

#include "common/painter/base/callbacks.h"
#include "common/painter/base/parameters.h"
#include "common/painter/image/gradient.h"
#include "common/painter/strand/brush_velk_parameter_ids.h"
#include "common/painter/strand/strings.h"

#include <QColor>
#include <functional>
#include <iosfwd>

class PainterQtInterface;
class BrushVelk;

// The painting values a strand stroke was drawn with: copies of the strand brush's and the
// simulation's parameters, the gradient, the basic colour and the choice between the two. Every
// change of the values runs the change callbacks.
class EditorPathPaintParams
{
public:
    EditorPathPaintParams();
    EditorPathPaintParams(EditorPathPaintParams const& other);
    ~EditorPathPaintParams();

    EditorPathPaintParams& operator=(EditorPathPaintParams const& other);
    // Equal tables (ids, types, names and values), gradients without their names, flags and colours.
    bool operator==(EditorPathPaintParams const& other) const;
    bool operator!=(EditorPathPaintParams const& other) const { return !(*this == other); }

    // Takes over all values and watches the copied parameters: changing one runs the callbacks.
    void Init(Parameters<BrushVelkParameterIds::Enum>* brush, Parameters<StringsParameterIds::Enum>* strings,
              Gradient const* gradient, QColor const& color, bool useGradient);
    void SetValues(Parameters<BrushVelkParameterIds::Enum> const& brush,
                   Parameters<StringsParameterIds::Enum> const& strings, Gradient const& gradient,
                   QColor const& color, bool useGradient);
    void AddCallback(QThread* thread, std::function<void()> const& fn, bool runNow);
    // Pushes the values into the painter's strand brush; without a strand brush it does nothing.
    void ApplyToBrush(PainterQtInterface* painter);

    Parameters<BrushVelkParameterIds::Enum> mBrushParameters;
    Parameters<StringsParameterIds::Enum> mStringsParameters;
    Gradient mGradient;
    QColor mBasicColor;
    bool mUseGradient = false;
    Callbacks<> mCallbacks;

private:
    template <typename IdEnum> void Watch(Parameters<IdEnum>& table);
};

std::ostream& operator<<(std::ostream& os, EditorPathPaintParams const& p);
