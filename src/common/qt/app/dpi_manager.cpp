#include "common/qt/app/dpi_manager.h"

#include "common/painter/app/settings.h"
#include "common/painter/base/dpi_factor.h"
#include "common/painter/base/float_to_int.h"

#include <QPointer>
#include <QRegularExpression>
#include <cmath>

namespace
{
// Rounded half away from zero, saturating; a non-zero length keeps at least one pixel.
int scaled_length(float product, int value)
{
    if (value == 0)
        return 0;
    int const r = truncate_to_int(std::round(product));
    if (value > 0)
        return r < 1 ? 1 : r;
    return r > -1 ? -1 : r;
}
} // namespace

DpiManager& DpiManager::Instance()
{
    static DpiManager manager;
    return manager;
}

DpiManager::DpiManager()
{
    mDpiMultiplier = DpiFactor::MultiplierFromSettings();
    // The framework's pointer thresholds follow the front end's factor.
    DpiFactor::SetMultiplier(mDpiMultiplier);
}

DpiManager::~DpiManager() = default;

int DpiManager::GetEffectiveDpi() const
{
    return truncate_to_int(mDpi * mDpiMultiplier);
}

void DpiManager::SetDpi(float dpi)
{
    if (!(dpi > 0.0f) || !std::isfinite(dpi) || dpi == mDpi)
        return;
    int const previous = GetEffectiveDpi();
    mDpi = dpi;
    NotifyDpiChanged(previous);
}

void DpiManager::SetDpiMultiplier(float multiplier)
{
    multiplier = DpiFactor::ValidMultiplier(multiplier);
    if (multiplier == mDpiMultiplier)
        return;
    int const previous = GetEffectiveDpi();
    mDpiMultiplier = multiplier;
    DpiFactor::SetMultiplier(multiplier);
    Settings().setValue("general/dpi_multiplier", multiplier);
    NotifyDpiChanged(previous);
}

void DpiManager::NotifyDpiChanged(int previousEffectiveDpi)
{
    int const now = GetEffectiveDpi();
    emit DpiChanged(now);
    mCallbacks.Process("", previousEffectiveDpi, now);
}

std::unique_ptr<DpiManager::Connection>
DpiManager::AddCallback(QThread* thread, std::function<void(int, int)> f, bool callNow, QObject* owner)
{
    int const effective = GetEffectiveDpi();
    std::function<void(int, int)> call = std::move(f);
    if (owner) {
        // Checked where the call runs: a call posted before the owner died finds it gone.
        call = [guard = QPointer<QObject>(owner), inner = std::move(call)](int previous, int now) {
            if (guard)
                inner(previous, now);
        };
    }
    DpiCallbacks::CallbackWeak record =
        mCallbacks.AddAndExecute("", thread, call, callNow, kBaseDpi, effective);
    if (owner) {
        // The callback goes with its owner; the connection dies with the manager, so it never
        // reaches a list that is gone.
        connect(
            owner, &QObject::destroyed, this, [this, record] { mCallbacks.Remove(record); },
            Qt::DirectConnection);
    }
    return std::make_unique<Connection>(record, &mCallbacks);
}

int DpiManager::Scale(int value, int base) const
{
    if (value == 0 || base <= 0)
        return 0;
    return scaled_length(float(GetEffectiveDpi()) * float(value) / float(base), value);
}

int DpiManager::ScaleStyleSheetLength(int value) const
{
    return scaled_length(float(GetEffectiveDpi()) * (1.0f / 96.0f) * float(value), value);
}

QString DpiManager::ScaleStyleSheet(QString const& text) const
{
    static QRegularExpression const length("(-?\\d+) ?px");
    QString result = text;
    int from = 0;
    for (;;) {
        QRegularExpressionMatch const match = length.match(result, from);
        if (!match.hasMatch())
            break;
        QString const number = match.captured(1);
        bool ok = false;
        int const value = number.toInt(&ok);
        QString const replacement = (ok ? QString::number(ScaleStyleSheetLength(value)) : number) + "px";
        result.replace(match.capturedStart(0), match.capturedLength(0), replacement);
        // Go on after the replacement: a shorter one must not make the search skip the next length.
        from = match.capturedStart(0) + replacement.size();
    }
    return result;
}
