/*
 * Turns key presses into a display-form combination string and signals when the combination is
 * complete. Each press rebuilds the text from scratch and restarts a 2000 ms single-shot timer.
 * The signal then comes from the first release while that timer runs, or from the timer itself if
 * no release comes first. The field is read-only except during the handling of a press, so typing
 * never edits the text directly.
 */
#include "common/qt/keyboard/key_sequence_edit.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

KeySequenceEdit::KeySequenceEdit(QWidget* parent)
    : QLineEdit(parent)
    , mpSequenceTimer(new QTimer(this))
{
    setReadOnly(true);
    setPlaceholderText(tr("Press shortcut"));
    mpSequenceTimer->setSingleShot(true);
    connect(mpSequenceTimer, SIGNAL(timeout()), this, SLOT(sequenceTimerElapsed()));
}

void KeySequenceEdit::SetKeySequence(QString const& text)
{
    mKeySequence = text;
    setText(text);
}

void KeySequenceEdit::keyPressEvent(QKeyEvent* event)
{
    setReadOnly(false);
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The Super keys are the Windows key on X11.
    const bool metaKey = key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
    // A modifier pressed by itself keeps its name only when the modifier flags hold exactly that
    // key's own flag. For example, with Ctrl held and Shift pressed the flags are Ctrl|Shift, so
    // no branch matches and the field's text is cleared.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || metaKey) {
        QString lone;
        if (mods == Qt::ShiftModifier && key == Qt::Key_Shift)
            lone = "Shift";
        else if (mods == Qt::ControlModifier && key == Qt::Key_Control)
            lone = "Ctrl";
        else if (mods == Qt::AltModifier && key == Qt::Key_Alt)
            lone = "Alt";
        else if (metaKey && (mods == Qt::MetaModifier || (key != Qt::Key_Meta && mods == Qt::NoModifier)))
            lone = "Win";
        if (lone.isEmpty()) {
            clear();
        } else {
            mKeySequence = lone;
            setText(mKeySequence);
        }
    } else {
        QString text;
        if (mods & Qt::MetaModifier)
            text += "Win+";
        if (mods & Qt::ControlModifier)
            text += "Ctrl+";
        if (mods & Qt::AltModifier)
            text += "Alt+";
        if (mods & Qt::ShiftModifier)
            text += "Shift+";
        text += QKeySequence(key).toString(QKeySequence::PortableText);
        mKeySequence = text;
        setText(mKeySequence);
    }
    setReadOnly(true);
    // Stopping and starting again makes the 2000 ms window count from the latest press, not the
    // first one.
    mpSequenceTimer->stop();
    mpSequenceTimer->start(2000);
}

void KeySequenceEdit::keyReleaseEvent(QKeyEvent*)
{
    // Only the first release after a press emits. Stopping the timer makes later releases, and the
    // timeout, skip this combination.
    if (!mKeySequence.isEmpty() && mpSequenceTimer->isActive()) {
        emit keySequenceChanged();
        mpSequenceTimer->stop();
    }
}

void KeySequenceEdit::sequenceTimerElapsed()
{
    emit keySequenceChanged();
}
