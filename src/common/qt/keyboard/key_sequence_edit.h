#pragma once

#include <QLineEdit>

class QTimer;

// Captures one key combination and shows it in display form ("Win+Ctrl+Alt+Shift+" before the
// key, or a lone modifier's name). keySequenceChanged() fires once per combination: on the first
// release after the last press, or 2000 ms after it. Every key is captured; the page judges.
class KeySequenceEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit KeySequenceEdit(QWidget* parent = nullptr);

    // Shows the text; emits nothing.
    void SetKeySequence(QString const& text);
    QString GetKeySequence() const { return mKeySequence; }
    QTimer* GetSequenceTimer() const { return mpSequenceTimer; }

signals:
    void keySequenceChanged();

public slots:
    void sequenceTimerElapsed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QString mKeySequence;
    QTimer* mpSequenceTimer;
};
