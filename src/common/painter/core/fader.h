#pragma once

#include <QObject>
#include <atomic>

class PainterQtInterface;

// The painter's fader switch: while it is on, brushes paint onto the canvas image instead of the
// current layer. Toggled is emitted on every change.
class Fader : public QObject
{
    Q_OBJECT
public:
    explicit Fader(PainterQtInterface* painter);

    bool IsActive() const { return mActive.load(); }
    void SetActive(bool active);

signals:
    void Toggled();

private:
    PainterQtInterface* mpPainter;
    std::atomic<bool> mActive{false};
};
