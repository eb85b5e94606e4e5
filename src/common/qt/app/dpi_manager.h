#pragma once

#include "common/painter/base/callback_connection.h"
#include "common/painter/base/callbacks.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

// The one scale factor of the user interface. Sizes are designed for 96 DPI; the effective DPI is
// int(screen DPI x the user's multiplier), and lengths scale by effective DPI / 96. Listeners hear
// of a change through DpiChanged and through callbacks run in the threads they chose.
class DpiManager : public QObject
{
    Q_OBJECT
public:
    using DpiCallbacks = Callbacks_Impl<CALLBACKS_THREAD_AWARE, int, int>;
    using Connection = CallbackConnection<DpiCallbacks>;

    static constexpr int kBaseDpi = 96;

    // The process-wide manager that every unit scales by.
    static DpiManager& Instance();

    // Base DPI 96 and the multiplier of "general/dpi_multiplier" (a missing, unreadable or
    // non-positive one counts as 1). Tests make their own; the program uses Instance().
    DpiManager();
    ~DpiManager() override;

    float GetDpi() const { return mDpi; }
    float GetDpiMultiplier() const { return mDpiMultiplier; }
    int GetEffectiveDpi() const;

    // The logical DPI of the screen that shows the main window. A value that is not positive is
    // ignored: every length would collapse to one pixel and listeners would divide by it.
    void SetDpi(float dpi);
    // The user's multiplier; stored in the settings. An equal value notifies nobody.
    void SetDpiMultiplier(float multiplier);

    // Registers f(previous effective DPI, new effective DPI), called in thread (or any_thread()).
    // With callNow it is called once at once with (96, current effective DPI). When owner is given,
    // the callback never runs once the owner is destroyed (checked in the thread that runs it, so
    // give the owner's thread) and leaves the list with it. The handle removes the callback with
    // Disconnect; destroying the handle alone leaves it registered.
    std::unique_ptr<Connection> AddCallback(QThread* thread, std::function<void(int, int)> f, bool callNow,
                                            QObject* owner = nullptr);
    int GetCallbackCount() { return mCallbacks.GetCount(); }

    // round(effective DPI x value / base) in single precision, halves away from zero; a non-zero
    // value never scales to 0. A base that is not positive gives 0.
    int Scale(int value, int base = kBaseDpi) const;

    // One px length of a style sheet: round(effective DPI x (1/96) x value), halves away from zero,
    // never 0 for a non-zero value.
    int ScaleStyleSheetLength(int value) const;
    // Every "<n>px" and "<n> px" of the text (n an optional minus and digits) rewritten scaled, as
    // "<m>px". A decimal "1.5px" is read as "1." and "5px": only the 5 scales. Digits no int holds
    // stay as written.
    QString ScaleStyleSheet(QString const& text) const;

signals:
    void DpiChanged(int effectiveDpi);

private:
    void NotifyDpiChanged(int previousEffectiveDpi);

    float mDpi = float(kBaseDpi);
    float mDpiMultiplier = 1.0f;
    DpiCallbacks mCallbacks;
};
