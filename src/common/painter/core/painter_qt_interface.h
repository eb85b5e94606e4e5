#pragma once

#include "common/painter/core/painter_interface.h"

#include <QObject>

class QThread;
class Actions;

// The QObject face of the painter: its signals and the operations the GUI and workers call.
class PainterQtInterface : public QObject, public PainterInterface
{
    Q_OBJECT
public:
    explicit PainterQtInterface(QObject* parent = nullptr)
        : QObject(parent)
    {}

    // The thread the painter lives in; null until a painter says otherwise.
    virtual QThread* GetThread() { return nullptr; }
    virtual Actions* GetActions() = 0;

    // The nestable on/off switch: on while every SetStateOn(false) has been matched by a true.
    virtual void SetStateOn(bool on) = 0;
    virtual bool IsStateOn() = 0;

signals:
    void GuiPauseSignal();
};
