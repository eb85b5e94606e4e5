#pragma once

#include <QLabel>

// A question mark beside an option: a click opens a frameless hint box next to it, and any other
// mouse press anywhere in the application closes the box.
class HelpHintWidget : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString hint READ hint WRITE SetHint)
public:
    explicit HelpHintWidget(QWidget* parent = nullptr);

    QString hint() const;
    void SetHint(QString const& hint);
    QLabel* GetHintLabel() const { return mpHintLabel; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* mpHintLabel;
};
