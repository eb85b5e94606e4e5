#pragma once

#include <QWidget>

class QHBoxLayout;
class QPushButton;

// The title bar of a dock: its title, a float button (hidden at first) and a close button, drawn by
// the style sheet through their object names.
class TitlebarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TitlebarWidget(QWidget* dock);
    ~TitlebarWidget() override;

    void SetContentsMargins(int left, int top, int right, int bottom);
    QHBoxLayout* GetLayout() const { return mpLayout; }

signals:
    void SwitchLayoutClicked();

public slots:
    void HideSwitchButton(bool hide);
    void ButtonSwitchClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* mpFloatButton;
    QHBoxLayout* mpLayout;
};
