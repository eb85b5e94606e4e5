#pragma once

#include <QPaintDevice>
#include <QSize>
#include <cstdint>
#include <memory>

class FingerprintPaintEngine;

// A paint device that keeps no pixels: it sums up every drawing command and state change made on
// it into one number, so that two drawings can be told apart without drawing them. The canvas widget
// draws its overlays onto it at each tick and repaints only when the number changes.
class PaintFingerprint : public QPaintDevice
{
public:
    explicit PaintFingerprint(QSize const& size);
    ~PaintFingerprint() override;

    QPaintEngine* paintEngine() const override;
    // The sum of what was drawn since the last Reset.
    uint64_t Value() const;
    void Reset();
    void SetSize(QSize const& size) { mSize = size; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    std::unique_ptr<FingerprintPaintEngine> mpEngine;
    QSize mSize;
};
