#pragma once

#include "common/painter/actions/undo_targets.h"

#include <QMainWindow>
#include <atomic>

class PainterQtInterface;

// The application's main window. So far it holds the seamless-tiling switch.
class MainWindow : public QMainWindow, public TilingUndoTarget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    bool IsTiling() const { return mTiling; }

public slots:
    // Switches tiling to the other state and records the switch on the painter's undo stack.
    void SetTiling() override;

signals:
    void TilingChanged(bool tiling);

private:
    PainterQtInterface* mpPainter = nullptr;
    // Read by the painter thread.
    std::atomic<bool> mTiling{false};
};
