/*
 * Builds and holds the fluid engine's parameter table, where each tunable is registered under an
 * id with a name prefixed by "FluidParameterIds::", a range and a pointer to the member it drives.
 * Registration is idempotent: a later call with the same id only sets the value, so Init and
 * UpdateDryingRates can run again to reset values. The constructor runs Init for the numeric and
 * boolean tunables, then adds the paper file name and colour read from the "fluid" settings group,
 * then sets plain members kept outside the table. Every table access holds the table's mutex.
 */
#include "common/painter/fluid/fluid_params.h"

#include "common/painter/app/resources.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/parameter_color.h"

#include <QColor>
#include <QMutexLocker>
#include <QString>

char const* const FluidParams::kDefaultPaper = ":images/morvain/paper_1.png";

namespace
{

std::string id_name(char const* name)
{
    return std::string("FluidParameterIds::") + name;
}

ColorAuc color_from_text(QString const& text)
{
    const QColor c(text);
    return ColorAuc((unsigned char)c.red(), (unsigned char)c.green(), (unsigned char)c.blue(),
                    (unsigned char)c.alpha());
}

} // namespace

FluidParams::FluidParams()
    : QObject(nullptr)
{
    init_resources();
    Init();

    Settings settings;
    settings.beginGroup("fluid");
    // A missing setting reads as an empty name, which the callback below turns into the default
    // paper.
    const std::string paper = settings.value("bg_paper_filename", QString()).toString().toUtf8().toStdString();
    auto* filename = new ParameterString(&mPaperFilename, FluidParameterIds::mPaperFilename,
                                         id_name("mPaperFilename"), paper);
    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        mParameters.Add(FluidParameterIds::mPaperFilename, filename);
    }
    // Any empty name, now or later, means the default paper.
    filename->GetTypedCallbacks().AddAndExecute(
        "FluidParams::mPaperFilename", thread(),
        [](ParameterString* p) {
            if (p->GetValue().empty())
                p->SetValue(kDefaultPaper);
        },
        true, filename);

    // The paper colour is stored in settings as colour text and converted through QColor.
    const ColorAuc colour = color_from_text(settings.value("bg_paper_color", QString()).toString());
    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        mParameters.Add(FluidParameterIds::mPaperColor,
                        new ParameterColor(&mPaperColor, FluidParameterIds::mPaperColor, id_name("mPaperColor"),
                                           colour));
    }
    settings.endGroup();

    // These members are not in the parameter table, so they are set directly and are not reset by
    // Init.
    mForceDrying = false;
    mEvaporation = true;
    mBrushFlag = true;
    mPaperHeightOffset = 0;
    mPaperHeightScale = 1.0f;
    mPressureRadius = 0;
    mPressureFactor = 0;
    mPaintStructClamp = 0;
    mPlasterLightness = 0;
    mReliefBlurMix = 0;
}

FluidParams::~FluidParams() = default;

// The lock spans both the lookup and the add, so two concurrent calls cannot register the same id
// twice. An existing entry keeps its range, name and target and only takes the new value; an entry
// of another type is left untouched.
void FluidParams::SetOrCreateFloat(FluidParameterIds::Enum id, char const* name, float* target, float min,
                                   float max, float value)
{
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    if (Parameter* p = mParameters.Get(id)) {
        if (auto* f = dynamic_cast<ParameterFloat*>(p))
            f->SetValue(value);
        return;
    }
    mParameters.Add(id, new ParameterFloat(target, id, id_name(name), min, max, value));
}

void FluidParams::SetOrCreateInt(FluidParameterIds::Enum id, char const* name, int* target, int min, int max,
                                 int value)
{
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    if (Parameter* p = mParameters.Get(id)) {
        if (auto* i = dynamic_cast<ParameterInt*>(p))
            i->SetValue(value);
        return;
    }
    mParameters.Add(id, new ParameterInt(target, id, id_name(name), min, max, value));
}

void FluidParams::SetOrCreateBool(FluidParameterIds::Enum id, char const* name, bool* target, bool value)
{
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    if (Parameter* p = mParameters.Get(id)) {
        if (auto* b = dynamic_cast<ParameterBool*>(p))
            b->SetValue(value);
        return;
    }
    mParameters.Add(id, new ParameterBool(target, id, id_name(name), value));
}

void FluidParams::Init()
{
    using Id = FluidParameterIds;
    mDryingInterval = 4.0f;
    // UpdateDryingRates(0) next sets mDryingInterval to 4 again and doubles the drying rates, so
    // dryme starts at 0.001 and wetme at 0.0001, the top of their ranges; mVelocityInterval is set
    // only here.
    mVelocityInterval = 4.0f;
    UpdateDryingRates(0);

    SetOrCreateFloat(Id::drymeSub, "drymeSub", &drymeSub, 0, 1, 0.995f);
    SetOrCreateFloat(Id::drymeEdge, "drymeEdge", &drymeEdge, 0, 100, 25);
    SetOrCreateFloat(Id::drymeStruct, "drymeStruct", &drymeStruct, 0, 3, 2);
    SetOrCreateFloat(Id::wetWater, "wetWater", &wetWater, 0, 100, 50);
    SetOrCreateFloat(Id::waterSpeed, "waterSpeed", &waterSpeed, 1, 5, 1.5f);
    SetOrCreateFloat(Id::massLimit, "massLimit", &massLimit, 0, 1, 0.2f);
    SetOrCreateFloat(Id::massLimit2, "massLimit2", &massLimit2, 0, 1, 0.05f);
    SetOrCreateFloat(Id::maxDiffuseUV, "maxDiffuseUV", &maxDiffuseUV, 0, 1, 0.2f);
    SetOrCreateFloat(Id::maxLimitUV, "maxLimitUV", &maxLimitUV, 0, 4, 0.6f);
    SetOrCreateFloat(Id::flowStart, "flowStart", &flowStart, 0, 1, 1);
    SetOrCreateFloat(Id::flowDry, "flowDry", &flowDry, 0, 1, 1);
    SetOrCreateInt(Id::flowMax, "flowMax", &flowMax, 0, 255, 255);
    SetOrCreateFloat(Id::massMax, "massMax", &massMax, 0, 20, 8);
    SetOrCreateFloat(Id::diffuseUV, "diffuseUV", &diffuseUV, 0, 4, 0.5f);
    SetOrCreateInt(Id::projectCycles, "projectCycles", &projectCycles, 0, 1, 1);
    SetOrCreateFloat(Id::projectForce, "projectForce", &projectForce, 0, 1, 0.7f);
    SetOrCreateFloat(Id::paperStruct, "paperStruct", &paperStruct, 0, 1, 0.2f);
    SetOrCreateFloat(Id::paintStruct, "paintStruct", &paintStruct, 0, 0.01f, 0);
    SetOrCreateFloat(Id::paintStructLimit, "paintStructLimit", &paintStructLimit, 0, 1, 0);
    SetOrCreateBool(Id::plaster, "plaster", &plaster, true);
    SetOrCreateFloat(Id::plasterBlendSpeed, "plasterBlendSpeed", &plasterBlendSpeed, 0, 0.001f, 0.0005f);
    SetOrCreateFloat(Id::plasterLimit, "plasterLimit", &plasterLimit, 0, 10000, 1000);
    SetOrCreateFloat(Id::plasterPaintLimit, "plasterPaintLimit", &plasterPaintLimit, 0, 10000, 2000);
    SetOrCreateFloat(Id::plasterFlowLimit, "plasterFlowLimit", &plasterFlowLimit, 0, 10000, 2000);
    SetOrCreateFloat(Id::plasterShiness, "plasterShiness", &plasterShiness, 0, 0.1f, 0.008f);
    SetOrCreateFloat(Id::plasterContrastLimit, "plasterContrastLimit", &plasterContrastLimit, 0, 100, 40);
    SetOrCreateFloat(Id::renderPaintContrast, "renderPaintContrast", &renderPaintContrast, 0, 100, 100);
    SetOrCreateFloat(Id::renderPaintLightness, "renderPaintLightness", &renderPaintLightness, 0, 100, 40);
    SetOrCreateFloat(Id::renderPaperContrast, "renderPaperContrast", &renderPaperContrast, 0, 100, 30);
    SetOrCreateFloat(Id::renderPaperLightness, "renderPaperLightness", &renderPaperLightness, 0, 100, 30);
    float strength;
    {
        Settings settings;
        settings.beginGroup("fluid");
        // In percent; a text that is no number reads as 0.
        strength = float(settings.ReadReal("bg_paper_texture_strength", 0.0, 100.0, 0.0)) * 0.01f;
        settings.endGroup();
    }
    SetOrCreateFloat(Id::renderPaperMultiplier, "renderPaperMultiplier", &renderPaperMultiplier, 0, 1, strength);
    SetOrCreateInt(Id::paintStepMax, "paintStepMax", &paintStepMax, 1, 10, 1);
    SetOrCreateFloat(Id::structToBrush, "structToBrush", &structToBrush, 0, 1, 0.55f);
    SetOrCreateFloat(Id::blendMidRatio, "blendMidRatio", &blendMidRatio, 0, 1, 0.4f);
    SetOrCreateBool(Id::mPaperTile, "mPaperTile", &mPaperTile, true);
    SetOrCreateBool(Id::mPaperVisible, "mPaperVisible", &mPaperVisible, true);
    SetOrCreateBool(Id::mPaused, "mPaused", &mPaused, false);
    SetOrCreateBool(Id::showWater, "showWater", &showWater, false);
    SetOrCreateFloat(Id::tiltSpeedX, "tiltSpeedX", &tiltSpeedX, -0.005f, 0.005f, 0);
    SetOrCreateFloat(Id::tiltSpeedY, "tiltSpeedY", &tiltSpeedY, -0.005f, 0.005f, 0);
    SetOrCreateFloat(Id::dryTotal, "dryTotal", &dryTotal, 0, 1, 0.3f);
    SetOrCreateFloat(Id::force, "force", &force, 0, 1, 1);
    SetOrCreateFloat(Id::smoothCycles, "smoothCycles", &smoothCycles, 0, 1, 0);
}

// Small displacements (below 0.5) dry every 4th interval with doubled rates, larger ones every
// interval with halved rates: 0.3 gives dryme 0.001 and wetme 0.0001, 2.0 gives 0.00025 and
// 0.000025.
void FluidParams::UpdateDryingRates(float largestDisplacement)
{
    float scale;
    if (largestDisplacement < 0.5f) {
        mDryingInterval = 4.0f;
        scale = 2.0f;
    } else {
        mDryingInterval = 1.0f;
        scale = 0.5f;
    }
    SetOrCreateFloat(FluidParameterIds::dryme, "dryme", &dryme, 0, 0.001f, 0.0005f * scale);
    SetOrCreateFloat(FluidParameterIds::wetme, "wetme", &wetme, 0, 0.0001f, 0.00005f * scale);
}
