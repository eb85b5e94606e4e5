#pragma once

#include "common/painter/base/callbacks.h"

#include <QColor>
#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

class QThread;

// The nine-stop colour ramp of light-field renders and strand strokes. A value type: owners hold it
// by value and copy it freely. Copies share the listener records of their source, so a change made
// through a copy is heard by the source's listeners.
class Gradient
{
public:
    static constexpr int kStops = 9;

    // A base colour with alpha 0 gives the built-in ramp; any other the lightness ramp of its hue.
    explicit Gradient(QColor const& base);
    Gradient(Gradient const& other);
    Gradient& operator=(Gradient const& other);
    ~Gradient();

    // Writes the fields directly; nobody is told.
    void SetDefaultFromColor(QColor const& base);

    bool IsEqualIgnoringName(Gradient const& other) const;
    bool operator==(Gradient const& other) const;
    bool operator!=(Gradient const& other) const;

    // Takes the other's value and reports all nine stops, changed or not.
    void Set(Gradient const& other);
    // Stores the colour as given (in its own model) and reports it, unless it leaves the stop as it
    // is: equal in the stop's model, or in 8-bit RGB when the models differ; alpha is ignored.
    void SetColor(int index, QColor const& color);
    void SetColorActive(int index, bool active);

    void Rotate();
    void Flip();
    void SwapStops(int i, int j);

    // "V|150|G|..." text form; the name, mApplyTiming and mTargetColor are not part of it.
    QString ToString() const;
    // All or nothing: on failure the gradient is left as it was and nobody is told.
    bool FromString(QString const& text);

    // The text form in the "Comment" chunk of an existing PNG file, which is replaced whole.
    bool SaveToFile(QString const& path) const;
    bool LoadFromFile(QString const& path);

    // With callNow the new listener alone hears the current state of all nine stops.
    void AddColorCallback(QThread* thread, std::function<void(int, QColor)> const& callback, bool callNow);
    void AddColorActiveCallback(QThread* thread, std::function<void(int, bool)> const& callback,
                                bool callNow);

    std::vector<QColor> mColors; // each in the model it was given in
    std::vector<bool> mActive;
    bool mUseTiming = true;
    float mTimeValue = 3.0f;
    QString mName;
    bool mApplyTiming = true;
    int mTargetColor = 0; // PaletteGradientTargetColor::Enum

private:
    using ColorCallbacks = Callbacks<int, QColor>;
    using ActiveCallbacks = Callbacks<int, bool>;

    // Held by pointer so assignment can take over the source's records with fresh lists.
    std::unique_ptr<ColorCallbacks> mpColorCallbacks;
    std::unique_ptr<ActiveCallbacks> mpActiveCallbacks;
};

// One line of nine "index:ON|OFF:(r, g, b, a) " groups, no line break.
std::ostream& operator<<(std::ostream& stream, Gradient const& gradient);
