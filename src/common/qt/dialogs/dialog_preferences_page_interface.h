#pragma once

#include <QWidget>

class PainterQtInterface;
class QVBoxLayout;

// One page of the preferences: fills itself from the settings, writes itself back, and returns to
// the stored state before the dialog shows again.
class DialogPreferencesPageInterface : public QWidget
{
    Q_OBJECT
public:
    explicit DialogPreferencesPageInterface(QWidget* parent = nullptr)
        : QWidget(parent)
    {}

    // Set by the dialog once the painter exists; null before.
    PainterQtInterface* mpPainter = nullptr;

signals:
    // Asks the dialog to close as accepted (through its OK path) or as rejected.
    void accept();
    void cancel();

public:
    virtual void LoadSettings() = 0;
    virtual void SaveSettings() = 0;
    virtual void ResetSettings() {}

protected:
    // The page's frame: the page named, a group box "groupMain" filling it and that group's
    // column, which the page fills (the group is the column's parent widget).
    QVBoxLayout* PageColumn(char const* name);
};
